// The one UDP layer of every program: the server's shell, the client, the
// bots, the relay and the tests. IPv4 only, one socket per endpoint, no
// connections. The operating system's socket calls appear nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bg {

// An IPv4 address in network byte order (as in sockaddr_in) and a port in
// host order.
struct Endpoint {
  std::uint32_t Address = 0;
  std::uint16_t Port = 0;
  bool operator==(const Endpoint&) const = default;
};

// "a.b.c.d" of an address in network byte order.
std::string DottedAddress(std::uint32_t address);

namespace udp {

using Socket = int;
inline constexpr Socket NoSocket = -1;

// What inet_addr gives for text that is no address: 255.255.255.255, which
// nothing answers without broadcast rights.
inline constexpr std::uint32_t NoAddress = 0xffffffffu;
inline constexpr std::uint32_t AnyAddress = 0;  // 0.0.0.0: every address of this machine
std::uint32_t LoopbackAddress();                // 127.0.0.1

// Reads dotted IPv4 text as inet_addr does (so "127.1" is 127.0.0.1); no name
// look-up. False for anything else.
bool ParseDotted(const std::string& text, std::uint32_t& address);
// Only the form people write, four decimal parts 0..255 without leading
// zeros ("010" would be octal to ParseDotted): what a player may type.
bool ParseDottedQuad(const std::string& text, std::uint32_t& address);
// A whole decimal port number 0..65535; false for anything else.
bool ParsePort(const std::string& text, std::uint16_t& port);

// Starts the platform's socket layer where it needs that (Winsock 1.1);
// nothing to do on POSIX systems.
bool StartSocketLayer();
void StopSocketLayer();

// A new IPv4 datagram socket, or NoSocket.
Socket Open();
// Shuts the socket down, waking a thread blocked in its receive, and closes
// it; close alone would leave such a thread blocked.
void Close(Socket socket);
bool Bind(Socket socket, const Endpoint& local);
// The address and port the socket is bound to (port 0 binds a free one).
Endpoint LocalEndpoint(Socket socket);

// Fire and forget: a failed send is like a lost datagram.
void Send(Socket socket, const Endpoint& to, const std::uint8_t* data, std::size_t len);

inline constexpr int Forever = -1;
inline constexpr long ReceiveFailed = -1;
inline constexpr long ReceiveTimedOut = -2;
// Waits up to timeoutMs (Forever: blocks; 0: only what is already waiting)
// for one datagram and reads at most `capacity` bytes of it; the rest of a
// longer datagram is lost. Returns the number of bytes read, ReceiveTimedOut
// or ReceiveFailed.
long Receive(Socket socket, std::uint8_t* buffer, std::size_t capacity, Endpoint& from,
             int timeoutMs = Forever);
// Waits up to timeoutMs for a datagram on any of `count` sockets and marks
// those that have one in `ready`. Returns how many are ready: 0 on time-out,
// on a signal or on failure.
int WaitAny(const Socket* sockets, bool* ready, std::size_t count, int timeoutMs);

// This machine's first address, from its host name (read into a 47-byte
// buffer) looked up by name. False when the name or an IPv4 address for it
// is not found.
bool FindOwnAddress(std::uint32_t& address);
// The address to bind a socket that talks to `server`: the machine's own
// first address, except where that is a loopback address (a host name that
// resolves to 127.0.1.1, as on many Debian systems) and the server is not:
// a socket bound there could never reach another machine, so it is bound to
// every address instead.
std::uint32_t BindAddressFor(std::uint32_t own, std::uint32_t server);

}  // namespace udp
}  // namespace bg
