#include "client/link.h"

#include <chrono>

#include "protocol/protocol.h"

namespace bg {

std::uint32_t LinkClockMs() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

bool ServerLink::Open() {
  Socket = udp::Open();
  return Socket != udp::NoSocket;
}

bool ServerLink::Bind(const Endpoint& local) { return udp::Bind(Socket, local); }

// The field stays as it is: the receiving thread reads it while this runs.
void ServerLink::Close() const { udp::Close(Socket); }

void ServerLink::SendJoin(const Endpoint& server, std::string_view name) {
  ServerAddress = server;
  std::uint8_t request[MaxDatagram];
  // The join is answered with a StatusReply too: the first pair the ping
  // figure takes its bearings from. Sends are noted before they leave, as
  // on loopback the answer can be in before the send call returns.
  if (Ping) Ping->NoteSend(LinkClockMs());
  udp::Send(Socket, ServerAddress, request, BuildJoinRequest(request, name));
}

JoinResult ServerLink::AwaitJoinReply(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[MaxDatagram];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return JoinResult::NoAnswer;
    const long n = Receive(buffer, sizeof buffer, static_cast<int>(left));
    if (n == FromElsewhere) continue;
    if (n < 0) return JoinResult::NoAnswer;
    // Only the slot field counts; a reply too short to hold one is a refusal.
    std::uint8_t slot = 0;
    if (!ParseJoinReply(buffer, static_cast<std::size_t>(n), slot) || slot >= SlotCount)
      return JoinResult::Refused;
    OwnSlot = slot;
    return JoinResult::Accepted;
  }
}

void ServerLink::SendCommand(std::uint8_t command) const {
  std::uint8_t datagram[MaxDatagram];
  if (Ping && command != CmdQuit) Ping->NoteSend(LinkClockMs());
  udp::Send(Socket, ServerAddress, datagram, BuildInputDatagram(datagram, command, OwnSlot));
}

void ServerLink::SendChat(std::string_view text) const {
  std::uint8_t datagram[MaxDatagram];
  udp::Send(Socket, ServerAddress, datagram, BuildChatDatagram(datagram, OwnSlot, text));
}

void ServerLink::SendLeave() const { SendCommand(CmdQuit); }

long ServerLink::Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) const {
  Endpoint from;
  const long n = udp::Receive(Socket, buffer, capacity, from, timeoutMs);
  if (n >= 0 && !(from == ServerAddress)) return FromElsewhere;
  if (Ping && n >= 0 && IsStatusReply(buffer, static_cast<std::size_t>(n)))
    Ping->NoteReply(LinkClockMs());
  return n;
}

}  // namespace bg
