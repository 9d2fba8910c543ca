/*
 * Rate limits per sender, kept in thousandths of a token so that rates which do not divide a
 * second stay exact. Find maps an endpoint to its bucket in a fixed table and reuses the
 * longest-silent entry when the table is full. Each Admit call picks a table or slot and its own
 * rate. Console collapses repeated console lines into a count.
 */
#include "server/guard.h"

#include "server/core.h"

namespace bg {

bool RateBucket::Take(std::uint32_t now, std::uint32_t burst, std::uint32_t refillMs) {
  const std::uint32_t full = burst * 1000;
  if (!Started) {
    Started = true;
    Tokens = full;
    Last = now;
  }
  // Whole milliseconds since the last refill, each worth 1000 / refillMs of
  // a thousandth token; a long pause simply fills the bucket.
  const std::uint64_t gained = std::uint64_t{now - Last} * 1000 / refillMs;
  // Checking against the room left rather than adding first keeps Tokens from overflowing. For
  // example, at InputRate 15 refillMs is 66, so 66 ms adds 1000, one whole token.
  Tokens = gained >= full - Tokens ? full : Tokens + static_cast<std::uint32_t>(gained);
  Last = now;
  if (Tokens < 1000) return false;
  Tokens -= 1000;
  return true;
}

RateBucket& Guard::Find(Source (&table)[Sources], const Endpoint& where, std::uint32_t now) {
  Source* oldest = &table[0];
  for (Source& s : table) {
    if (s.Used && s.Where == where) {
      s.Seen = now;
      return s.Bucket;
    }
    // Entries are filled in order and never freed, so the first unused one ends the search.
    if (!s.Used) {
      oldest = &s;
      break;
    }
    // Unsigned differences keep ages right across a clock wrap.
    if (now - s.Seen > now - oldest->Seen) oldest = &s;
  }
  *oldest = Source{where, true, now, RateBucket{}};
  return oldest->Bucket;
}

bool Guard::AdmitDatagram(const Endpoint& from, std::uint32_t now) {
  return Find(inputs_, from, now).Take(now, InputBurst, 1000 / InputRate);
}

bool Guard::AdmitJoin(std::uint32_t address, std::uint32_t now) {
  return Find(joins_, Endpoint{address, 0}, now).Take(now, JoinBurst, JoinRefillMs);
}

bool Guard::AdmitChat(int slot, std::uint32_t now) {
  return chats_[slot].Take(now, ChatBurst, ChatRefillMs);
}

void Guard::Joined(int slot, std::uint32_t now) {
  // A new occupant starts with a full chat bucket.
  chats_[slot] = RateBucket{};
  lastHeard_[slot] = now;
}

void Guard::Console(ServerSink& sink, const std::string& line) {
  if (line == lastLine_) {
    ++repeats_;
    return;
  }
  if (repeats_ > 0)
    sink.Console("(the line above came " + std::to_string(repeats_) + " more times)\n");
  repeats_ = 0;
  lastLine_ = line;
  sink.Console(line);
}

}  // namespace bg
