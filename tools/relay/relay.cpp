#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  bool full = false;
  int fd = -1;
  sockaddr_in to{};
  std::uint8_t data[BufferSize];
  std::size_t len = 0;
  std::chrono::steady_clock::time_point since;
};

sockaddr_in Loopback(std::uint32_t ip, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ip;
  sa.sin_port = htons(port);
  return sa;
}

void SendHeld(Held& h) {
  if (!h.full) return;
  (void)sendto(h.fd, h.data, h.len, 0, reinterpret_cast<sockaddr*>(&h.to), sizeof h.to);
  h.full = false;
}

}  // namespace

bool LossyRelay::Start(std::uint32_t serverIp, std::uint16_t serverPort, std::uint16_t listenPort,
                       std::uint32_t seed, std::string& error) {
  serverIp_ = serverIp;
  serverPort_ = serverPort;
  random_ = seed ? seed : 1;
  front_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = Loopback(htonl(INADDR_LOOPBACK), listenPort);
  if (front_ < 0 || bind(front_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = std::string("relay: ") + std::strerror(errno);
    if (front_ >= 0) close(front_);
    front_ = -1;
    return false;
  }
  socklen_t len = sizeof sa;
  getsockname(front_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void LossyRelay::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  for (int i = 0; i < clients_; ++i) close(back_[i]);
  clients_ = 0;
  close(front_);
  front_ = -1;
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
  auto pass = [&](int direction, int fd, const sockaddr_in& to, std::size_t len) {
    Held& h = held[direction];
    if (roll() < drop_.load()) {
      ++counters_.dropped;
      return;
    }
    if (!h.full && roll() < reorder_.load()) {
      h.full = true;
      h.fd = fd;
      h.to = to;
      std::memcpy(h.data, buffer, len);
      h.len = len;
      h.since = std::chrono::steady_clock::now();
      ++counters_.reordered;
      return;
    }
    (void)sendto(fd, buffer, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ++counters_.passed;
    SendHeld(h);  // the held one now arrives after this later one
  };

  while (!stop_.load()) {
    pollfd fds[MaxClients + 1];
    fds[0] = {front_, POLLIN, 0};
    for (int i = 0; i < clients_; ++i) fds[i + 1] = {back_[i], POLLIN, 0};
    int timeout = (held[0].full || held[1].full) ? 5 : 50;
    if (poll(fds, clients_ + 1, timeout) > 0) {
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        long n = recvfrom(front_, buffer, sizeof buffer, MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
          int c = 0;
          while (c < clients_ && !(clientIp_[c] == from.sin_addr.s_addr &&
                                   clientPort_[c] == ntohs(from.sin_port)))
            ++c;
          if (c == clients_ && clients_ < MaxClients) {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any = Loopback(htonl(INADDR_LOOPBACK), 0);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
              back_[clients_] = fd;
              clientIp_[clients_] = from.sin_addr.s_addr;
              clientPort_[clients_] = ntohs(from.sin_port);
              ++clients_;
            } else if (fd >= 0) {
              close(fd);
            }
          }
          if (c < clients_) pass(0, back_[c], Loopback(serverIp_, serverPort_), static_cast<std::size_t>(n));
        }
      }
      for (int i = 0; i < clients_; ++i) {
        if (!(fds[i + 1].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        long n = recvfrom(back_[i], buffer, sizeof buffer, MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) pass(1, front_, Loopback(clientIp_[i], clientPort_[i]), static_cast<std::size_t>(n));
      }
    }
    auto now = std::chrono::steady_clock::now();
    for (Held& h : held)
      if (h.full && now - h.since > std::chrono::milliseconds(HoldMs)) SendHeld(h);
  }
  for (Held& h : held) SendHeld(h);
}

}  // namespace bg::relay
