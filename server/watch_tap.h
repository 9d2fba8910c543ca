// The recorder's and the spectators' share of what the server core sends:
// the sink hands on each datagram sent to all players and each StatusReply,
// and the receive loop ends each handled datagram here. It runs for every
// datagram a player sends, so it is a few inline checks; the copies are
// made by the recorder and the watchers only when they keep one. Which of
// the two the host asked for is the type's, so no handling tests it, and
// the tap holds both itself, so no check goes through a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "protocol/watchers.h"
#include "server/match_recorder.h"
#include "server/state.h"

namespace bg {

template <bool Record, bool Watch>
struct WatchTap {
  static_assert(Record || Watch, "a tap with nothing to feed");
  static constexpr bool Recording = Record;
  static constexpr bool Watching = Watch;
  struct Absent {};

  // The shell emplaces the one(s) the type names before the first datagram.
  [[no_unique_address]] std::conditional_t<Record, std::optional<MatchRecorder>, Absent> Recorder;
  [[no_unique_address]] std::conditional_t<Watch, std::optional<Watchers>, Absent> Spectators;
  std::uint32_t Now = 0;  // the reading of the datagram being handled

  void SentToAll(const std::uint8_t* data, std::size_t len) {
    if constexpr (Record) Recorder->Shared(data, len);
    if constexpr (Watch) Spectators->Shared(data, len);
  }
  // The recorder last: its rare keeping is then the only call, and the
  // common path saves no registers. Now is read once: the calls could
  // change it, as far as the compiler knows.
  void SentStatus(const std::uint8_t* reply) {
    const std::uint32_t now = Now;
    if constexpr (Watch) Spectators->Status(reply, now);
    if constexpr (Record) Recorder->Status(reply, now);
  }
  // After the core handled the datagram, with its state.
  void EndTurn(const ServerState& state) {
    if constexpr (Record) Recorder->EndTurn(Now, state);
  }
};

}  // namespace bg
