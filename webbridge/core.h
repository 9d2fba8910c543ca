// The bridge's decisions, apart from any socket: whether a browser may
// connect, what becomes of each piece of a WebSocket message, how fast one
// browser may send, when a silent one is let go and when one that does not
// read its replies is dropped. Bytes, lengths and a millisecond reading in;
// verdicts out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/protocol.h"

namespace bg::web {

struct Limits {
  std::size_t MaxConnections = 16;
  // A browser sends its held keys every 100 ms and now and then a chat line:
  // a burst of this many messages, refilled at this rate, leaves room for
  // that and for little else.
  std::uint32_t BurstMessages = 20;
  std::uint32_t MessagesPerSecond = 30;
  // Messages beyond the rate are dropped; this many dropped in a row end
  // the connection.
  std::uint32_t DroppedInARowToClose = 200;
  // A browser in a match sends every 100 ms; one quiet this long is gone.
  std::uint32_t SilenceMs = 15000;
  // Replies waiting for a browser that does not read; one more ends it.
  std::size_t MaxQueuedReplies = 64;
};

// The pieces of one WebSocket message gathered into a datagram of at most
// MaxDatagram bytes. Only binary messages are relayed.
class MessageAssembler {
 public:
  enum class Outcome {
    Pending,   // more pieces to come
    Complete,  // Message()/Length() hold a whole message
    TooLong,   // the message is longer than a datagram: close
    NotBinary  // a text message: close
  };
  // One piece as the WebSocket layer hands it over: whether it starts a
  // message, ends one, and whether the message is binary.
  Outcome Feed(const std::uint8_t* data, std::size_t len, bool first, bool final, bool binary);
  const std::uint8_t* Message() const { return Buffer; }
  std::size_t Length() const { return Used; }

 private:
  std::uint8_t Buffer[MaxDatagram] = {};
  std::size_t Used = 0;
  bool Started = false;
};

// One browser's standing: its rate bucket, when it was last heard and how
// many replies wait for it.
struct Peer {
  std::uint32_t Tokens = 0;
  std::uint32_t RefilledMs = 0;
  std::uint32_t HeardMs = 0;
  std::uint32_t DroppedInARow = 0;
  std::size_t Queued = 0;
};

// A new connection is admitted while fewer than the limit are open.
bool Admit(const Limits& limits, std::size_t open);
Peer NewPeer(const Limits& limits, std::uint32_t nowMs);

enum class Inbound { Relay, Drop, Close };
// A whole message from the browser: relayed while the bucket holds a token,
// dropped when it is empty, and the connection closed when the browser goes
// on sending into an empty bucket. Empty messages are dropped.
Inbound OnMessage(Peer& peer, const Limits& limits, std::size_t len, std::uint32_t nowMs);

enum class Outbound { Queue, Close };
// A reply from the server for this browser: queued, or the end of a browser
// that lets its replies pile up.
Outbound OnReply(Peer& peer, const Limits& limits);
// One queued reply was written to the browser.
void OnWritten(Peer& peer);

// Whether the browser has been quiet too long.
bool IsSilent(const Peer& peer, const Limits& limits, std::uint32_t nowMs);

}  // namespace bg::web
