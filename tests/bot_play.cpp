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
  options.players = 2;
  options.stepMs = 50;  // two players: one datagram each per 100 ms
  options.settings.MatchTime = 90000;
  options.settings.Eternal = true;
  options.seed = 11;
  options.checkInvariants = false;  // the soak checks them; this is about the bot's play
  SimGame game(options);
  ASSERT_TRUE(game.JoinAll());
  constexpr unsigned Matches = 40;
  game.PlayMatches(Matches + 1, 4000000);
  ASSERT_EQ(game.Violation(), "");
  const SimTotals& t = game.Totals();
  ASSERT_GE(t.matches, Matches);
  for (int p = 0; p < 2; ++p) {
    int slot = game.SlotOf(p);
    const auto& s = game.Brain(p).Stats();
    unsigned survived = t.ownExplosions[slot] - std::min(t.ownExplosions[slot], t.suicides[slot]);
    std::printf(
        "bot %d: %u wins, %u kills, %u deaths (%u by its own bombs), %u own bombs went off "
        "while it lived, %u survived; it counted %u bombs, %u survived\n",
        p + 1, t.wins[slot], t.kills[slot], t.deaths[slot], t.suicides[slot], t.ownExplosions[slot],
        survived, s.bombsDropped, s.ownSurvived);
    EXPECT_GT(t.wins[slot], 0u);
    EXPECT_GE(survived, 3u);
    EXPECT_GT(s.ownSurvived, 0u);
    // Most of its bombs must not kill it.
    EXPECT_LT(t.suicides[slot] * 2, t.ownExplosions[slot]);
  }
  std::printf("%u matches, %u ended by the clock, %u pickups\n", t.matches, t.timeUps, t.pickups);
  // The bots hunt: some matches end with one caught in the other's flames.
  EXPECT_GT(t.kills[game.SlotOf(0)] + t.kills[game.SlotOf(1)], 0u);
}
