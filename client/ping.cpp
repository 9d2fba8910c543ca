/*
 * Pairs the client's own send times with the StatusReply arrival times to measure the line to the
 * server. PingMeter keeps the unanswered sends in waiting_, oldest first; NoteReply pairs a reply
 * with one of them, and GiveUpOlderThan drops those that waited too long. Each outcome goes to
 * NoteFate, which feeds a ring of recent fates for the loss percent and a ring of round-trip
 * samples whose median is the time. Every public call first gives up stale sends, so the figure is
 * current at `now`.
 */
#include "client/ping.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/protocol.h"

namespace bg {
namespace {

// Millisecond readings wrap after 49 days; differences stay right.
std::int32_t Since(std::uint32_t now, std::uint32_t then) {
  // Unsigned subtraction wraps, so now 5 and then 0xFFFFFFFE give 7; a `then` later than `now`
  // comes out negative.
  return static_cast<std::int32_t>(now - then);
}

}  // namespace

void PingMeter::NoteSend(std::uint32_t now) {
  GiveUpOlderThan(now);
  // A full queue drops its oldest send, counted as lost, to make room.
  if (waitingCount_ == MaxWaiting) {
    std::copy(waiting_ + 1, waiting_ + MaxWaiting, waiting_);
    --waitingCount_;
    NoteFate(true, 0);
  }
  waiting_[waitingCount_++] = now;
  // Only the first unanswered send starts the silence clock that Figure compares with
  // PingGiveUpMs.
  if (!sentSinceReply_) firstSendSinceReply_ = now;
  sentSinceReply_ = true;
}

void PingMeter::NoteReply(std::uint32_t now) {
  GiveUpOlderThan(now);
  sentSinceReply_ = false;
  const bool paired = sampleCount_ > 0;
  const int recent = paired ? RecentRoundTrip() : 0;
  int chosen = -1;
  for (int i = 0; i < waitingCount_; ++i) {
    const std::int32_t roundTrip = Since(now, waiting_[i]);
    if (roundTrip < 0) break;  // sent after this reply came: not its answer
    if (chosen < 0) {
      chosen = i;
      if (!paired) break;  // nothing to go by yet: first come, first answered
    } else if (std::abs(roundTrip - recent) < std::abs(Since(now, waiting_[chosen]) - recent)) {
      chosen = i;
    }
  }
  if (chosen < 0) return;  // no send waits for it: a stray or repeated reply
  NoteFate(false, Since(now, waiting_[chosen]));
  std::copy(waiting_ + chosen + 1, waiting_ + waitingCount_, waiting_ + chosen);
  --waitingCount_;
}

PingFigure PingMeter::Figure(std::uint32_t now) {
  GiveUpOlderThan(now);
  PingFigure figure;
  figure.RoundTripKnown = sampleCount_ > 0;
  if (figure.RoundTripKnown) figure.RoundTripMs = RecentRoundTrip();
  figure.LossKnown = fates_ >= LossMinimumFates;
  // Rounds to the nearest percent: 3 lost of 40 fates gives (300 + 20) / 40 = 8.
  if (figure.LossKnown) figure.LossPercent = (lostInWindow_ * 100 + fates_ / 2) / fates_;
  figure.Silent = sentSinceReply_ &&
                  Since(now, firstSendSinceReply_) >= static_cast<std::int32_t>(PingGiveUpMs);
  return figure;
}

void PingMeter::GiveUpOlderThan(std::uint32_t now) {
  int kept = 0;
  for (int i = 0; i < waitingCount_; ++i) {
    if (Since(now, waiting_[i]) >= static_cast<std::int32_t>(PingGiveUpMs)) NoteFate(true, 0);
    else waiting_[kept++] = waiting_[i];
  }
  waitingCount_ = kept;
}

void PingMeter::NoteFate(bool lost, int roundTripMs) {
  // Once the ring is full, the fate about to be overwritten leaves the loss count first, so
  // lostInWindow_ always counts the losses in the ring.
  if (fates_ == LossWindow) lostInWindow_ -= lost_[nextFate_] ? 1 : 0;
  else ++fates_;
  lost_[nextFate_] = lost;
  lostInWindow_ += lost ? 1 : 0;
  nextFate_ = (nextFate_ + 1) % LossWindow;
  if (lost) return;
  samples_[nextSample_] = roundTripMs;
  nextSample_ = (nextSample_ + 1) % RoundTripSamples;
  sampleCount_ = std::min(sampleCount_ + 1, RoundTripSamples);
}

// The median: one late answer does not move it.
int PingMeter::RecentRoundTrip() const {
  // An insertion sort into a local copy; samples_ stays in ring order. Callers call this only when
  // sampleCount_ is above zero.
  int sorted[RoundTripSamples];
  for (int i = 0; i < sampleCount_; ++i) {
    int at = i;
    for (; at > 0 && sorted[at - 1] > samples_[i]; --at) sorted[at] = sorted[at - 1];
    sorted[at] = samples_[i];
  }
  // An even count takes the upper middle: four samples give index 2.
  return sorted[sampleCount_ / 2];
}

PingFigure MeasurePing(std::span<const std::uint32_t> sends, std::span<const std::uint32_t> replies,
                       std::uint32_t now) {
  PingMeter meter;
  std::size_t s = 0, r = 0;
  while (s < sends.size() || r < replies.size()) {
    // A send and a reply of the same millisecond take the send first, since Since is then 0.
    if (r == replies.size() || (s < sends.size() && Since(replies[r], sends[s]) >= 0))
      meter.NoteSend(sends[s++]);
    else meter.NoteReply(replies[r++]);
  }
  return meter.Figure(now);
}

bool PingShown(const PingFigure& figure, bool always) {
  if (figure.Silent) return true;
  const bool bad = (figure.RoundTripKnown && figure.RoundTripMs > BadRoundTripMs) ||
                   (figure.LossKnown && figure.LossPercent > BadLossPercent);
  return bad || (always && figure.RoundTripKnown);
}

std::string FormatPing(const PingFigure& figure) {
  if (figure.Silent) return "no answer from the server";
  std::string text = "ping " + std::to_string(figure.RoundTripMs) + " ms";
  if (figure.LossKnown && figure.LossPercent > 0)
    text += "  lost " + std::to_string(figure.LossPercent) + "%";
  return text;
}

bool IsStatusReply(const std::uint8_t* data, std::size_t len) {
  return len == StatusReplySize && data[0] == RecScore && data[1] == SlotClock &&
         data[StatusReplySize - 1] == RecEnd;
}

}  // namespace bg
