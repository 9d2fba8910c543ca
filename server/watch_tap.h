// The recorder's and the spectators' share of what the server core sends:
// the sink hands on each datagram sent to all players and each StatusReply,
// and the receive loop ends each handled datagram here. Either may be
// absent (the host asked for only one of the two). It runs for every
// datagram a player sends, so it is a few inline checks; the copies are
// made by the recorder and the watchers only when they keep one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/watchers.h"
#include "server/match_recorder.h"
#include "server/state.h"

namespace bg {

struct WatchTap {
  MatchRecorder* Recorder = nullptr;
  Watchers* Spectators = nullptr;
  std::uint32_t Now = 0;  // the reading of the datagram being handled

  void SentToAll(const std::uint8_t* data, std::size_t len) {
    if (Recorder) Recorder->Shared(data, len);
    if (Spectators) Spectators->Shared(data, len);
  }
  // The recorder last: its rare keeping is then the only call, and the
  // common path saves no registers.
  void SentStatus(const std::uint8_t* reply) {
    if (Spectators) Spectators->Status(reply, Now);
    if (Recorder) Recorder->Status(reply, Now);
  }
  // After the core handled the datagram, with its state.
  void EndTurn(const ServerState& state) {
    if (Recorder) Recorder->EndTurn(Now, state);
  }
};

}  // namespace bg
