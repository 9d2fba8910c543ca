#include "tools/relay/relay.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bg::relay {
namespace {

// Datagrams are passed whole up to this size, so that an oversized datagram
// from either side reaches the other side as it is and can be noticed there.
constexpr std::size_t BufferSize = 2048;
// A held-back datagram goes out after the next one in its direction, or
// after this long when none follows.
constexpr int HoldMs = 30;

struct Held {
  bool Full = false;
  udp::Socket Socket = udp::NoSocket;
  Endpoint To;
  std::uint8_t Data[BufferSize];
  std::size_t Len = 0;
  std::chrono::steady_clock::time_point Since;
};

void SendHeld(Held& h) {
  if (!h.Full) return;
  udp::Send(h.Socket, h.To, h.Data, h.Len);
  h.Full = false;
}

}  // namespace

bool LossyRelay::Start(const Endpoint& server, std::uint16_t listenPort, std::uint32_t seed,
                       std::string& error) {
  server_ = server;
  random_ = seed ? seed : 1;
  udp::Socket front = udp::Open();
  if (front == udp::NoSocket || !udp::Bind(front, {udp::LoopbackAddress(), listenPort})) {
    error = std::string("relay: ") + std::strerror(errno);
    udp::Close(front);
    return false;
  }
  sockets_[0] = front;
  port_ = udp::LocalEndpoint(front).Port;
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void LossyRelay::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  for (int i = 0; i <= clients_; ++i) udp::Close(sockets_[i]);
  clients_ = 0;
}

void LossyRelay::Loop() {
  Held held[2];  // 0: towards the server, 1: towards the clients
  std::uint8_t buffer[BufferSize];
  auto roll = [this] {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return static_cast<int>(random_ % 100);
  };
  auto pass = [&](int direction, udp::Socket socket, const Endpoint& to, std::size_t len) {
    Held& h = held[direction];
    if (roll() < drop_.load()) {
      ++counters_.Dropped;
      return;
    }
    if (!h.Full && roll() < reorder_.load()) {
      h.Full = true;
      h.Socket = socket;
      h.To = to;
      std::memcpy(h.Data, buffer, len);
      h.Len = len;
      h.Since = std::chrono::steady_clock::now();
      ++counters_.Reordered;
      return;
    }
    udp::Send(socket, to, buffer, len);
    ++counters_.Passed;
    SendHeld(h);  // the held one now arrives after this later one
  };

  while (!stop_.load()) {
    bool ready[MaxClients + 1];
    const int timeout = (held[0].Full || held[1].Full) ? 5 : 50;
    const int sockets = clients_ + 1;
    if (udp::WaitAny(sockets_, ready, static_cast<std::size_t>(sockets), timeout) > 0) {
      Endpoint from;
      if (ready[0]) {
        const long n = udp::Receive(sockets_[0], buffer, sizeof buffer, from, 0);
        if (n >= 0) {
          int c = 0;
          while (c < clients_ && !(clientAddresses_[c] == from)) ++c;
          if (c == clients_ && clients_ < MaxClients) {
            // A new client: a socket of its own towards the server.
            udp::Socket back = udp::Open();
            if (back != udp::NoSocket && udp::Bind(back, {udp::LoopbackAddress(), 0})) {
              sockets_[1 + clients_] = back;
              clientAddresses_[clients_] = from;
              ++clients_;
            } else {
              udp::Close(back);
            }
          }
          if (c < clients_) pass(0, sockets_[1 + c], server_, static_cast<std::size_t>(n));
        }
      }
      for (int c = 0; c + 1 < sockets; ++c) {
        if (!ready[1 + c]) continue;
        const long n = udp::Receive(sockets_[1 + c], buffer, sizeof buffer, from, 0);
        if (n >= 0) pass(1, sockets_[0], clientAddresses_[c], static_cast<std::size_t>(n));
      }
    }
    auto now = std::chrono::steady_clock::now();
    for (Held& h : held)
      if (h.Full && now - h.Since > std::chrono::milliseconds(HoldMs)) SendHeld(h);
  }
  for (Held& h : held) SendHeld(h);
}

}  // namespace bg::relay
