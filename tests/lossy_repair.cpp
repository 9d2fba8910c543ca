// The repair stream on a lossy line: the real server, two bots playing
// straight to it, and two idle players reading the arena from the RecTile
// records they receive, one straight to the server and one through our relay
// (drop only). Four times a second the relayed view is compared with the
// straight one, and the longest time any cell stayed wrong is kept.
// BG_REPAIR_REPORT=1 prints the figures for 2% and 5% drop, with and without
// -repair and with reordering, over a minute each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bot/swarm.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "tests/bot_harness.h"
#include "tools/relay/relay.h"

using namespace bg;
using namespace bg::testing;

namespace {

using Clock = std::chrono::steady_clock;

// An idle player that keeps the arena as its RecTile records paint it.
class Viewer {
 public:
  Viewer(std::uint16_t port, const char* name) : server_(Loopback(port)) {
    std::uint8_t out[MaxDatagram];
    Send(out, BuildJoinRequest(out, name));
    std::fill(std::begin(View), std::end(View), 0);
  }
  ~Viewer() {
    std::uint8_t out[MaxDatagram];
    Send(out, BuildInputDatagram(out, CmdQuit, slot_));
  }
  void Idle() {
    std::uint8_t out[MaxDatagram];
    if (slot_ < SlotCount) Send(out, BuildInputDatagram(out, CmdIdle, slot_));
  }
  // Reads whatever has arrived; with `lost`, throws it away unread.
  void Drain(bool lost = false) {
    while (auto d = peer_.Receive(0)) {
      const std::uint8_t* in = d->data();
      const std::size_t n = d->size();
      if (n == 0) return;
      if (lost) continue;
      if (n == 2 && in[0] == CmdQuit) {
        slot_ = in[1];
        continue;
      }
      ReadRecords(in, n, [&](const std::uint8_t* r, std::size_t) {
        if (r[0] == RecTile && r[1] < ArenaColumns && r[2] < ArenaRows)
          View[r[1] * ArenaRows + r[2]] = r[3];
      });
    }
  }

  std::uint8_t View[ArenaCells];

 private:
  void Send(const std::uint8_t* data, std::size_t len) { peer_.Send(server_, data, len); }

  UdpPeer peer_;
  Endpoint server_;
  std::uint8_t slot_ = SlotRefused;
};

struct Drift {
  double LongestWrongS = 0;  // the longest one cell stayed wrong
  int Samples = 0;
  int WrongSamples = 0;
  int WorstAtOnce = 0;
  double WholeAfterBurstS = -1;  // from the end of a burst to the first whole view
};

// Plays for `ms` at `drop`% (and `reorder`%), then, when burstMs > 0, the
// relayed player loses everything sent to it for burstMs (its commands still
// arrive, so the server keeps it) and the test measures how long its view
// takes to be whole again.
Drift Measure(bool repair, int drop, int reorder, int ms, int burstMs) {
  Drift d;
  ChildProcess server;
  std::vector<std::string> args = {"-eternal", "-t", "600", "-s", "5"};
  if (repair) args.push_back("-repair");
  const std::uint16_t port = StartServer(server, args);
  EXPECT_NE(port, 0) << server.Output();
  if (port == 0) return d;
  relay::LossyRelay relay;
  std::string error;
  EXPECT_TRUE(relay.Start(Loopback(port), 0, 4242, error)) << error;

  bot::Swarm swarm;
  swarm.SetServer(Loopback(port));
  for (int i = 1; i <= 2; ++i)
    EXPECT_TRUE(swarm.AddBot("bot" + std::to_string(i), Loopback(0), 50 + i, error));
  EXPECT_EQ(swarm.Join(2000, 1), 2);

  std::atomic<bool> stop{false};
  std::thread players([&] {
    Viewer straight(port, "straight");
    Viewer relayed(relay.Port(), "relayed");
    std::uint32_t wrongSinceMs[ArenaCells] = {};
    bool wrong[ArenaCells] = {};
    const auto start = Clock::now();
    auto nextSample = start + std::chrono::milliseconds(1000);  // the arena arrives first
    bool burst = false, burstOver = false;
    Clock::time_point burstEnd;
    relay.SetLoss(drop, reorder);
    while (!stop) {
      straight.Idle();
      relayed.Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      straight.Drain();
      relayed.Drain(burst && !burstOver);
      const auto now = Clock::now();
      const auto sinceStart =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      if (burstMs > 0 && !burst && sinceStart >= ms) {
        burst = true;
        burstEnd = now + std::chrono::milliseconds(burstMs);
      }
      if (burst && !burstOver && now >= burstEnd) {
        burstOver = true;
      }
      if (now < nextSample) continue;
      nextSample += std::chrono::milliseconds(250);
      const auto t = static_cast<std::uint32_t>(sinceStart);
      int wrongNow = 0;
      for (int c = 0; c < ArenaCells; ++c) {
        const bool differs = straight.View[c] != relayed.View[c];
        if (differs && !wrong[c]) wrongSinceMs[c] = t;
        wrong[c] = differs;
        wrongNow += differs;
        // A sample's tiles may be a tick apart between the two; a cell
        // counts as wrong from the first sample that saw it so.
        if (differs && (!burst || burstOver))
          d.LongestWrongS = std::max(d.LongestWrongS, (t - wrongSinceMs[c]) / 1000.0);
      }
      if (!burst) {
        ++d.Samples;
        d.WrongSamples += wrongNow > 0;
        d.WorstAtOnce = std::max(d.WorstAtOnce, wrongNow);
      }
      if (burstOver && wrongNow == 0 && d.WholeAfterBurstS < 0)
        d.WholeAfterBurstS = std::chrono::duration<double>(now - burstEnd).count();
      if (burstOver &&
          (d.WholeAfterBurstS >= 0 || now - burstEnd > std::chrono::milliseconds(5000)))
        break;
    }
    stop = true;  // ends the bots' run too
  });
  swarm.Run(stop, static_cast<std::uint32_t>(ms + (burstMs > 0 ? burstMs + 5000 : 0)));
  stop = true;
  players.join();
  swarm.Quit();
  return d;
}

std::string Text(const Drift& d) {
  char line[200];
  std::snprintf(line, sizeof line,
                "%d of %d samples with a wrong cell, worst %d at once, longest %.2f s",
                d.WrongSamples, d.Samples, d.WorstAtOnce, d.LongestWrongS);
  return line;
}

}  // namespace

// 5% drop: with -repair no cell stays wrong for more than 4 s; without it the
// drift shows, so the stream is what heals.
TEST(LossyRepair, ViewsHealWithRepairAndDriftWithout) {
  const Drift with = Measure(true, 5, 0, 15000, 0);
  const Drift without = Measure(false, 5, 0, 15000, 0);
  std::printf("with -repair: %s\nwithout: %s\n", Text(with).c_str(), Text(without).c_str());
  EXPECT_GT(with.Samples, 50);
  EXPECT_LE(with.LongestWrongS, 4.0);
  EXPECT_GT(without.LongestWrongS, 4.0);
}

// A player who receives nothing for 3 s during play has a whole view again
// within 2.5 s of the line coming back.
TEST(LossyRepair, WholeAgainSoonAfterABurstOfLoss) {
  const Drift d = Measure(true, 0, 0, 4000, 3000);
  std::printf("after the burst: whole in %.2f s\n", d.WholeAfterBurstS);
  EXPECT_GE(d.WholeAfterBurstS, 0.0) << "the view never became whole";
  EXPECT_LE(d.WholeAfterBurstS, 2.5);
}

// The figures for the report, by hand: BG_REPAIR_REPORT=1.
TEST(LossyRepair, Report) {
  if (!std::getenv("BG_REPAIR_REPORT")) GTEST_SKIP() << "set BG_REPAIR_REPORT=1 for the figures";
  for (int reorder : {0, 10})
    for (int drop : {2, 5})
      for (bool repair : {false, true})
        std::printf("drop %d%% reorder %d%% %s: %s\n", drop, reorder, repair ? "-repair" : "plain",
                    Text(Measure(repair, drop, reorder, 60000, 0)).c_str());
}
