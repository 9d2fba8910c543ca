#include "net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bg {

bool StartSocketLayer() { return true; }
void StopSocketLayer() {}

int OpenUdpSocket() { return ::socket(AF_INET, SOCK_DGRAM, 0); }

void CloseUdpSocket(int socket) {
  if (socket >= 0) ::close(socket);
}

bool FindOwnAddress(std::string& host) {
  char name[47] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  const hostent* entry = ::gethostbyname(name);
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr)
    return false;
  in_addr address;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  host = ::inet_ntoa(address);
  return true;
}

bool BindUdpSocket(int socket, const std::string& host, int port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  // Anything but an IPv4 address in dotted form fails, as the bind would.
  if (::inet_aton(host.c_str(), &local.sin_addr) == 0) return false;
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

long ReceiveDatagram(int socket, std::uint8_t* buffer, std::size_t capacity, Endpoint& from) {
  sockaddr_in source{};
  socklen_t size = sizeof source;
  const ssize_t n =
      ::recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&source), &size);
  if (n < 0) return -1;
  from.address = source.sin_addr.s_addr;
  from.port = ntohs(source.sin_port);
  return static_cast<long>(n);
}

void SendDatagram(int socket, const Endpoint& to, const std::uint8_t* data, std::size_t len) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port);
  target.sin_addr.s_addr = to.address;
  (void)::sendto(socket, data, len, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

void ConsoleLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace bg
