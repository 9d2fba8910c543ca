/*
 * Waits for the server's JoinReply after a join was sent, and reads the slot it grants.
 */
#include "client/client_net.h"

#include <chrono>

#include "protocol/protocol.h"

namespace bg {

JoinResult WaitForJoinReply(udp::Socket socket, const Endpoint& server, int timeoutMs,
                            std::uint8_t& slot) {
  using Clock = std::chrono::steady_clock;
  // With a fixed deadline, datagrams from others shorten the remaining wait instead of restarting
  // it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[MaxDatagram];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return JoinResult::NoAnswer;
    Endpoint from;
    const long n = udp::Receive(socket, buffer, sizeof buffer, from, static_cast<int>(left));
    // A timeout and a failed receive both end as NoAnswer.
    if (n < 0) return JoinResult::NoAnswer;
    if (!(from == server)) continue;
    // Only the slot field counts; a reply too short to hold one is a refusal.
    if (!ParseJoinReply(buffer, static_cast<std::size_t>(n), slot) || slot >= SlotCount)
      return JoinResult::Refused;
    return JoinResult::Accepted;
  }
}

}  // namespace bg
