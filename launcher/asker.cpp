/*
 * InfoBook keeps two parallel vectors, probes_ for what is shown and entries_ for round state,
 * with one slot in each per watched endpoint at the same index. Due opens a round for each server
 * every RoundMs under a new token, marks a server silent after SilentMs without an answer, and
 * queues follow-up queries. Take matches a reply to a server by its sender and token.
 * InfoAsker::Poll hands every waiting datagram to Take before it asks Due what to send.
 */
#include "launcher/asker.h"

#include <chrono>

namespace bg::launcher {

void InfoBook::Watch(const std::vector<Endpoint>& servers) {
  std::vector<Probe> probes;
  std::vector<Entry> entries;
  for (const Endpoint& where : servers) {
    bool dup = false;
    // Repeated endpoints in servers are kept once, at their first position.
    for (const Probe& p : probes) dup = dup || p.Where == where;
    if (dup) continue;
    Probe probe;
    probe.Where = where;
    Entry entry;
    // A server that is already watched keeps its probe and round state; a new one starts with
    // Asked false, so the next Due asks it.
    for (std::size_t i = 0; i < probes_.size(); ++i)
      if (probes_[i].Where == where) {
        probe = probes_[i];
        entry = entries_[i];
      }
    probes.push_back(probe);
    entries.push_back(entry);
  }
  changed_ = changed_ || probes.size() != probes_.size();
  probes_ = std::move(probes);
  entries_ = std::move(entries);
}

void InfoBook::Due(std::uint32_t now, std::vector<Query>& out) {
  for (std::size_t i = 0; i < probes_.size(); ++i) {
    Entry& e = entries_[i];
    Probe& p = probes_[i];
    // Unsigned subtraction gives the elapsed time even when the millisecond clock wraps between
    // AskedAt and now.
    const std::uint32_t since = now - e.AskedAt;
    if (e.Asked && !e.Heard && since >= SilentMs && !p.Silent) {
      p.Silent = true;
      p.PingMs = -1;
      changed_ = true;
    }
    int first = -1;
    // Example: a round asked at 1000 and still unanswered turns silent at 2500 (since 1500), and
    // at 3000 (since 2000) a new round asks again from slot 0 under a new token.
    if (!e.Asked || since >= RoundMs) {
      first = 0;
      e.Token = nextToken_++;
      e.AskedAt = now;
      e.Asked = true;
      e.Heard = false;
    } else if (e.FollowUp >= 0) {
      first = e.FollowUp;
    }
    // A follow-up is cleared whether or not it was sent, so each answer asks for its next slot at
    // most once.
    e.FollowUp = -1;
    if (first < 0) continue;
    Query q;
    q.To = p.Where;
    BuildInfoQuery(q.Bytes, {static_cast<std::uint8_t>(first), e.Token});
    out.push_back(q);
  }
}

bool InfoBook::Take(const Endpoint& from, const std::uint8_t* data, std::size_t len,
                    std::uint32_t now) {
  for (std::size_t i = 0; i < probes_.size(); ++i) {
    Probe& p = probes_[i];
    Entry& e = entries_[i];
    if (!(p.Where == from) || !e.Asked) continue;
    GameInfo info = p.Info;
    if (!e.Heard) {
      // A new round's first answer says afresh who plays.
      for (bool& named : info.Named) named = false;
    }
    std::uint16_t token = 0;
    int next = 0;
    GameInfo read = info;
    // The parse works on a copy, so a reply that fails or carries an old token leaves p.Info as it
    // was; the first probe with a matching endpoint decides the result.
    if (!ParseInfoReply(data, len, token, next, read) || token != e.Token) return false;
    // The ping is measured only from the round's first answer.
    if (!e.Heard) p.PingMs = static_cast<int>(now - e.AskedAt);
    p.Info = read;
    p.Answered = true;
    p.Silent = false;
    e.Heard = true;
    // A next of SlotCount or more means the reply held the last slot, and no follow-up is needed.
    e.FollowUp = next < SlotCount ? next : -1;
    changed_ = true;
    return true;
  }
  return false;
}

const Probe* InfoBook::Find(const Endpoint& where) const {
  for (const Probe& p : probes_)
    if (p.Where == where) return &p;
  return nullptr;
}

bool InfoBook::TakeChange() {
  const bool was = changed_;
  changed_ = false;
  return was;
}

InfoAsker::InfoAsker() {
  socket_ = udp::Open();
  // A socket that cannot bind is closed, and Poll then does nothing.
  if (socket_ != udp::NoSocket && !udp::Bind(socket_, {udp::AnyAddress, 0})) {
    udp::Close(socket_);
    socket_ = udp::NoSocket;
  }
}

InfoAsker::~InfoAsker() {
  if (socket_ != udp::NoSocket) udp::Close(socket_);
}

void InfoAsker::Poll(std::uint32_t now) {
  if (socket_ == udp::NoSocket) return;
  std::uint8_t buffer[MaxDatagram];
  Endpoint from;
  long n;
  // Receive is called with a zero wait until nothing is left, so any follow-up an answer needs
  // goes out in this same Poll.
  while ((n = udp::Receive(socket_, buffer, sizeof buffer, from, 0)) >= 0)
    book_.Take(from, buffer, static_cast<std::size_t>(n), now);
  std::vector<InfoBook::Query> due;
  book_.Due(now, due);
  for (const InfoBook::Query& q : due) udp::Send(socket_, q.To, q.Bytes, sizeof q.Bytes);
}

}  // namespace bg::launcher
