// One player's line to the server: a UDP socket of its own, the server's
// endpoint and the slot the server gave. Everything the client exchanges
// with the server passes here: the join, the commands, the chat, the leave
// and every datagram received. A window holds one link per player at this
// computer; each link is used as client.h notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/ping.h"
#include "protocol/udp.h"

namespace bg {

enum class JoinResult { Accepted, Refused, NoAnswer };

struct ServerLink {
  udp::Socket Socket = udp::NoSocket;
  Endpoint ServerAddress;  // every datagram goes there; only its datagrams are read
  std::uint8_t OwnSlot = 0;
  // When given, every answered send (the join and each command but the
  // leave) and every StatusReply is noted here, on LinkClockMs.
  SharedPingMeter* Ping = nullptr;

  // The socket, or false when none can be made.
  bool Open();
  bool Bind(const Endpoint& local);
  // Wakes a receive blocked in another thread, then closes the socket.
  void Close() const;

  // Sets ServerAddress and sends the JoinRequest with name (cut to 8 bytes).
  void SendJoin(const Endpoint& server, std::string_view name);
  // Waits up to timeoutMs for the first datagram from the server and reads
  // it as the JoinReply; datagrams from anyone else are dropped. Accepted
  // sets OwnSlot.
  JoinResult AwaitJoinReply(int timeoutMs);

  void SendCommand(std::uint8_t command) const;
  void SendChat(std::string_view text) const;
  void SendLeave() const;

  // A datagram from someone other than the server, dropped unread.
  static constexpr long FromElsewhere = -3;
  // Waits up to timeoutMs (udp::Forever: blocks) for one datagram of at most
  // capacity bytes. Returns its length when the server sent it, else
  // FromElsewhere, udp::ReceiveTimedOut or udp::ReceiveFailed.
  long Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs = udp::Forever) const;
};

// The milliseconds the link notes its traffic by.
std::uint32_t LinkClockMs();

}  // namespace bg
