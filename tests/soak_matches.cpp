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
  int players;
  std::int8_t startSpeed;
  std::uint32_t matchTime;  // short, so matches end by the clock as well as by deaths
  int rejoinEvery;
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
    options.players = s.players;
    options.settings.StartSpeed = s.startSpeed;
    options.settings.MatchTime = s.matchTime;
    options.settings.Eternal = true;
    options.stepMs = 100 / s.players;
    options.rejoinEvery = s.rejoinEvery;
    options.seed = seed++;
    SimGame game(options);
    ASSERT_TRUE(game.JoinAll());
    // Generous bound on datagrams: a match lasts at most its time plus the hop.
    game.PlayMatches(
        perSetup, static_cast<std::uint64_t>(perSetup + 1) * (s.matchTime / 100 + 200) * s.players);
    ASSERT_EQ(game.Violation(), "") << "players " << s.players << ", speed " << int(s.startSpeed);
    const SimTotals& t = game.Totals();
    EXPECT_GE(t.matches, perSetup);
    EXPECT_LE(t.longestOut, MaxDatagram);
    EXPECT_LE(t.peakBombs, BombList::Capacity);
    matches += t.matches;
    sum.datagramsIn += t.datagramsIn;
    sum.datagramsOut += t.datagramsOut;
    sum.pickups += t.pickups;
    sum.peakFlames = std::max(sum.peakFlames, t.peakFlames);
    sum.peakBombs = std::max(sum.peakBombs, t.peakBombs);
    for (int i = 0; i < SlotCount; ++i) {
      sum.deaths[0] += t.deaths[i];
      sum.wins[0] += t.wins[i];
      sum.ownExplosions[0] += t.ownExplosions[i];
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "soak: %u matches in %.1f s, %.0f matches per second; %llu datagrams in, %llu out; "
      "%u deaths, %u wins, %u bombs went off, %u extra-bomb items taken; at most %d bombs "
      "and %d flame records live\n",
      matches, seconds, matches / seconds, static_cast<unsigned long long>(sum.datagramsIn),
      static_cast<unsigned long long>(sum.datagramsOut), sum.deaths[0], sum.wins[0],
      sum.ownExplosions[0], sum.pickups, sum.peakBombs, sum.peakFlames);
  EXPECT_GE(matches, total);
}

namespace {

struct QuietSink final : ServerSink {
  void SendTo(const Endpoint&, const std::uint8_t*, std::size_t len) override {
    longest = std::max(longest, len);
  }
  void Console(const std::string&) override {}
  std::size_t longest = 0;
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
  EXPECT_LE(sink.longest, MaxDatagram);
}
