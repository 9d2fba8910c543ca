#include "server/match_recorder.h"

#include <cstring>

namespace bg {

namespace {

constexpr std::uint8_t HopFrameRaised = 36;  // the winner's hop, figure up
constexpr std::uint8_t FirstHiddenY = 235;

// Where slot i's records stand in a StatusReply, after the clock record:
// its score record (9, i, score), then its figure (6, i, x, y, frame).
constexpr std::size_t SlotAt(int i) { return 4 + 8 * static_cast<std::size_t>(i); }
constexpr std::size_t ScoreByte = 2, YByte = 6, FrameByte = 7;

}  // namespace

MatchRecorder::MatchRecorder(RecordingStore& store, std::uint32_t matchTime, std::string theme)
    : store_(store) {
  header_.MatchTime = matchTime;
  header_.Theme = std::move(theme);
}

void MatchRecorder::Shared(const std::uint8_t* data, std::size_t len) {
  if (len == 0 || len > MaxDatagram || turnCount_ == MaxTurnDatagrams) return;
  std::memcpy(turn_[turnCount_], data, len);
  turnLength_[turnCount_++] = static_cast<std::uint8_t>(len);
  pending_ = true;
  // The music cue goes out once per match, in the match-start sync.
  ReadRecords(data, len, [&](const std::uint8_t* r, std::size_t) {
    if (r[0] == RecMusic) matchStarts_ = true;
  });
}

// No StatusReply goes out in a handling that starts a match, so one that
// does belongs to the open match and comes before the handling's tick
// datagrams: it is written at once. It runs every tick, so the header's
// scores are read from the last one kept when a batch is handed on, and the
// batch's age is looked at here rather than after every handling: a batch
// without a status in it comes with datagrams to all, which end the
// handling's turn anyway.
void MatchRecorder::KeepStatus(const std::uint8_t* reply, std::uint32_t now) {
  lastStatus_ = now;  // while no match is open, the next look is a tick away
  if (!open_) return;
  const std::uint32_t at = now - start_;
  lastEntry_ = at;
  // The size in a local: the copy would make the compiler read it again.
  if (const std::size_t size = rawSize_; size + RawEntryRoom <= RawRoom) {
    lastKept_ = size + RawStatusAt;
    rawSize_ = size + PutRawStatus(raw_ + size, at, reply);
    if (rawSize_ >= FlushBytes || now - flushedAt_ >= FlushInterval) pending_ = true;
  } else {
    NoteScores(reply);
  }
  // Nearly every status shows nobody in the winner's hop: five comparisons.
  static_assert(SlotCount == 5);
  const auto raised = [reply](int i) { return reply[SlotAt(i) + FrameByte] == HopFrameRaised; };
  if (!raised(0) && !raised(1) && !raised(2) && !raised(3) && !raised(4)) return;
  for (int i = 0; i < SlotCount; ++i) {
    const std::uint8_t* slot = reply + SlotAt(i);
    if (slot[FrameByte] == HopFrameRaised && slot[YByte] < FirstHiddenY)
      header_.Winner = static_cast<std::uint8_t>(i);
  }
}

void MatchRecorder::NoteScores(const std::uint8_t* reply) {
  for (int i = 0; i < SlotCount; ++i)
    header_.Scores[i] = static_cast<std::int8_t>(reply[SlotAt(i) + ScoreByte]);
}

void MatchRecorder::FinishTurn(std::uint32_t now, const ServerState& state) {
  // Names are read at a match start, and while the header lacks some.
  if (!matchStarts_ && nameless_ == 0) {
    FinishTurn(now, nullptr);
    return;
  }
  const char* names[SlotCount] = {};
  for (int i = 0; i < SlotCount; ++i)
    if (state.Connected(i)) names[i] = state.Slots[i].Name;
  FinishTurn(now, names);
}

void MatchRecorder::FinishTurn(std::uint32_t now, const char* const* names) {
  if (matchStarts_) {
    Close();
    open_ = true;
    start_ = now;
    lastStatus_ = now - StatusInterval;
    lastEntry_ = 0;
    const std::uint32_t matchTime = header_.MatchTime;
    std::string theme = std::move(header_.Theme);
    header_ = RecordingHeader{};
    header_.MatchTime = matchTime;
    header_.Theme = std::move(theme);
    header_.Date = store_.Date();
    store_.Begin(EncodeRecordingHeader(header_));
    rawSize_ = 0;
    flushedAt_ = now;
    nameless_ = 0;
    for (int i = 0; i < SlotCount; ++i) {
      if (names[i]) header_.Names[i] = names[i];
      nameless_ += header_.Names[i].empty();
    }
  }
  matchStarts_ = false;
  if (open_) {
    const std::uint32_t at = now - start_;
    for (std::size_t i = 0; i < turnCount_; ++i) {
      if (rawSize_ + RawEntryRoom > RawRoom) break;
      rawSize_ += PutRawShared(raw_ + rawSize_, at, turn_[i], turnLength_[i]);
      lastEntry_ = at;
    }
    // Handed on in batches, so the store's hand-over costs little per
    // datagram; a crash loses at most the last FlushInterval.
    if (rawSize_ >= FlushBytes || now - flushedAt_ >= FlushInterval) {
      for (int i = 0; i < SlotCount && nameless_ > 0; ++i)
        if (names[i] && header_.Names[i].empty()) {
          header_.Names[i] = names[i];
          nameless_ -= !header_.Names[i].empty();
        }
      Flush(now);
    }
  }
  turnCount_ = 0;
  pending_ = false;
}

void MatchRecorder::Flush(std::uint32_t now) {
  flushedAt_ = now;
  if (lastKept_ != NoneKept) NoteScores(raw_ + lastKept_);
  lastKept_ = NoneKept;
  if (rawSize_ == 0) return;
  store_.Append(raw_, rawSize_);
  rawSize_ = 0;
}

void MatchRecorder::Close() {
  if (!open_) return;
  Flush(flushedAt_);
  open_ = false;
  header_.Length = lastEntry_;
  store_.Finish(EncodeRecordingHeader(header_));
}

}  // namespace bg
