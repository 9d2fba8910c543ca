#include "client_net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol.h"

namespace bg::udp {

bool StartSocketLayer() { return true; }

int OpenSocket() { return socket(AF_INET, SOCK_DGRAM, 0); }

void CloseSocket(int socket) {
  if (socket < 0) return;
  // On an unconnected UDP socket shutdown reports ENOTCONN but still wakes a
  // receive blocked on another thread; close alone would leave it blocked.
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

bool FindOwnAddress(std::string& dotted) {
  char name[47] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  hostent* host = gethostbyname(name);
  if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0]) return false;
  in_addr first;
  std::memcpy(&first, host->h_addr_list[0], sizeof first);
  dotted = inet_ntoa(first);
  return true;
}

sockaddr_in MakeAddress(const std::string& dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr(dotted.c_str());
  return address;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string BindAddressFor(const std::string& own, const std::string& server) {
  in_addr ownAddress{}, serverAddress{};
  if (!inet_aton(own.c_str(), &ownAddress) || !inet_aton(server.c_str(), &serverAddress)) return own;
  auto loopback = [](in_addr a) { return (ntohl(a.s_addr) >> 24) == 127; };
  return loopback(ownAddress) && !loopback(serverAddress) ? "0.0.0.0" : own;
}

bool BindSocket(int socket, const std::string& dotted, std::uint16_t port) {
  sockaddr_in own = MakeAddress(dotted, port);
  return bind(socket, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
}

void SendDatagram(int socket, const sockaddr_in& to, const std::uint8_t* data, std::size_t len) {
  sendto(socket, data, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int ReceiveDatagram(int socket, std::uint8_t* buffer, sockaddr_in& from) {
  from = sockaddr_in{};
  socklen_t fromLen = sizeof from;
  ssize_t n = recvfrom(socket, buffer, MaxDatagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  return n < 0 ? -1 : static_cast<int>(n);
}

JoinResult WaitForJoinReply(int socket, const sockaddr_in& server, int timeoutMs, std::uint8_t& slot) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[MaxDatagram];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return JoinResult::NoAnswer;
    pollfd ready{socket, POLLIN, 0};
    int r = poll(&ready, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return JoinResult::NoAnswer;
    sockaddr_in from;
    int n = ReceiveDatagram(socket, buffer, from);
    if (n < 0) return JoinResult::NoAnswer;
    if (!SameAddress(from, server)) continue;
    // Only the slot field counts; a reply too short to hold one is a refusal.
    if (!ParseJoinReply(buffer, static_cast<std::size_t>(n), slot) || slot >= SlotCount) return JoinResult::Refused;
    return JoinResult::Accepted;
  }
}

}  // namespace bg::udp
