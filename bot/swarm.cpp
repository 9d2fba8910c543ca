#include "bot/swarm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace bg::bot {
namespace {

constexpr std::uint32_t InputPeriodMs = 100;
constexpr std::uint32_t JoinRetryMs = 500;
// Fill mode: after a bot joins, the name records of the newcomer sync settle
// the count; with no bot in the arena a probe joins now and then to count.
constexpr std::uint32_t SettleMs = 300;
constexpr std::uint32_t ProbeMs = 2000;
// Larger than anything the server may send, so an oversized datagram shows.
constexpr std::size_t ReceiveBuffer = 2048;

}  // namespace

std::uint32_t Swarm::NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Swarm::~Swarm() {
  for (auto& b : bots_) udp::Close(b->Socket);
}

bool Swarm::AddBot(const std::string& name, const Endpoint& local, std::uint32_t seed,
                   std::string& error, Level level) {
  const udp::Socket socket = udp::Open();
  if (socket == udp::NoSocket) {
    error = std::string("unable to open socket: ") + std::strerror(errno);
    return false;
  }
  if (!udp::Bind(socket, local)) {
    error =
        "unable to bind socket to port " + std::to_string(local.Port) + ": " + std::strerror(errno);
    udp::Close(socket);
    return false;
  }
  auto bot = std::make_unique<Bot>(seed, level);
  bot->Name = name;
  bot->Socket = socket;
  bot->LocalPort = udp::LocalEndpoint(socket).Port;
  bots_.push_back(std::move(bot));
  return true;
}

int Swarm::Join(int timeoutMs, int attempts) {
  std::uint8_t out[MaxDatagram];
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::vector<Bot*> waiting;
    for (auto& b : bots_)
      if (b->State == Bot::State::Idle || b->State == Bot::State::Joining) {
        b->State = Bot::State::Joining;
        udp::Send(b->Socket, server_, out, BuildJoinRequest(out, b->Name));
        waiting.push_back(b.get());
      }
    if (waiting.empty()) break;
    std::uint32_t deadline = NowMs() + static_cast<std::uint32_t>(timeoutMs);
    while (!waiting.empty()) {
      std::int32_t left = static_cast<std::int32_t>(deadline - NowMs());
      if (left <= 0) break;
      std::vector<udp::Socket> sockets;
      for (Bot* b : waiting) sockets.push_back(b->Socket);
      auto ready = std::make_unique<bool[]>(sockets.size());
      if (udp::WaitAny(sockets.data(), ready.get(), sockets.size(), left) == 0) continue;
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (!ready[i]) continue;
        Bot& b = *waiting[i];
        std::uint8_t in[ReceiveBuffer];
        Endpoint from;
        long n;
        while (b.State == Bot::State::Joining &&
               (n = udp::Receive(b.Socket, in, sizeof in, from, 0)) >= 0) {
          if (!(from == server_)) {
            ++b.Wire.Foreign;
            continue;
          }
          ++b.Wire.Received;
          b.Wire.Longest = std::max(b.Wire.Longest, static_cast<std::size_t>(n));
          if (n > static_cast<long>(MaxDatagram)) ++b.Wire.Oversize;
          // Only a JoinReply ends the wait; anything else (a sync whose reply
          // was lost) is dropped and the join is asked for again.
          if (n != 2 || in[0] != CmdQuit) continue;
          Accept(b, in, 2, NowMs());
        }
      }
      std::erase_if(waiting, [](Bot* b) { return b->State != Bot::State::Joining; });
    }
  }
  int joined = 0;
  for (auto& b : bots_) {
    if (b->State == Bot::State::Joining) b->State = Bot::State::Failed;
    joined += b->State == Bot::State::Joined;
  }
  return joined;
}

void Swarm::Accept(Bot& bot, const std::uint8_t* data, std::size_t len, std::uint32_t now) {
  std::uint8_t slot = 0;
  if (!ParseJoinReply(data, len, slot)) return;
  if (slot < SlotCount) {
    bot.State = Bot::State::Joined;
    bot.Slot = slot;
    bot.LastHeard = now;
    bot.EverJoined = true;
    bot.Brain.Join(slot);
  } else {
    bot.State = Bot::State::Refused;
  }
}

void Swarm::Receive(Bot& bot, std::uint32_t now) {
  std::uint8_t in[ReceiveBuffer];
  Endpoint from;
  long n;
  while ((n = udp::Receive(bot.Socket, in, sizeof in, from, 0)) >= 0) {
    if (!(from == server_)) {
      ++bot.Wire.Foreign;  // the client drops these unread, and so do we
      continue;
    }
    ++bot.Wire.Received;
    bot.Wire.Longest = std::max(bot.Wire.Longest, static_cast<std::size_t>(n));
    if (n > static_cast<long>(MaxDatagram)) {
      ++bot.Wire.Oversize;
      continue;
    }
    bot.LastHeard = now;
    if (static_cast<std::size_t>(n) == StatusReplySize && in[0] == RecScore && in[1] == SlotClock)
      ++bot.Wire.StatusReplies;
    if (bot.State == Bot::State::Joining) {
      if (n == 2 && in[0] == CmdQuit) {
        Accept(bot, in, 2, now);
        // The newcomer sync that follows tells who else plays: count after
        // it. A probe that finds people there need not wait out the probing
        // pace, so that a host's bots are all in within a second.
        if (bot.State == Bot::State::Joined &&
            (probing_ || static_cast<std::int32_t>(nextChange_ - (now + SettleMs)) < 0))
          nextChange_ = now + SettleMs;
        probeCounts_ = probing_ && bot.State == Bot::State::Joined;
        probing_ = false;
        if (log_ && bot.State == Bot::State::Joined) {
          std::fprintf(log_, "%s plays in slot %d (port %u)\n", bot.Name.c_str(), bot.Slot,
                       bot.LocalPort);
          std::fflush(log_);
        }
      }
      continue;  // anything before the JoinReply belongs to an earlier try
    }
    if (bot.State == Bot::State::Joined)
      bot.Brain.HandleDatagram(in, static_cast<std::size_t>(n), now);
  }
}

void Swarm::SendInput(Bot& bot, std::uint32_t now) {
  std::uint8_t out[MaxDatagram];
  std::uint8_t command = bot.Brain.ChooseCommand(now);
  udp::Send(bot.Socket, server_, out,
            BuildInputDatagram(out, command, static_cast<std::uint8_t>(bot.Slot)));
  ++bot.Wire.InputsSent;
}

void Swarm::Drain() {
  std::uint32_t now = NowMs();
  for (auto& b : bots_) Receive(*b, now);
}

void Swarm::Run(const std::atomic<bool>& stop, std::uint32_t durationMs) {
  std::uint32_t start = NowMs();
  // Spread the bots over the period, as independent clients would be.
  std::uint32_t spread = bots_.empty() ? 0 : InputPeriodMs / bots_.size();
  for (std::size_t i = 0; i < bots_.size(); ++i) bots_[i]->NextSend = start + i * spread;
  std::vector<udp::Socket> sockets(bots_.size());
  for (std::size_t i = 0; i < bots_.size(); ++i) sockets[i] = bots_[i]->Socket;
  auto ready = std::make_unique<bool[]>(bots_.size());
  while (!stop.load(std::memory_order_relaxed)) {
    std::uint32_t now = NowMs();
    if (durationMs && now - start >= durationMs) break;
    std::int32_t wait = 50;  // at most this long, so `stop` is seen soon
    if (fill_ > 0) FillStep(now);
    for (auto& b : bots_) {
      if (b->State != Bot::State::Joined && b->State != Bot::State::Joining) continue;
      std::int32_t due = static_cast<std::int32_t>(b->NextSend - now);
      if (due <= 0 && b->State == Bot::State::Joining) {
        SendJoin(*b, now);
        due = static_cast<std::int32_t>(b->NextSend - now);
      } else if (due <= 0) {
        SendInput(*b, now);
        // The next send is due a period after this one; a late loop does not
        // make up for lost time with a burst.
        b->NextSend += InputPeriodMs;
        if (static_cast<std::int32_t>(b->NextSend - now) <= 0) b->NextSend = now + InputPeriodMs;
        due = static_cast<std::int32_t>(b->NextSend - now);
      }
      wait = std::min(wait, due);
    }
    if (udp::WaitAny(sockets.data(), ready.get(), sockets.size(), std::max(wait, 0)) > 0) {
      now = NowMs();
      for (std::size_t i = 0; i < bots_.size(); ++i)
        if (ready[i]) Receive(*bots_[i], now);
    }
    // Silence is judged after reading, so what queued up while the process
    // was paused counts as heard.
    now = NowMs();
    for (auto& b : bots_)
      if (b->State == Bot::State::Joined && now - b->LastHeard > SilentServerMs) Rejoin(*b, now);
  }
}

void Swarm::Rejoin(Bot& bot, std::uint32_t now) {
  if (log_) {
    std::fprintf(log_, "%s hears nothing from the server; joins again\n", bot.Name.c_str());
    std::fflush(log_);
  }
  ++bot.Rejoins;
  Leave(bot);
  bot.State = Bot::State::Joining;
  SendJoin(bot, now);
}

void Swarm::SendJoin(Bot& bot, std::uint32_t now) {
  std::uint8_t out[MaxDatagram];
  udp::Send(bot.Socket, server_, out, BuildJoinRequest(out, bot.Name));
  bot.NextSend = now + JoinRetryMs;
}

void Swarm::Leave(Bot& bot) {
  std::uint8_t out[MaxDatagram];
  bot.LastScore = bot.Brain.ScoreOf(bot.Slot);
  udp::Send(bot.Socket, server_, out,
            BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(bot.Slot)));
  bot.State = Bot::State::Idle;
}

void Swarm::Quit() {
  for (auto& b : bots_)
    if (b->State == Bot::State::Joined) Leave(*b);
}

int FillTarget(int fill, int others) {
  // Never so many that the last slot is taken: the next person gets it.
  return std::max(0, std::min(fill - others, SlotCount - 1 - others));
}

void Swarm::FillStep(std::uint32_t now) {
  if (static_cast<std::int32_t>(now - nextChange_) < 0) return;
  Bot* eye = nullptr;
  int active = 0;
  for (auto& b : bots_) {
    if (b->State == Bot::State::Joined && !eye) eye = b.get();
    active += b->State == Bot::State::Joined || b->State == Bot::State::Joining;
  }
  Bot* idle = nullptr;
  for (auto& b : bots_)
    if (!idle && (b->State == Bot::State::Idle || b->State == Bot::State::Refused ||
                  b->State == Bot::State::Failed))
      idle = b.get();
  if (!eye) {
    // Nobody of ours sees the arena: a probe joins, and stays if it is wanted.
    if (active == 0 && idle) {
      idle->State = Bot::State::Joining;
      SendJoin(*idle, now);
      nextChange_ = now + ProbeMs;
      probing_ = true;
      probeSent_ = now;
    }
    return;
  }
  // The players who are not ours, as the first of our bots sees them.
  int others = 0;
  for (int s = 0; s < SlotCount; ++s) {
    if (s == eye->Slot || !eye->Brain.View().SlotTaken(s, now)) continue;
    bool ours = false;
    for (auto& b : bots_) ours |= b->State == Bot::State::Joined && b->Slot == s;
    others += !ours;
  }
  // A probe alone in the arena keeps the probing pace.
  if (std::exchange(probeCounts_, false) && others == 0 &&
      static_cast<std::int32_t>(now - (probeSent_ + ProbeMs)) < 0) {
    nextChange_ = probeSent_ + ProbeMs;
    return;
  }
  int target = FillTarget(fill_, others);
  if (active > target) {
    // The last one in leaves first.
    for (auto it = bots_.rbegin(); it != bots_.rend(); ++it) {
      Bot& b = **it;
      if (b.State == Bot::State::Joining) {
        b.State = Bot::State::Idle;
        break;
      }
      if (b.State == Bot::State::Joined) {
        Leave(b);
        if (log_) std::fprintf(log_, "%s leaves slot %d to make room\n", b.Name.c_str(), b.Slot);
        break;
      }
    }
    nextChange_ = now + (active == 1 ? ProbeMs : SettleMs);
  } else if (active < target && idle) {
    idle->State = Bot::State::Joining;
    SendJoin(*idle, now);
    nextChange_ = now + SettleMs;
  }
  if (log_) std::fflush(log_);
}

std::string SummaryLine(const Bot& bot) {
  const BrainStats& s = bot.Brain.Stats();
  int score = bot.State == Bot::State::Joined ? bot.Brain.ScoreOf(bot.Slot) : bot.LastScore;
  char line[160];
  std::snprintf(line, sizeof line, "%s matches=%u wins=%u kills=%u deaths=%u selfkills=%u score=%d",
                bot.Name.c_str(), s.MatchesSeen, s.Wins, s.Kills, s.Deaths, s.SelfKills, score);
  return line;
}

}  // namespace bg::bot
