#include "server/match_recorder.h"

#include <cstring>

namespace bg {

namespace {

constexpr std::uint8_t HopFrameRaised = 36;  // the winner's hop, figure up
constexpr std::uint8_t FirstHiddenY = 235;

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
  // The music cue goes out once per match, in the match-start sync.
  ReadRecords(data, len, [&](const std::uint8_t* r, std::size_t) {
    if (r[0] == RecMusic) matchStarts_ = true;
  });
}

// No StatusReply goes out in a handling that starts a match, so one that
// does belongs to the open match and comes before the handling's tick
// datagrams: it is written at once.
void MatchRecorder::KeepStatus(const std::uint8_t* reply, std::uint32_t now) {
  lastStatus_ = now;
  const std::uint32_t at = now - start_;
  if (rawSize_ + RawEntryRoom <= RawRoom) rawSize_ += PutRawStatus(raw_ + rawSize_, at, reply);
  lastEntry_ = at;
  for (int i = 0; i < SlotCount; ++i) {
    const std::uint8_t* slot = reply + 4 + 8 * i;
    header_.Scores[i] = static_cast<std::int8_t>(slot[2]);
    if (slot[7] == HopFrameRaised && slot[6] < FirstHiddenY)
      header_.Winner = static_cast<std::uint8_t>(i);
  }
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
    for (int i = 0; i < SlotCount; ++i)
      if (names[i]) header_.Names[i] = names[i];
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
      for (int i = 0; i < SlotCount; ++i)
        if (names[i] && header_.Names[i].empty()) header_.Names[i] = names[i];
      Flush(now);
    }
  }
  turnCount_ = 0;
}

void MatchRecorder::Flush(std::uint32_t now) {
  flushedAt_ = now;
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
