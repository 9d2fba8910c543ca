// A small WebSocket client of the tests' own, over a plain TCP socket on
// loopback: it speaks just enough of the protocol to act as a browser, and
// can also send what no browser would (text, oversized or broken frames) or
// stop reading altogether.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bg::testing {

class WsClient {
 public:
  WsClient() = default;
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens a TCP connection to 127.0.0.1:port; receiveBuffer > 0 shrinks the
  // socket's receive buffer first (a client that never reads fills it soon).
  bool Open(std::uint16_t port, int receiveBuffer = 0);
  // Opens and upgrades to a WebSocket; false when the answer is no 101.
  bool Connect(std::uint16_t port, int timeoutMs = 2000, int receiveBuffer = 0);
  // Plain bytes down the socket, framed or not.
  bool SendRaw(const std::vector<std::uint8_t>& bytes);
  // One masked frame of the given opcode (2 binary, 1 text, 0 continuation).
  bool SendFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload, bool fin = true);
  bool SendBinary(const std::vector<std::uint8_t>& payload) { return SendFrame(2, payload); }

  // The next binary or text message within timeoutMs; nullopt on time-out,
  // on a close frame or when the connection ends (then Closed() is true).
  std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs);
  // Reads and drops everything until the connection ends; false when it is
  // still open after timeoutMs.
  bool WaitForClose(int timeoutMs);
  bool Closed() const { return closed_; }
  // A TCP port on 127.0.0.1 that was free a moment ago.
  static std::uint16_t FreeTcpPort();
  // Whatever the server answered to a plain HTTP request, headers and body.
  static std::string HttpGet(std::uint16_t port, const std::string& path, int timeoutMs = 2000);

 private:
  bool Fill(std::size_t want, int timeoutMs);
  int socket_ = -1;
  bool closed_ = false;
  std::vector<std::uint8_t> pending_;
};

}  // namespace bg::testing
