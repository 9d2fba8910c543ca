// Turns what the server sends into recordings, one per match. Pure: the shell
// hands in every datagram sent to all players and every StatusReply as the
// core sends them, then ends each handled datagram with the clock reading;
// finished bytes leave through a RecordingStore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "protocol/recording.h"
#include "server/state.h"

namespace bg {

// Where a recording's bytes go: the shell's files, or a test's memory.
class RecordingStore {
 public:
  virtual ~RecordingStore() = default;
  // The date for a new match's header: seconds since 1970.
  virtual std::int64_t Date() = 0;
  // Starts the file of a new match with its header.
  virtual void Begin(const std::vector<std::uint8_t>& header) = 0;
  // Raw entries (see AppendRawShared), for the store to encode and write.
  virtual void Append(const std::uint8_t* raw, std::size_t len) = 0;
  // Writes the header again, now with the result, and closes the file.
  virtual void Finish(const std::vector<std::uint8_t>& header) = 0;
};

class MatchRecorder {
 public:
  MatchRecorder(RecordingStore& store, std::uint32_t matchTime, std::string theme);

  // While the core handles a datagram that arrived at clock reading `now`.
  // One StatusReply a tick is kept; the others cost a comparison.
  void Shared(const std::uint8_t* data, std::size_t len);
  void Status(const std::uint8_t* reply, std::uint32_t now) {  // StatusReplySize bytes
    if (now - lastStatus_ >= StatusInterval) KeepStatus(reply, now);
  }
  // After it: `names` holds each slot's name, nullptr for a free slot. A
  // handling that sent the match-start sync closes the match before and
  // opens the next; its datagrams are the new match's first.
  void EndTurn(std::uint32_t now, const char* const* names) {
    if (TurnPending()) FinishTurn(now, names);
  }
  // The same, naming the slots of a server's state.
  void EndTurn(std::uint32_t now, const ServerState& state) {
    if (TurnPending()) FinishTurn(now, state);
  }
  // Closes the match so far, as at shutdown.
  void Close();

  bool Open() const { return open_; }

 private:
  static constexpr std::uint32_t StatusInterval = 100;  // one StatusReply a tick
  static constexpr std::size_t MaxTurnDatagrams = 64;
  static constexpr std::size_t FlushBytes = 4096;
  static constexpr std::uint32_t FlushInterval = 1000;

  // Most handlings send nothing to all and leave nothing to hand on: one
  // flag tells.
  bool TurnPending() const { return pending_; }
  void KeepStatus(const std::uint8_t* reply, std::uint32_t now);
  void NoteScores(const std::uint8_t* reply);
  void FinishTurn(std::uint32_t now, const ServerState& state);
  void FinishTurn(std::uint32_t now, const char* const* names);
  void Flush(std::uint32_t now);

  RecordingStore& store_;
  RecordingHeader header_;
  bool open_ = false;
  std::uint32_t start_ = 0;
  std::uint32_t lastStatus_ = 0;
  std::uint32_t lastEntry_ = 0;
  std::uint32_t flushedAt_ = 0;
  // The datagrams of the handling in progress, at most MaxTurnDatagrams.
  std::uint8_t turn_[MaxTurnDatagrams][MaxDatagram] = {};
  std::uint8_t turnLength_[MaxTurnDatagrams] = {};
  std::size_t turnCount_ = 0;
  bool matchStarts_ = false;
  // Slots the open match's header names no one in; nullptr names do for a
  // handling when there are none and no match starts.
  int nameless_ = SlotCount;
  // Datagrams of this handling, a match start or a batch due to be handed
  // on (full, or FlushInterval old at a kept status) wait.
  bool pending_ = false;
  // Raw entries not yet handed on: a fixed buffer with room for a whole
  // handling past FlushBytes, so keeping one costs a copy and no allocation.
  static constexpr std::size_t RawRoom = FlushBytes + (MaxTurnDatagrams + 1) * RawEntryRoom;
  std::uint8_t raw_[RawRoom] = {};
  std::size_t rawSize_ = 0;
  // Where in raw_ the last StatusReply kept stands, for its scores.
  static constexpr std::size_t NoneKept = RawRoom;
  std::size_t lastKept_ = NoneKept;
};

}  // namespace bg
