// The ping figure: round trip and loss from the times of the client's own
// sends and of the StatusReplies, as tables of lines good and bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/ping.h"
#include "protocol/protocol.h"

namespace bg {
namespace {

// A line as the meter sees it: a send every period ms from `start`, each
// answered after roundTrip ms (plus the send's own jitter), but for the
// lost ones.
struct Line {
  int Sends = 60;
  int RoundTrip = 40;
  std::set<int> Lost;             // sends (by number) with no answer
  std::vector<int> Jitter = {0};  // added to send k's round trip: Jitter[k % size]
  int SilentAfter = 1 << 30;      // sends from this one on get no answer
  std::uint32_t Start = 1000;
  int Period = 100;
};

struct Times {
  std::vector<std::uint32_t> Sends, Replies;
  std::uint32_t End = 0;
};

Line L(int sends, int roundTrip, std::set<int> lost = {}, std::vector<int> jitter = {0},
       int silentAfter = 1 << 30, std::uint32_t start = 1000) {
  Line line;
  line.Sends = sends;
  line.RoundTrip = roundTrip;
  line.Lost = std::move(lost);
  line.Jitter = std::move(jitter);
  line.SilentAfter = silentAfter;
  line.Start = start;
  return line;
}

Times Play(const Line& line) {
  Times t;
  for (int k = 0; k < line.Sends; ++k) {
    const std::uint32_t sent = line.Start + static_cast<std::uint32_t>(k * line.Period);
    t.Sends.push_back(sent);
    if (line.Lost.count(k) || k >= line.SilentAfter) continue;
    const int jitter = line.Jitter[static_cast<std::size_t>(k) % line.Jitter.size()];
    t.Replies.push_back(sent + static_cast<std::uint32_t>(line.RoundTrip + jitter));
  }
  // A reordered line: answers cross. (Ordered from the start, as the clock may wrap.)
  std::sort(t.Replies.begin(), t.Replies.end(),
            [&](std::uint32_t a, std::uint32_t b) { return a - line.Start < b - line.Start; });
  t.End = t.Sends.back() + static_cast<std::uint32_t>(line.Period);
  return t;
}

std::set<int> EveryNth(int n, int count) {
  std::set<int> lost;
  for (int k = n / 2; k < count; k += n) lost.insert(k);
  return lost;
}

struct Case {
  const char* Name;
  Line Given;
  PingFigure Expected;
  bool ShownWhenBad;  // with the player's "always" off
};

TEST(PingFigure, MeasuresRoundTripAndLossOfTheLine) {
  const Case cases[] = {
      {"good LAN", L(60, 2), {true, 2, true, 0, false}, false},
      {"same millisecond on loopback", L(60, 0), {true, 0, true, 0, false}, false},
      {"far but clean", L(60, 90), {true, 90, true, 0, false}, false},
      {"slower than the input period", L(60, 230), {true, 230, true, 0, false}, true},
      // A send pairing with the next send's answer would read 100 ms more
      // for every later reply; the meter keeps the line's own time.
      {"5% lost on a slow line", L(200, 230, EveryNth(20, 200)), {true, 230, true, 5, false}, true},
      {"5% lost on a fast line", L(200, 30, EveryNth(20, 200)), {true, 30, true, 5, false}, true},
      {"2% lost is not yet bad", L(200, 30, EveryNth(50, 200)), {true, 30, true, 2, false}, false},
      {"three lost in a row", L(120, 180, {40, 41, 42}), {true, 180, true, 3, false}, true},
      // Every fourth answer is held back past the next one (130 ms late):
      // the answers cross, none is lost and the usual time stands.
      {"reordered answers", L(120, 60, {}, {0, 0, 0, 130}), {true, 60, true, 0, false}, false},
      {"jitter", L(120, 80, {}, {0, 25, -20, 10, -5}), {true, 80, true, 0, false}, false},
      {"silent server from the start", L(40, 40, {}, {0}, 0), {false, 0, true, 100, true}, true},
      {"server gone silent", L(100, 40, {}, {0}, 60), {true, 40, true, 26, true}, true},
      {"too few sends for a loss figure", L(12, 40), {true, 40, false, 0, false}, false},
      {"millisecond clock wraps",
       L(60, 170, {20}, {0}, 1 << 30, 0xFFFFF000u),
       {true, 170, true, 2, false},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Times t = Play(c.Given);
    const PingFigure figure = MeasurePing(t.Sends, t.Replies, t.End);
    EXPECT_EQ(figure.RoundTripKnown, c.Expected.RoundTripKnown);
    if (c.Expected.RoundTripKnown) {
      EXPECT_EQ(figure.RoundTripMs, c.Expected.RoundTripMs);
    }
    EXPECT_EQ(figure.LossKnown, c.Expected.LossKnown);
    if (c.Expected.LossKnown) {
      EXPECT_EQ(figure.LossPercent, c.Expected.LossPercent);
    }
    EXPECT_EQ(figure.Silent, c.Expected.Silent);
    EXPECT_EQ(PingShown(figure, false), c.ShownWhenBad);
    EXPECT_EQ(PingShown(figure, true), c.ShownWhenBad || figure.RoundTripKnown);
  }
}

TEST(PingFigure, FollowsALineThatSlowsDown) {
  // 40 ms for ten seconds, then 20 ms slower every second up to 200 ms:
  // each step is well within half an input period, so the pairing follows.
  PingMeter meter;
  std::uint32_t now = 5000;
  int roundTrip = 40;
  std::vector<std::uint32_t> due;
  for (int k = 0; k < 300; ++k, now += 100) {
    if (k >= 100 && k % 10 == 0 && roundTrip < 200) roundTrip += 20;
    meter.NoteSend(now);
    due.push_back(now + static_cast<std::uint32_t>(roundTrip));
    // Answers that fall due before the next send arrive first.
    std::sort(due.begin(), due.end());
    while (!due.empty() && due.front() < now + 100) {
      meter.NoteReply(due.front());
      due.erase(due.begin());
    }
  }
  const PingFigure figure = meter.Figure(now);
  EXPECT_EQ(figure.RoundTripMs, 200);
  EXPECT_EQ(figure.LossPercent, 0);
  EXPECT_TRUE(PingShown(figure, false));
}

TEST(PingFigure, NothingToShowBeforeTheFirstAnswer) {
  PingMeter meter;
  meter.NoteSend(100);
  const PingFigure figure = meter.Figure(200);
  EXPECT_EQ(figure, PingFigure{});
  EXPECT_FALSE(PingShown(figure, true));
  // A reply that no send waits for is nobody's answer.
  PingMeter stray;
  stray.NoteReply(50);
  EXPECT_EQ(stray.Figure(60), PingFigure{});
}

TEST(PingFigure, Wording) {
  EXPECT_EQ(FormatPing({true, 180, true, 5, false}), "ping 180 ms  lost 5%");
  EXPECT_EQ(FormatPing({true, 40, true, 0, false}), "ping 40 ms");
  EXPECT_EQ(FormatPing({true, 40, false, 0, false}), "ping 40 ms");
  EXPECT_EQ(FormatPing({true, 40, true, 60, true}), "no answer from the server");
}

TEST(PingFigure, KnowsAStatusReplyFromOtherDatagrams) {
  std::uint8_t reply[MaxDatagram] = {};
  StatusView view;
  ASSERT_EQ(BuildStatusReply(reply, view), StatusReplySize);
  EXPECT_TRUE(IsStatusReply(reply, StatusReplySize));
  EXPECT_FALSE(IsStatusReply(reply, StatusReplySize - 1));
  const std::uint8_t tick[] = {RecTile, 1, 1, 12, RecEnd};
  EXPECT_FALSE(IsStatusReply(tick, sizeof tick));
  std::uint8_t other[MaxDatagram] = {};
  std::copy(reply, reply + StatusReplySize, other);
  other[0] = RecText;
  EXPECT_FALSE(IsStatusReply(other, StatusReplySize));
}

}  // namespace
}  // namespace bg
