/*
 * Carries the UDP layer declared in udp.h onto POSIX sockets. Addresses stay in network byte order
 * throughout; ports are turned to and from host order only where an Endpoint meets a sockaddr_in.
 * Receive with a time limit first polls through WaitReadable, then reads without blocking, while
 * WaitAny polls several sockets at once. Starting and stopping the socket layer do nothing here.
 */
#include "protocol/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bg {

std::string DottedAddress(std::uint32_t address) {
  std::uint8_t b[4];
  std::memcpy(b, &address, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

namespace udp {
namespace {

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = e.Address;
  sa.sin_port = htons(e.Port);
  return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) { return {sa.sin_addr.s_addr, ntohs(sa.sin_port)}; }

bool IsLoopback(std::uint32_t address) { return (ntohl(address) >> 24) == 127; }

// Waits up to timeoutMs for the socket to become readable, going on after a
// signal with the time that is left. True when a datagram is waiting.
bool WaitReadable(Socket socket, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline: after a signal poll waits only for what is left, and a spent deadline polls
  // once with 0.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{socket, POLLIN, 0};
    const int r = ::poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r > 0) return true;
    // errno is read only when poll failed, since r == 0 returns first.
    if (r == 0 || errno != EINTR || left <= 0) return false;
  }
}

}  // namespace

std::uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

bool ParseDotted(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  if (::inet_aton(text.c_str(), &parsed) == 0) return false;
  address = parsed.s_addr;
  return true;
}

bool ParseDottedQuad(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

bool ParsePort(const std::string& text, std::uint16_t& port) {
  // At most five digits keep value below 100000, so it cannot overflow before the range check;
  // "65536" fails, "00080" gives 80.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool StartSocketLayer() { return true; }
void StopSocketLayer() {}

Socket Open() { return ::socket(AF_INET, SOCK_DGRAM, 0); }

void Close(Socket socket) {
  if (socket == NoSocket) return;
  // On an unconnected UDP socket shutdown reports ENOTCONN but still wakes
  // the receive.
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

bool Bind(Socket socket, const Endpoint& local) {
  const sockaddr_in sa = ToSockaddr(local);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

Endpoint LocalEndpoint(Socket socket) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
  return FromSockaddr(sa);
}

void Send(Socket socket, const Endpoint& to, const std::uint8_t* data, std::size_t len) {
  const sockaddr_in sa = ToSockaddr(to);
  (void)::sendto(socket, data, len, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

long Receive(Socket socket, std::uint8_t* buffer, std::size_t capacity, Endpoint& from,
             int timeoutMs) {
  if (timeoutMs != Forever && !WaitReadable(socket, timeoutMs)) return ReceiveTimedOut;
  sockaddr_in source{};
  socklen_t size = sizeof source;
  // With a time limit the read does not block: if no datagram is there after all, EAGAIN becomes a
  // time-out.
  const ssize_t n = ::recvfrom(socket, buffer, capacity, timeoutMs == Forever ? 0 : MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&source), &size);
  if (n < 0) return timeoutMs != Forever && errno == EAGAIN ? ReceiveTimedOut : ReceiveFailed;
  from = FromSockaddr(source);
  return static_cast<long>(n);
}

int WaitAny(const Socket* sockets, bool* ready, std::size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) fds[i] = {sockets[i], POLLIN, 0};
  // On time-out, failure or a signal r is not positive, so every flag is cleared and 0 returned; a
  // socket with only an error event is not counted.
  const int r = ::poll(fds.data(), fds.size(), timeoutMs);
  int readable = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = r > 0 && (fds[i].revents & POLLIN) != 0;
    readable += ready[i];
  }
  return readable;
}

bool FindOwnAddress(std::uint32_t& address) {
  char name[47] = {};
  // One byte less than the buffer, so the last byte stays zero and the name ends even if cut.
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  const hostent* entry = ::gethostbyname(name);
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr)
    return false;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  return true;
}

std::uint32_t BindAddressFor(std::uint32_t own, std::uint32_t server) {
  return IsLoopback(own) && !IsLoopback(server) ? AnyAddress : own;
}

}  // namespace udp
}  // namespace bg
