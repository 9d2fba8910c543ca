// The client's one exchange with the server outside its threads: the wait
// for the JoinReply. Every socket call goes through protocol/udp.h.
#pragma once

#include <cstdint>

#include "protocol/udp.h"

namespace bg {

enum class JoinResult { Accepted, Refused, NoAnswer };
// Waits up to timeoutMs for the first datagram from server and reads it as
// the JoinReply; datagrams from anyone else are dropped.
JoinResult WaitForJoinReply(udp::Socket socket, const Endpoint& server, int timeoutMs,
                            std::uint8_t& slot);

}  // namespace bg
