// The server's thin shell around the operating system: the way out through
// the UDP socket, the millisecond clock and the console. Nothing here knows
// the game.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/udp.h"
#include "protocol/watchers.h"
#include "server/core.h"

namespace bg {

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

// The core's way out: datagrams through the socket and lines to the console.
class SocketSink : public ServerSink {
 public:
  explicit SocketSink(udp::Socket socket) : socket_(socket) {}
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    udp::Send(socket_, to, data, len);
  }
  void Console(const std::string& line) override { ConsoleLine(line); }

 private:
  udp::Socket socket_;
};

// The same, with copies for the recorder and the spectators through a
// WatchTap (server/watch_tap.h).
template <class Tapped>
class TappedSocketSink final : public SocketSink {
 public:
  using SocketSink::SocketSink;
  void SentToAll(const std::uint8_t* data, std::size_t len) override { Tap.SentToAll(data, len); }
  void SentStatus(const std::uint8_t* reply) override { Tap.SentStatus(reply); }

  Tapped Tap;
};

// The spectators' way out: their own socket, so their client accepts it.
class SocketOut final : public DatagramOut {
 public:
  explicit SocketOut(udp::Socket socket) : socket_(socket) {}
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    udp::Send(socket_, to, data, len);
  }

 private:
  udp::Socket socket_;
};

}  // namespace bg
