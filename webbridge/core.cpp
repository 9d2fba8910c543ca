/*
 * Gathers a browser's WebSocket pieces into one datagram-sized buffer and keeps each browser's
 * Peer standing. OnMessage charges a token bucket, IsSilent reads the last-heard time, and OnReply
 * and OnWritten raise and lower the count of queued replies. A Peer should come from NewPeer,
 * which fills the bucket and stamps both times.
 */
#include "webbridge/core.h"

#include <algorithm>
#include <cstring>

namespace bg::web {

MessageAssembler::Outcome MessageAssembler::Feed(const std::uint8_t* data, std::size_t len,
                                                 bool first, bool final, bool binary) {
  // A piece that starts a message drops whatever an earlier one left behind.
  if (first) {
    Used = 0;
    Started = true;
  }
  // A continuation piece that arrives with no start seen, or after a reset, is ignored.
  if (!Started) return Outcome::Pending;
  if (!binary) {
    Started = false;
    Used = 0;
    return Outcome::NotBinary;
  }
  // Written as a subtraction so that len + Used cannot overflow; Used never exceeds MaxDatagram.
  if (len > MaxDatagram - Used) {
    Started = false;
    Used = 0;
    return Outcome::TooLong;
  }
  if (len > 0) std::memcpy(Buffer + Used, data, len);
  Used += len;
  if (!final) return Outcome::Pending;
  Started = false;
  return Outcome::Complete;
}

bool Admit(const Limits& limits, std::size_t open) { return open < limits.MaxConnections; }

Peer NewPeer(const Limits& limits, std::uint32_t nowMs) {
  Peer peer;
  peer.Tokens = limits.BurstMessages;
  peer.RefilledMs = nowMs;
  peer.HeardMs = nowMs;
  return peer;
}

namespace {

void Refill(Peer& peer, const Limits& limits, std::uint32_t nowMs) {
  if (limits.MessagesPerSecond == 0) return;
  // At 30 per second a token takes 33 ms; above 1000 per second the quotient would be 0, so it is
  // held at 1.
  const std::uint32_t msPerToken = std::max<std::uint32_t>(1, 1000 / limits.MessagesPerSecond);
  // Unsigned difference: a clock that wraps still counts forward.
  const std::uint32_t earned = (nowMs - peer.RefilledMs) / msPerToken;
  if (earned == 0) return;
  peer.Tokens =
      std::min(limits.BurstMessages, peer.Tokens + std::min(earned, limits.BurstMessages));
  // Advancing by whole tokens keeps the remainder: after 100 ms, 3 tokens are earned and 99 ms are
  // consumed, so 1 ms carries over.
  peer.RefilledMs += earned * msPerToken;
}

}  // namespace

Inbound OnMessage(Peer& peer, const Limits& limits, std::size_t len, std::uint32_t nowMs) {
  // Stamped even for messages that are dropped, so a browser that floods never counts as silent.
  peer.HeardMs = nowMs;
  Refill(peer, limits, nowMs);
  if (peer.Tokens == 0) {
    if (++peer.DroppedInARow >= limits.DroppedInARowToClose) return Inbound::Close;
    return Inbound::Drop;
  }
  --peer.Tokens;
  peer.DroppedInARow = 0;
  return len == 0 ? Inbound::Drop : Inbound::Relay;
}

Outbound OnReply(Peer& peer, const Limits& limits) {
  if (peer.Queued >= limits.MaxQueuedReplies) return Outbound::Close;
  ++peer.Queued;
  return Outbound::Queue;
}

void OnWritten(Peer& peer) {
  if (peer.Queued > 0) --peer.Queued;
}

bool IsSilent(const Peer& peer, const Limits& limits, std::uint32_t nowMs) {
  return nowMs - peer.HeardMs >= limits.SilenceMs;
}

}  // namespace bg::web
