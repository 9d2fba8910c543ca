/*
 * Test helpers over the game's udp layer: loopback endpoints, a free-port probe, the kernel's drop
 * counter, and a socket wrapper whose Receive is the single read path that ReceiveUntil and Drain
 * build on.
 */
#include "tests/support/udp_peer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace bg::testing {

Endpoint Loopback(std::uint16_t port) { return {udp::LoopbackAddress(), port}; }

// A temporary peer bound to port 0 gets the port the system picks and closes it on return, so
// another socket may take the port before the caller binds it.
std::uint16_t FreeUdpPort() { return UdpPeer().Port(); }

long UdpSocketDrops(std::uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  char local[32];
  // /proc/net/udp shows the local address in hex with the port as four uppercase digits; port
  // 41000, for example, becomes A028.
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    if (line.find(local) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string field;
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    // The drop count is the last column; the heading line never holds the address, so it is
    // skipped above.
    if (all.size() >= 13) return std::stol(all.back());
  }
  return -1;
}

UdpPeer::UdpPeer(const Endpoint& local) : socket_(udp::Open()) {
  bound_ = socket_ != udp::NoSocket && udp::Bind(socket_, local);
  address_ = bound_ ? udp::LocalEndpoint(socket_) : local;
}

std::optional<Bytes> UdpPeer::Receive(int timeoutMs, Endpoint* from) const {
  // Larger than anything the game sends, so an oversized datagram shows its size.
  std::uint8_t buffer[2048];
  Endpoint source;
  const long n = udp::Receive(socket_, buffer, sizeof buffer, source, timeoutMs);
  if (n < 0) return std::nullopt;
  if (from) *from = source;
  return Bytes(buffer, buffer + n);
}

int UdpPeer::Drain(std::size_t& longest) const {
  int count = 0;
  while (auto d = Receive(0)) {
    ++count;
    if (d->size() > longest) longest = d->size();
  }
  return count;
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int MsUntil(std::int64_t deadlineMs) {
  const std::int64_t left = deadlineMs - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace bg::testing
