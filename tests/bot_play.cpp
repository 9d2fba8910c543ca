// Two bot brains against each other on the server core, with a fake clock:
// the bot must win matches (not only by the other's mistakes), catch the
// other in its flames now and then, and survive most of its own bombs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

TEST(BotPlay, AHardBotBreaksThroughTheBricksToAPlayerWhoStandsStill) {
  // A hard bot in one corner, a player who never moves in the opposite one,
  // a dozen bricks or more between them: it must tunnel through and kill.
  // Physics bounds this: a brick falls to one bomb at a time, 5.5 s apart.
  constexpr int Games = 6;
  std::vector<std::uint32_t> deaths;
  for (int g = 0; g < Games; ++g) {
    SimOptions options;
    options.Players = 2;
    options.StepMs = 50;
    options.Seed = 101 + static_cast<std::uint32_t>(g) * 7919;
    options.CheckInvariants = false;
    options.Levels[0] = bot::Level::Hard;
    options.Levels[1] = bot::Level::Idle;
    SimGame game(options);
    ASSERT_TRUE(game.JoinAll());
    game.PlayMatches(2, 4000000);
    ASSERT_FALSE(game.Matches().empty());
    const MatchLog& m = game.Matches().front();
    std::uint32_t death = m.FirstDeath[game.SlotOf(1)];
    std::printf("game %d: the still player died after %.1f s (0: never)\n", g, death / 1000.0);
    EXPECT_EQ(m.Suicides[game.SlotOf(0)], 0u);
    deaths.push_back(death ? death : 0xffffffffu);
  }
  std::sort(deaths.begin(), deaths.end());
  // All die well within the five minutes, half within two and a half.
  EXPECT_LT(deaths.back(), 200000u);
  EXPECT_LE(deaths[Games / 2 - 1], 150000u);
}
