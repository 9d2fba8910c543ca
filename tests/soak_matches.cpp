// Soak: thousands of matches of bot brains against the server core with a
// fake clock, the rules' invariants checked after every datagram. The
// number of matches comes from BG_SOAK_MATCHES (default 5000, 500 in a
// sanitizer build).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

unsigned SoakMatches() {
  if (const char* text = std::getenv("BG_SOAK_MATCHES")) {
    long n = std::strtol(text, nullptr, 10);
    if (n > 0) return static_cast<unsigned>(n);
  }
#ifdef BG_SANITIZED
  return 500;
#else
  return 5000;
#endif
}

struct GameSetup {
  int Players;
  std::int8_t StartSpeed;
  std::uint32_t MatchTime;  // short, so matches end by the clock as well as by deaths
  int RejoinEvery;
};

}  // namespace

TEST(Soak, ThousandsOfMatchesKeepEveryInvariant) {
  // A spread of games: crowded and sparse, slow and fast walkers, players
  // leaving and joining between matches (newcomer syncs, stale bombs).
  const GameSetup setups[] = {
      {5, 3, 12000, 0}, {5, 7, 20000, 3}, {3, 1, 8000, 0}, {2, 5, 15000, 2}, {4, 3, 6000, 5},
  };
  const unsigned total = SoakMatches();
  const unsigned perSetup = (total + std::size(setups) - 1) / std::size(setups);
  SimTotals sum;
  unsigned matches = 0;
  auto start = std::chrono::steady_clock::now();
  std::uint32_t seed = 1;
  for (const GameSetup& s : setups) {
    SimOptions options;
    options.Players = s.Players;
    options.Settings.StartSpeed = s.StartSpeed;
    options.Settings.MatchTime = s.MatchTime;
    options.Settings.Eternal = true;
    options.StepMs = 100 / s.Players;
    options.RejoinEvery = s.RejoinEvery;
    options.Seed = seed++;
    SimGame game(options);
    ASSERT_TRUE(game.JoinAll());
    // Generous bound on datagrams: a match lasts at most its time plus the hop.
    game.PlayMatches(
        perSetup, static_cast<std::uint64_t>(perSetup + 1) * (s.MatchTime / 100 + 200) * s.Players);
    ASSERT_EQ(game.Violation(), "") << "players " << s.Players << ", speed " << int(s.StartSpeed);
    const SimTotals& t = game.Totals();
    EXPECT_GE(t.Matches, perSetup);
    EXPECT_LE(t.LongestOut, MaxDatagram);
    EXPECT_LE(t.PeakBombs, BombList::Capacity);
    matches += t.Matches;
    sum.DatagramsIn += t.DatagramsIn;
    sum.DatagramsOut += t.DatagramsOut;
    sum.Pickups += t.Pickups;
    sum.PeakFlames = std::max(sum.PeakFlames, t.PeakFlames);
    sum.PeakBombs = std::max(sum.PeakBombs, t.PeakBombs);
    for (int i = 0; i < SlotCount; ++i) {
      sum.Deaths[0] += t.Deaths[i];
      sum.Wins[0] += t.Wins[i];
      sum.OwnExplosions[0] += t.OwnExplosions[i];
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "soak: %u matches in %.1f s, %.0f matches per second; %llu datagrams in, %llu out; "
      "%u deaths, %u wins, %u bombs went off, %u extra-bomb items taken; at most %d bombs "
      "and %d flame records live\n",
      matches, seconds, matches / seconds, static_cast<unsigned long long>(sum.DatagramsIn),
      static_cast<unsigned long long>(sum.DatagramsOut), sum.Deaths[0], sum.Wins[0],
      sum.OwnExplosions[0], sum.Pickups, sum.PeakBombs, sum.PeakFlames);
  EXPECT_GE(matches, total);
}

namespace {

struct QuietSink final : ServerSink {
  void SendTo(const Endpoint&, const std::uint8_t*, std::size_t len) override {
    Longest = std::max(Longest, len);
  }
  void Console(const std::string&) override {}
  std::size_t Longest = 0;
};

}  // namespace

// Found by the soak: a burning item's cell is passable, so a bomb can be
// dropped on it; when the burning ends, the cell must stay a bomb, or the
// bomb lives on in the list on a floor cell and goes off out of nowhere.
TEST(Soak, BombDroppedOnABurningItemStaysABombUntilItGoesOff) {
  QuietSink sink;
  StdRandom random;
  ServerSettings settings;
  settings.Eternal = true;
  ServerCore core(settings, sink, random);
  const Endpoint player = Loopback(40000);
  std::uint32_t now = 1000;
  std::uint8_t out[MaxDatagram];
  core.HandleDatagram(out, BuildJoinRequest(out, "p"), player, now);
  ASSERT_TRUE(core.State().Connected(0));
  core.HandleDatagram(out, BuildInputDatagram(out, CmdIdle, 0), player,
                      now += 100);  // starts the match
  // The figure stands at (1, 1); an item is burning there.
  ServerState burning = core.State();
  burning.Cell(1, 1) = CellBurning;
  ASSERT_TRUE(burning.Effects.Burns.Append({0, 1, 1}));
  core.Restore(burning);
  core.HandleDatagram(out, BuildInputDatagram(out, CmdIdle | BombBit, 0), player, now += 100);
  const ServerState& state = core.State();
  ASSERT_EQ(state.Cell(1, 1), CellBomb);
  ASSERT_EQ(state.Effects.Bombs.Count, 1);
  for (int tick = 0; tick < 45 && state.Effects.Bombs.Count == 1; ++tick) {
    core.HandleDatagram(out, BuildInputDatagram(out, CmdIdle, 0), player, now += 100);
    if (state.Effects.Bombs.Count == 1) {
      ASSERT_EQ(state.Cell(1, 1), CellBomb)
          << "tick " << tick << ": the live bomb's cell became " << int(state.Cell(1, 1));
    }
  }
  EXPECT_LE(sink.Longest, MaxDatagram);
}
