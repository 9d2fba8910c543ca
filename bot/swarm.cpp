#include "bot/swarm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace bg::bot {
namespace {

constexpr std::uint32_t InputPeriodMs = 100;
// Larger than anything the server may send, so an oversized datagram shows.
constexpr std::size_t ReceiveBuffer = 2048;

}  // namespace

std::uint32_t Swarm::NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Swarm::~Swarm() {
  for (auto& b : bots_) udp::Close(b->socket);
}

bool Swarm::AddBot(const std::string& name, const Endpoint& local, std::uint32_t seed, std::string& error) {
  const udp::Socket socket = udp::Open();
  if (socket == udp::NoSocket) {
    error = std::string("unable to open socket: ") + std::strerror(errno);
    return false;
  }
  if (!udp::Bind(socket, local)) {
    error = "unable to bind socket to port " + std::to_string(local.port) + ": " + std::strerror(errno);
    udp::Close(socket);
    return false;
  }
  auto bot = std::make_unique<Bot>(seed);
  bot->name = name;
  bot->socket = socket;
  bot->localPort = udp::LocalEndpoint(socket).port;
  bots_.push_back(std::move(bot));
  return true;
}

int Swarm::Join(int timeoutMs, int attempts) {
  std::uint8_t out[MaxDatagram];
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::vector<Bot*> waiting;
    for (auto& b : bots_)
      if (b->state == Bot::State::Idle || b->state == Bot::State::Joining) {
        b->state = Bot::State::Joining;
        udp::Send(b->socket, server_, out, BuildJoinRequest(out, b->name));
        waiting.push_back(b.get());
      }
    if (waiting.empty()) break;
    std::uint32_t deadline = NowMs() + static_cast<std::uint32_t>(timeoutMs);
    while (!waiting.empty()) {
      std::int32_t left = static_cast<std::int32_t>(deadline - NowMs());
      if (left <= 0) break;
      std::vector<udp::Socket> sockets;
      for (Bot* b : waiting) sockets.push_back(b->socket);
      auto ready = std::make_unique<bool[]>(sockets.size());
      if (udp::WaitAny(sockets.data(), ready.get(), sockets.size(), left) == 0) continue;
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (!ready[i]) continue;
        Bot& b = *waiting[i];
        std::uint8_t in[ReceiveBuffer];
        Endpoint from;
        long n;
        while (b.state == Bot::State::Joining && (n = udp::Receive(b.socket, in, sizeof in, from, 0)) >= 0) {
          if (!(from == server_)) {
            ++b.wire.foreign;
            continue;
          }
          ++b.wire.received;
          b.wire.longest = std::max(b.wire.longest, static_cast<std::size_t>(n));
          if (n > static_cast<long>(MaxDatagram)) ++b.wire.oversize;
          // Only a JoinReply ends the wait; anything else (a sync whose reply
          // was lost) is dropped and the join is asked for again.
          if (n != 2 || in[0] != CmdQuit) continue;
          std::uint8_t slot = 0;
          ParseJoinReply(in, 2, slot);
          if (slot < SlotCount) {
            b.state = Bot::State::Joined;
            b.slot = slot;
            b.brain.Join(slot);
          } else {
            b.state = Bot::State::Refused;
          }
        }
      }
      std::erase_if(waiting, [](Bot* b) { return b->state != Bot::State::Joining; });
    }
  }
  int joined = 0;
  for (auto& b : bots_) {
    if (b->state == Bot::State::Joining) b->state = Bot::State::Failed;
    joined += b->state == Bot::State::Joined;
  }
  return joined;
}

void Swarm::Receive(Bot& bot, std::uint32_t now) {
  std::uint8_t in[ReceiveBuffer];
  Endpoint from;
  long n;
  while ((n = udp::Receive(bot.socket, in, sizeof in, from, 0)) >= 0) {
    if (!(from == server_)) {
      ++bot.wire.foreign;  // the client drops these unread, and so do we
      continue;
    }
    ++bot.wire.received;
    bot.wire.longest = std::max(bot.wire.longest, static_cast<std::size_t>(n));
    if (n > static_cast<long>(MaxDatagram)) {
      ++bot.wire.oversize;
      continue;
    }
    if (static_cast<std::size_t>(n) == StatusReplySize && in[0] == RecScore && in[1] == SlotClock)
      ++bot.wire.statusReplies;
    if (bot.state == Bot::State::Joined) bot.brain.HandleDatagram(in, static_cast<std::size_t>(n), now);
  }
}

void Swarm::SendInput(Bot& bot, std::uint32_t now) {
  std::uint8_t out[MaxDatagram];
  std::uint8_t command = bot.brain.ChooseCommand(now);
  udp::Send(bot.socket, server_, out, BuildInputDatagram(out, command, static_cast<std::uint8_t>(bot.slot)));
  ++bot.wire.inputsSent;
}

void Swarm::Drain() {
  std::uint32_t now = NowMs();
  for (auto& b : bots_) Receive(*b, now);
}

void Swarm::Run(const std::atomic<bool>& stop, std::uint32_t durationMs) {
  std::uint32_t start = NowMs();
  // Spread the bots over the period, as independent clients would be.
  std::uint32_t spread = bots_.empty() ? 0 : InputPeriodMs / bots_.size();
  for (std::size_t i = 0; i < bots_.size(); ++i) bots_[i]->nextSend = start + i * spread;
  std::vector<udp::Socket> sockets(bots_.size());
  for (std::size_t i = 0; i < bots_.size(); ++i) sockets[i] = bots_[i]->socket;
  auto ready = std::make_unique<bool[]>(bots_.size());
  while (!stop.load(std::memory_order_relaxed)) {
    std::uint32_t now = NowMs();
    if (durationMs && now - start >= durationMs) break;
    std::int32_t wait = 50;  // at most this long, so `stop` is seen soon
    for (auto& b : bots_) {
      if (b->state != Bot::State::Joined) continue;
      std::int32_t due = static_cast<std::int32_t>(b->nextSend - now);
      if (due <= 0) {
        SendInput(*b, now);
        // The next send is due a period after this one; a late loop does not
        // make up for lost time with a burst.
        b->nextSend += InputPeriodMs;
        if (static_cast<std::int32_t>(b->nextSend - now) <= 0) b->nextSend = now + InputPeriodMs;
        due = static_cast<std::int32_t>(b->nextSend - now);
      }
      wait = std::min(wait, due);
    }
    if (udp::WaitAny(sockets.data(), ready.get(), sockets.size(), std::max(wait, 0)) > 0) {
      now = NowMs();
      for (std::size_t i = 0; i < bots_.size(); ++i)
        if (ready[i]) Receive(*bots_[i], now);
    }
  }
}

void Swarm::Quit() {
  std::uint8_t out[MaxDatagram];
  for (auto& b : bots_) {
    if (b->state != Bot::State::Joined) continue;
    udp::Send(b->socket, server_, out, BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(b->slot)));
    b->state = Bot::State::Idle;
  }
}

}  // namespace bg::bot
