// Two bot brains against each other on the server core, with a fake clock:
// the bot must win matches (not only by the other's mistakes), catch the
// other in its flames now and then, and survive most of its own bombs.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

TEST(BotPlay, TwoBotsWinMatchesAndSurviveTheirOwnBombs) {
  SimOptions options;
  options.Players = 2;
  options.StepMs = 50;  // two players: one datagram each per 100 ms
  options.Settings.MatchTime = 90000;
  options.Settings.Eternal = true;
  options.Seed = 11;
  options.CheckInvariants = false;  // the soak checks them; this is about the bot's play
  SimGame game(options);
  ASSERT_TRUE(game.JoinAll());
  constexpr unsigned Matches = 40;
  game.PlayMatches(Matches + 1, 4000000);
  ASSERT_EQ(game.Violation(), "");
  const SimTotals& t = game.Totals();
  ASSERT_GE(t.Matches, Matches);
  for (int p = 0; p < 2; ++p) {
    int slot = game.SlotOf(p);
    const auto& s = game.Brain(p).Stats();
    unsigned survived = t.OwnExplosions[slot] - std::min(t.OwnExplosions[slot], t.Suicides[slot]);
    std::printf(
        "bot %d: %u wins, %u kills, %u deaths (%u by its own bombs), %u own bombs went off "
        "while it lived, %u survived; it counted %u bombs, %u survived\n",
        p + 1, t.Wins[slot], t.Kills[slot], t.Deaths[slot], t.Suicides[slot], t.OwnExplosions[slot],
        survived, s.BombsDropped, s.OwnSurvived);
    EXPECT_GT(t.Wins[slot], 0u);
    EXPECT_GE(survived, 3u);
    EXPECT_GT(s.OwnSurvived, 0u);
    // Most of its bombs must not kill it.
    EXPECT_LT(t.Suicides[slot] * 2, t.OwnExplosions[slot]);
  }
  std::printf("%u matches, %u ended by the clock, %u pickups\n", t.Matches, t.TimeUps, t.Pickups);
  // The bots hunt: some matches end with one caught in the other's flames.
  EXPECT_GT(t.Kills[game.SlotOf(0)] + t.Kills[game.SlotOf(1)], 0u);
}
