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

void MatchRecorder::Status(const std::uint8_t* reply) {
  std::memcpy(status_, reply, StatusReplySize);
  statusPending_ = true;
}

void MatchRecorder::EndTurn(std::uint32_t now, const char* const* names) {
  if (matchStarts_) {
    Close();
    open_ = true;
    start_ = now;
    lastStatus_ = now - StatusInterval;
    lastEntry_ = 0;
    encoder_ = RecordingEncoder{};
    const std::uint32_t matchTime = header_.MatchTime;
    std::string theme = std::move(header_.Theme);
    header_ = RecordingHeader{};
    header_.MatchTime = matchTime;
    header_.Theme = std::move(theme);
    header_.Date = store_.Begin();
    bytes_ = EncodeRecordingHeader(header_);
  }
  matchStarts_ = false;
  if (open_) {
    const std::uint32_t at = now - start_;
    if (statusPending_ && now - lastStatus_ >= StatusInterval) {
      lastStatus_ = now;
      statusPending_ = false;
      encoder_.Status(at, status_, bytes_);
      lastEntry_ = at;
      for (int i = 0; i < SlotCount; ++i) {
        const std::uint8_t* slot = status_ + 4 + 8 * i;
        header_.Scores[i] = static_cast<std::int8_t>(slot[2]);
        if (slot[7] == HopFrameRaised && slot[6] < FirstHiddenY)
          header_.Winner = static_cast<std::uint8_t>(i);
      }
    }
    for (std::size_t i = 0; i < turnCount_; ++i) {
      encoder_.Shared(at, turn_[i], turnLength_[i], bytes_);
      lastEntry_ = at;
    }
    for (int i = 0; i < SlotCount; ++i)
      if (names[i] && header_.Names[i].empty()) header_.Names[i] = names[i];
    if (!bytes_.empty()) {
      store_.Append(bytes_.data(), bytes_.size());
      bytes_.clear();
    }
  }
  turnCount_ = 0;
}

void MatchRecorder::Close() {
  if (!open_) return;
  open_ = false;
  header_.Length = lastEntry_;
  store_.Finish(EncodeRecordingHeader(header_));
}

}  // namespace bg
