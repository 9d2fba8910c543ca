// The server's thin shell around the operating system: the UDP socket, the
// millisecond clock and the console. Nothing here knows the game.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core.h"

namespace bg {

// Starts the socket layer where the platform needs that; POSIX needs nothing.
bool StartSocketLayer();
void StopSocketLayer();

// An IPv4 datagram socket, or -1.
int OpenUdpSocket();
void CloseUdpSocket(int socket);

// The machine's first address, in dotted form, from its host name (looked up
// through a 47-byte buffer). False when the name or its address is not found.
bool FindOwnAddress(std::string& host);

// Binds to a dotted IPv4 address and a port (its low 16 bits); a host that is
// not a dotted address makes the bind fail.
bool BindUdpSocket(int socket, const std::string& host, int port);

// Blocks for the next datagram and reads at most `capacity` bytes of it.
// Returns the number of bytes read, or -1 when the receive fails.
long ReceiveDatagram(int socket, std::uint8_t* buffer, std::size_t capacity, Endpoint& from);

// Sends one datagram; a failed send is ignored.
void SendDatagram(int socket, const Endpoint& to, const std::uint8_t* data, std::size_t len);

// Writes one console line to standard output and flushes it, so a log read
// through a pipe or a file sees it at once.
void ConsoleLine(const std::string& line);

// Elapsed wall-clock milliseconds since construction; never processor time,
// so it runs on while the server sleeps in its receive.
class MillisecondClock {
 public:
  std::uint32_t Now() const {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The core's way out: datagrams through the socket, lines to the console.
class SocketSink final : public ServerSink {
 public:
  explicit SocketSink(int socket) : socket_(socket) {}
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    SendDatagram(socket_, to, data, len);
  }
  void Console(const std::string& line) override { ConsoleLine(line); }

 private:
  int socket_;
};

}  // namespace bg
