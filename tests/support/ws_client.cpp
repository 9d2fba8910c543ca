/*
 * A WebSocket client over a TCP socket, with every wait bounded by a deadline. Open connects,
 * Connect sends the upgrade request, and SendFrame builds masked client frames. All bytes read go
 * into pending_ through Fill. Connect and Receive consume pending_ from the front, so frame bytes
 * that arrive with the handshake stay buffered for the first Receive. closed_ is set when recv
 * reports end or error, or when a close frame arrives; WaitForClose and HttpGet loop on it.
 */
#include "tests/support/ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace bg::testing {

namespace {

std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Left clamps at 0, so a deadline that has passed makes poll return at once.
int Left(std::int64_t deadline) {
  const std::int64_t left = deadline - Now();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

WsClient::~WsClient() {
  if (socket_ >= 0) close(socket_);
}

bool WsClient::Open(std::uint16_t port, int receiveBuffer) {
  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_ < 0) return false;
  if (receiveBuffer > 0)
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool WsClient::Connect(std::uint16_t port, int timeoutMs, int receiveBuffer) {
  if (!Open(port, receiveBuffer)) return false;
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Protocol: blastgrid\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
  if (!SendRaw({request.begin(), request.end()})) return false;
  const std::int64_t deadline = Now() + timeoutMs;
  for (;;) {
    // The buffered bytes are searched as text on each pass; bytes past the blank line may already
    // belong to the server's first frame.
    const std::string text(pending_.begin(), pending_.end());
    const std::size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(end + 4));
      return text.starts_with("HTTP/1.1 101");
    }
    // Asking for one byte more than is held forces at least one more read; a time-out or a closed
    // connection fails the handshake.
    if (!Fill(pending_.size() + 1, Left(deadline))) return false;
  }
}

bool WsClient::SendRaw(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE; a partial send continues from where it stopped.
    const ssize_t n = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool WsClient::SendFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload, bool fin) {
  std::vector<std::uint8_t> frame;
  frame.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode));
  const std::size_t len = payload.size();
  // The length byte always carries the mask bit; a 300-byte payload, for example, gives 0xFE, then
  // 0x01 0x2C as a 16-bit big-endian length.
  if (len < 126) {
    frame.push_back(static_cast<std::uint8_t>(0x80 | len));
  } else if (len < 65536) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<std::uint8_t>(len >> 8));
    frame.push_back(static_cast<std::uint8_t>(len));
  } else {
    frame.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(len) >> shift));
  }
  const std::uint8_t mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  frame.insert(frame.end(), mask, mask + 4);
  // Each payload byte is XORed with the key byte at its index modulo four.
  for (std::size_t i = 0; i < len; ++i) frame.push_back(payload[i] ^ mask[i % 4]);
  return SendRaw(frame);
}

bool WsClient::Fill(std::size_t want, int timeoutMs) {
  const std::int64_t deadline = Now() + timeoutMs;
  // pending_ may end up longer than want, because each recv takes up to 4096 bytes. A poll
  // time-out fails without marking the connection closed; recv returning 0 or an error marks it
  // closed.
  while (pending_.size() < want) {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, Left(deadline)) <= 0) return false;
    std::uint8_t buffer[4096];
    const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> WsClient::Receive(int timeoutMs) {
  const std::int64_t deadline = Now() + timeoutMs;
  for (;;) {
    // One deadline covers the whole call across every Fill. The payload is taken to start right
    // after the length, with no mask key read.
    if (!Fill(2, Left(deadline))) return std::nullopt;
    const std::uint8_t opcode = pending_[0] & 0x0f;
    std::size_t len = pending_[1] & 0x7f;
    std::size_t header = 2;
    if (len == 126) {
      if (!Fill(4, Left(deadline))) return std::nullopt;
      // For example, 0x82 0x7E 0x01 0x2C is a binary frame of 300 bytes, complete once 304 bytes
      // are buffered.
      len = static_cast<std::size_t>(pending_[2] << 8 | pending_[3]);
      header = 4;
    } else if (len == 127) {
      return std::nullopt;  // the bridge never sends that much
    }
    if (!Fill(header + len, Left(deadline))) return std::nullopt;
    std::vector<std::uint8_t> payload(pending_.begin() + static_cast<long>(header),
                                      pending_.begin() + static_cast<long>(header + len));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(header + len));
    if (opcode == 8) {
      closed_ = true;
      return std::nullopt;
    }
    // Other opcodes, such as ping, pong or continuation, are dropped and the loop reads the next
    // frame; FIN is not checked.
    if (opcode == 1 || opcode == 2) return payload;
  }
}

bool WsClient::WaitForClose(int timeoutMs) {
  const std::int64_t deadline = Now() + timeoutMs;
  while (!closed_ && Left(deadline) > 0) Receive(Left(deadline));
  return closed_;
}

std::uint16_t WsClient::FreeTcpPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the system pick the port. The probe is then closed, so the port may be
  // taken again; 0 means bind or lookup failed.
  const bool found = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(probe);
  return found ? ntohs(address.sin_port) : 0;
}

std::string WsClient::HttpGet(std::uint16_t port, const std::string& path, int timeoutMs) {
  WsClient client;
  if (!client.Open(port)) return {};
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  client.SendRaw({request.begin(), request.end()});
  const std::int64_t deadline = Now() + timeoutMs;
  // Connection: close makes the server end the connection; whatever has arrived by then is
  // returned, even if partial or empty.
  while (!client.closed_ && Left(deadline) > 0)
    client.Fill(client.pending_.size() + 1, Left(deadline));
  return {client.pending_.begin(), client.pending_.end()};
}

}  // namespace bg::testing
