// A UDP socket of the tests' own on loopback that plays a server, a client,
// a stranger or a flood, and the free-port finder. Built on the game's own
// UDP layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/udp.h"

namespace bg::testing {

using Bytes = std::vector<std::uint8_t>;

// 127.0.0.1 at the port.
Endpoint Loopback(std::uint16_t port);

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();

// The kernel's drop count of the UDP socket bound to 127.0.0.1:port (from
// /proc/net/udp), or -1 when it cannot be read.
long UdpSocketDrops(std::uint16_t port);

class UdpPeer {
 public:
  // Bound to 127.0.0.1 at the port (0: one the system picks).
  explicit UdpPeer(std::uint16_t port = 0) : UdpPeer(Loopback(port)) {}
  explicit UdpPeer(const Endpoint& local);
  ~UdpPeer() { udp::Close(socket_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool Bound() const { return bound_; }
  udp::Socket Socket() const { return socket_; }
  const Endpoint& Address() const { return address_; }
  std::uint16_t Port() const { return address_.Port; }

  void Send(const Endpoint& to, const std::uint8_t* data, std::size_t len) const {
    udp::Send(socket_, to, data, len);
  }
  void Send(const Endpoint& to, const Bytes& data) const { Send(to, data.data(), data.size()); }
  void Send(std::uint16_t loopbackPort, const Bytes& data) const {
    Send(Loopback(loopbackPort), data);
  }

  // The next datagram within timeoutMs (nullopt on time-out) and its source.
  std::optional<Bytes> Receive(int timeoutMs, Endpoint* from = nullptr) const;
  // Receives until a datagram satisfies `want`; nullopt when timeoutMs pass
  // without one.
  template <class Want>
  std::optional<Bytes> ReceiveUntil(Want want, int timeoutMs) const;
  // Reads, without waiting, every datagram already there; returns their
  // number and raises `longest` to the longest of them.
  int Drain(std::size_t& longest) const;

 private:
  udp::Socket socket_ = udp::NoSocket;
  Endpoint address_;
  bool bound_ = false;
};

// Milliseconds left until a deadline on the steady clock, never below 0.
int MsUntil(std::int64_t deadlineMs);
std::int64_t NowMs();

template <class Want>
std::optional<Bytes> UdpPeer::ReceiveUntil(Want want, int timeoutMs) const {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (auto d = Receive(MsUntil(deadline)))
    if (want(*d)) return d;
  return std::nullopt;
}

}  // namespace bg::testing
