// The round-trip time and loss of the line to the server, read from traffic
// that flows anyway: every InputDatagram (and the JoinRequest) is answered
// with one StatusReply, so the meter pairs the client's own sends with the
// StatusReplies that come back. Nothing is sent for it. Times are
// millisecond readings in; the figure comes out; no clock, socket or thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace bg {

// A send with no reply after this long is lost.
inline constexpr std::uint32_t PingGiveUpMs = 2000;
// The last this many sends whose fate is known make the loss figure (ten
// seconds of input), and the last RoundTripSamples answers the time.
inline constexpr int LossWindow = 100;
inline constexpr int RoundTripSamples = 9;
// Below this many known fates one loss would read as several percent.
inline constexpr int LossMinimumFates = 20;
// A line is bad above these; the figure then shows itself.
inline constexpr int BadRoundTripMs = 150;
inline constexpr int BadLossPercent = 2;

struct PingFigure {
  bool RoundTripKnown = false;
  int RoundTripMs = 0;
  bool LossKnown = false;
  int LossPercent = 0;
  bool Silent = false;  // sends have gone unanswered for PingGiveUpMs
  bool operator==(const PingFigure&) const = default;
};

class PingMeter {
 public:
  // One of the client's answered kinds of datagram left at `now`.
  void NoteSend(std::uint32_t now);
  // A StatusReply arrived at `now`.
  void NoteReply(std::uint32_t now);
  PingFigure Figure(std::uint32_t now);

 private:
  // Replies carry no number, so a reply is paired with the waiting send
  // whose round trip lies nearest to the recent ones (the oldest while none
  // is known): a lost send then stays unpaired instead of shifting every
  // later pair by one input period. The pairing is anchored by the join,
  // the first exchange, and follows the line as it drifts; a jump of more
  // than half an input period at once reads as a shorter time and losses.
  void GiveUpOlderThan(std::uint32_t now);
  void NoteFate(bool lost, int roundTripMs);
  int RecentRoundTrip() const;

  static constexpr int MaxWaiting = 64;  // far more than PingGiveUpMs holds
  std::uint32_t waiting_[MaxWaiting] = {};
  int waitingCount_ = 0;
  bool lost_[LossWindow] = {};
  int fates_ = 0;  // known fates so far, the window's fill
  int nextFate_ = 0;
  int lostInWindow_ = 0;
  int samples_[RoundTripSamples] = {};
  int sampleCount_ = 0;
  int nextSample_ = 0;
  bool sentSinceReply_ = false;
  std::uint32_t firstSendSinceReply_ = 0;
};

// The meter as the client's threads share it: the input sender notes its
// sends, the receive-and-render thread the replies and reads the figure.
class SharedPingMeter {
 public:
  void NoteSend(std::uint32_t now) {
    std::lock_guard<std::mutex> hold(mutex_);
    meter_.NoteSend(now);
  }
  void NoteReply(std::uint32_t now) {
    std::lock_guard<std::mutex> hold(mutex_);
    meter_.NoteReply(now);
  }
  PingFigure Figure(std::uint32_t now) {
    std::lock_guard<std::mutex> hold(mutex_);
    return meter_.Figure(now);
  }

 private:
  std::mutex mutex_;
  PingMeter meter_;
};

// The whole measurement as one function: the sends and the replies (each in
// the order they happened) folded into a meter in time order, a send before
// a reply of the same millisecond; then the figure at `now`.
PingFigure MeasurePing(std::span<const std::uint32_t> sends, std::span<const std::uint32_t> replies,
                       std::uint32_t now);

// Whether the corner figure shows: on a bad or silent line, or always when
// the player asked for it and there is something to show.
bool PingShown(const PingFigure& figure, bool always);
// "ping 180 ms  lost 5%", "ping 40 ms", "no answer from the server".
std::string FormatPing(const PingFigure& figure);

// A StatusReply is the one datagram of 45 bytes that opens with the clock
// record (9, 5) and ends with RecEnd.
bool IsStatusReply(const std::uint8_t* data, std::size_t len);

}  // namespace bg
