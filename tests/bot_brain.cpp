// The bot's brain on hand-made datagrams: what it learns from the records,
// how it reads bomb reach and fuses, and the choices it makes in small
// situations whose right answer is plain.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bot/brain.h"
#include "server/core.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using namespace bg::bot;

namespace {

constexpr std::uint32_t Now = 10000;
constexpr int OwnSlot = 2;

struct Tile {
  int Column, Row, Tile;
};

// Record datagrams of at most 48 bytes, as the server packs them.
void SendTiles(BotBrain& brain, const std::vector<Tile>& tiles, int range = -1,
               std::uint32_t now = Now) {
  std::vector<std::uint8_t> d;
  for (const Tile& t : tiles) {
    if (d.size() + 4 + 2 + 1 > MaxDatagram) {
      d.push_back(RecEnd);
      brain.HandleDatagram(d.data(), d.size(), now);
      d.clear();
    }
    d.insert(d.end(), {RecTile, static_cast<std::uint8_t>(t.Column),
                       static_cast<std::uint8_t>(t.Row), static_cast<std::uint8_t>(t.Tile)});
    if (range >= 0 && t.Tile >= 9 && t.Tile <= 11)
      d.insert(d.end(), {RecRange, static_cast<std::uint8_t>(range)});
  }
  d.push_back(RecEnd);
  brain.HandleDatagram(d.data(), d.size(), now);
}

std::vector<std::uint8_t> StatusReply(int ownX, int ownY, int ownFrame = 0,
                                      std::vector<std::uint8_t> scores = {0, 0, 0, 0, 0},
                                      int minutes = 4, int seconds = 59) {
  std::vector<std::uint8_t> d = {RecScore, SlotClock, static_cast<std::uint8_t>(minutes),
                                 static_cast<std::uint8_t>(seconds)};
  for (int i = 0; i < SlotCount; ++i) {
    bool own = i == OwnSlot;
    d.insert(d.end(), {RecScore, static_cast<std::uint8_t>(i), scores[i], RecPlayer,
                       static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(own ? ownX : 0),
                       static_cast<std::uint8_t>(own ? ownY : 255),
                       static_cast<std::uint8_t>(own ? ownFrame : 35)});
  }
  d.push_back(RecEnd);
  return d;
}

void PlaceAt(BotBrain& brain, int x, int y) {
  auto d = StatusReply(x, y);
  brain.HandleDatagram(d.data(), d.size(), Now);
}
// The figure position centred on a cell.
int CX(int column) { return 16 * column - 1; }
int CY(int row) { return 16 * row - 12; }

BotBrain Joined() {
  BotBrain brain(7);
  brain.Join(OwnSlot);
  return brain;
}

}  // namespace

TEST(BotBrainModel, LearnsCellsFromTileRecordsAndIgnoresWhatTheServerNeverSends) {
  BotBrain brain = Joined();
  EXPECT_EQ(brain.CellAt(0, 0), Seen::Wall);
  EXPECT_EQ(brain.CellAt(2, 2), Seen::Wall) << "pillars are known from the arena's shape";
  EXPECT_EQ(brain.CellAt(3, 3), Seen::Floor) << "a newcomer hears of bricks and items only";
  SendTiles(brain, {{3, 1, 3},
                    {5, 1, 13},
                    {7, 1, 14},
                    {9, 1, 15},
                    {11, 1, 16},
                    {1, 3, 5},
                    {1, 5, 25},
                    {1, 7, 54},
                    {1, 9, 12},
                    {2, 2, 12},
                    {0, 3, 12},
                    {14, 1, 3},
                    {3, 12, 3},
                    {3, 3, 59},
                    {3, 5, 200}});
  EXPECT_EQ(brain.CellAt(3, 1), Seen::Brick);
  EXPECT_EQ(brain.CellAt(5, 1), Seen::ItemBomb);
  EXPECT_EQ(brain.CellAt(7, 1), Seen::ItemRange);
  EXPECT_EQ(brain.CellAt(9, 1), Seen::ItemSpeed);
  EXPECT_EQ(brain.CellAt(11, 1), Seen::ItemDisease);
  EXPECT_EQ(brain.CellAt(1, 3), Seen::Crumbling);
  EXPECT_EQ(brain.CellAt(1, 5), Seen::Flame);
  EXPECT_EQ(brain.CellAt(1, 7), Seen::Burning);
  EXPECT_EQ(brain.CellAt(2, 2), Seen::Wall) << "a tile on a pillar is not believed";
  EXPECT_EQ(brain.CellAt(0, 3), Seen::Wall);
  EXPECT_EQ(brain.CellAt(14, 1), Seen::Wall);
  EXPECT_EQ(brain.CellAt(3, 3), Seen::Floor) << "tile indexes past 58 mean nothing";
  EXPECT_EQ(brain.CellAt(3, 5), Seen::Floor);
}

TEST(BotBrainModel, ReadsStatusReplyFiguresScoresAndClock) {
  BotBrain brain = Joined();
  auto d = StatusReply(CX(3), CY(5), 9, {3, static_cast<std::uint8_t>(-7), 0, 99, 0}, 2, 31);
  brain.HandleDatagram(d.data(), d.size(), Now);
  EXPECT_EQ(brain.FigureOf(OwnSlot).X, CX(3));
  EXPECT_EQ(brain.FigureOf(OwnSlot).Y, CY(5));
  EXPECT_TRUE(brain.FigureOf(OwnSlot).Alive());
  EXPECT_FALSE(brain.FigureOf(0).Alive());
  EXPECT_EQ(brain.ScoreOf(1), -7);
  EXPECT_EQ(brain.ScoreOf(3), 99);
  EXPECT_EQ(brain.ClockMinutes(), 2);
  EXPECT_EQ(brain.ClockSeconds(), 31);
  EXPECT_EQ(brain.StatusReplies(), 1u);
  // A blinking figure's dark half (y 255) keeps the last position.
  d = StatusReply(CX(3), 255, 9);
  brain.HandleDatagram(d.data(), d.size(), Now);
  EXPECT_EQ(brain.FigureOf(OwnSlot).Y, CY(5));
}

TEST(BotBrainModel, HostileDatagramsChangeNothingAndReadNothingPastTheirEnd) {
  BotBrain brain = Joined();
  PlaceAt(brain, CX(3), CY(3));
  const std::vector<std::vector<std::uint8_t>> hostile = {
      {},
      {RecTile, 3},                     // cut inside a record
      {RecTile, 3, 1, 3},               // no RecEnd: the record is whole and is applied
      {0, RecTile, 5, 1, 3, RecEnd},    // bad type first: nothing applied
      {RecText, 5, 200, 'x'},           // text longer than the datagram
      {RecScore, 5, 1},                 // clock form cut short
      {RecPlayer, 9, 1, 2, 3, RecEnd},  // slot out of range
      {RecRange, 40, RecEnd},           // a range with no bomb before it
  };
  for (const auto& d : hostile) brain.HandleDatagram(d.data(), d.size(), Now);
  std::vector<std::uint8_t> big(60, RecTile);
  brain.HandleDatagram(big.data(), big.size(), Now);
  EXPECT_EQ(brain.CellAt(3, 1), Seen::Brick);
  EXPECT_EQ(brain.CellAt(5, 1), Seen::Floor);
  for (const auto& b : std::vector<BombSeen>(brain.Bombs(), brain.Bombs() + BotBrain::MaxBombs))
    EXPECT_FALSE(b.Live);
  EXPECT_EQ(brain.FigureOf(OwnSlot).X, CX(3));
}

TEST(BotBrainBombs, RangeFromRecRangeReachStopsAtBricksAndFuseCountsTicks) {
  BotBrain brain = Joined();
  PlaceAt(brain, CX(1), CY(1));
  SendTiles(brain, {{7, 1, 3}});     // a brick east of the bomb
  SendTiles(brain, {{5, 1, 9}}, 3);  // bomb at (5, 1), range 3
  for (int tick = 0; tick < 9; ++tick) SendTiles(brain, {{5, 1, 10}});
  brain.UpdateDanger(Now);
  // Seen in ticks 1 to 10 after the drop; it goes off in the 50th.
  EXPECT_EQ(brain.DangerAt(5, 1), 40);
  EXPECT_EQ(brain.DangerAt(2, 1), 40);
  EXPECT_EQ(brain.DangerAt(1, 1), BotBrain::Never) << "range 3 ends at column 2";
  EXPECT_EQ(brain.DangerAt(6, 1), 40);
  EXPECT_EQ(brain.DangerAt(7, 1), BotBrain::Never) << "the brick stops the arm";
  EXPECT_EQ(brain.DangerAt(5, 4), 40);
  EXPECT_EQ(brain.DangerAt(5, 5), BotBrain::Never);
  // Time counts too: the server ticks at most every 100 ms.
  brain.UpdateDanger(Now + 2000);
  EXPECT_EQ(brain.DangerAt(5, 1), 29);
  // A second bomb in the first one's reach goes off a tick after it at the latest.
  SendTiles(brain, {{3, 1, 9}}, 1, Now + 2000);
  brain.UpdateDanger(Now + 2000);
  EXPECT_EQ(brain.DangerAt(3, 1), 30);
  EXPECT_EQ(brain.DangerAt(3, 2), 30);
  // The explosion: flames where the bomb was, and the bomb is gone.
  SendTiles(brain, {{5, 1, 25}, {5, 2, 19}}, -1, Now + 2100);
  EXPECT_EQ(brain.CellAt(5, 1), Seen::Flame);
  brain.UpdateDanger(Now + 2100);
  EXPECT_EQ(brain.DangerAt(5, 1), 0);
  EXPECT_EQ(brain.DangerAt(6, 1), BotBrain::Never) << "the exploded bomb reaches nothing more";
  // A flame whose end tile was lost does not stay for ever.
  brain.UpdateDanger(Now + 5000);
  EXPECT_EQ(brain.CellAt(5, 2), Seen::Floor);
}

TEST(BotBrainBombs, MatchStartForgetsTheBombsOfTheLastMatch) {
  BotBrain brain = Joined();
  SendTiles(brain, {{5, 1, 9}}, 2);
  std::vector<std::uint8_t> start = {RecTile,         13,       1,     12, RecSound,
                                     SoundMatchStart, RecMusic, RecEnd};
  brain.HandleDatagram(start.data(), start.size(), Now);
  EXPECT_EQ(brain.Stats().MatchesSeen, 1u);
  bool any = false;
  for (int i = 0; i < BotBrain::MaxBombs; ++i) any |= brain.Bombs()[i].Live;
  EXPECT_FALSE(any);
}

namespace {

struct Situation {
  const char* Name;
  std::vector<Tile> Tiles;
  int BombRange;  // for bomb tiles among them
  int X, Y;       // own figure
  // What the command must (or must not) be.
  std::vector<std::uint8_t> Allowed;
  bool WantsBomb;
};

}  // namespace

TEST(BotBrainChoices, SmallSituations) {
  const std::vector<Situation> cases = {
      {"flees a bomb's row", {{5, 3, 9}}, 2, CX(3), CY(3), {CmdUp, CmdDown, CmdLeft}, false},
      {"flees a bomb's column", {{3, 5, 9}}, 3, CX(3), CY(3), {CmdLeft, CmdRight}, false},
      {"bombs a brick when it can get away",
       {{4, 3, 3}},
       -1,
       CX(3),
       CY(3),
       {CmdUp, CmdDown, CmdLeft},
       true},
      {"no bomb in a dead end",
       {{2, 1, 3}, {1, 3, 3}},
       -1,
       CX(1),
       CY(1),
       {CmdIdle, CmdDown, CmdUp, CmdLeft, CmdRight},
       false},
      {"walks to an item", {{5, 3, 15}}, -1, CX(3), CY(3), {CmdRight}, false},
      {"goes round a flame to an item",
       {{4, 3, 25}, {5, 3, 14}},
       -1,
       CX(3),
       CY(3),
       {CmdUp, CmdDown},
       false},
      {"leaves a disease alone",
       {{4, 3, 16}},
       -1,
       CX(3),
       CY(3),
       {CmdUp, CmdDown, CmdLeft, CmdIdle},
       false},
      {"lines up with the column before turning",
       {{3, 1, 13}},
       -1,
       CX(3) + 3,
       CY(3),
       {CmdLeft},
       false},
      {"lines up with the row before walking on",
       {{5, 3, 13}},
       -1,
       CX(3),
       CY(3) + 3,
       {CmdUp},
       false},
  };
  for (const Situation& s : cases) {
    SCOPED_TRACE(s.Name);
    BotBrain brain = Joined();
    PlaceAt(brain, s.X, s.Y);
    // Bricks all round the arena's other cells would distract; only the
    // situation's own tiles are there.
    SendTiles(brain, s.Tiles, s.BombRange);
    std::uint8_t command = brain.ChooseCommand(Now);
    std::uint8_t move = command & ~BombBit;
    EXPECT_NE(std::find(s.Allowed.begin(), s.Allowed.end(), move), s.Allowed.end())
        << "command " << int(command);
    EXPECT_EQ((command & BombBit) != 0, s.WantsBomb) << "command " << int(command);
  }
}

TEST(BotBrainChoices, AfterDroppingItRunsAndDoesNotAskForAnotherBomb) {
  BotBrain brain = Joined();
  PlaceAt(brain, CX(3), CY(3));
  SendTiles(brain, {{4, 3, 3}});
  std::uint8_t first = brain.ChooseCommand(Now);
  ASSERT_TRUE(first & BombBit);
  // The bomb shows in the next tick, with its range.
  SendTiles(brain, {{3, 3, 9}}, 2, Now + 100);
  EXPECT_EQ(brain.Stats().BombsDropped, 1u);
  for (int i = 1; i <= 5; ++i) {
    std::uint8_t next = brain.ChooseCommand(Now + 100 * i);
    EXPECT_FALSE(next & BombBit);
    EXPECT_NE(next, CmdIdle) << "still in the bomb's reach";
  }
}

namespace {

// Our figure and one other player, both alive.
void PlaceWithOpponent(BotBrain& brain, int x, int y, int otherSlot, int otherX, int otherY,
                       std::uint32_t now = Now) {
  auto d = StatusReply(x, y);
  // Each slot's RecScore and RecPlayer follow the clock record: 8 bytes a slot.
  std::size_t at = 4 + 8 * static_cast<std::size_t>(otherSlot) + 5;
  d[at] = static_cast<std::uint8_t>(otherX);
  d[at + 1] = static_cast<std::uint8_t>(otherY);
  d[at + 2] = 0;
  brain.HandleDatagram(d.data(), d.size(), now);
}

}  // namespace

TEST(BotBrainChoices, HuntsAPlayerInADeadEnd) {
  // The other player stands in the top left corner, a brick below it: its
  // only way out runs along row 1, past the cell where a bomb shuts it in.
  struct Case {
    const char* Name;
    int Column;  // ours, on row 1
    std::uint8_t Move;
    bool WantsBomb;
  };
  const Case cases[] = {
      {"walks to the spot that shuts it in", 5, CmdLeft, false},
      {"drops there and runs", 3, CmdDown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain = Joined();
    PlaceWithOpponent(brain, CX(c.Column), CY(1), 0, CX(1), CY(1));
    SendTiles(brain, {{1, 2, 3}});
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ(command & ~BombBit, c.Move) << "command " << int(command);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}

namespace {

void Records(BotBrain& brain, std::vector<std::uint8_t> d, std::uint32_t now = Now) {
  d.push_back(RecEnd);
  brain.HandleDatagram(d.data(), d.size(), now);
}

std::vector<std::uint8_t> Text(int slot, const std::string& text) {
  std::vector<std::uint8_t> d = {RecText, static_cast<std::uint8_t>(slot),
                                 static_cast<std::uint8_t>(text.size())};
  for (char c : text) d.push_back(static_cast<std::uint8_t>(c));
  return d;
}

// A StatusReply with every figure given as {x, y, frame}.
std::vector<std::uint8_t> Figures(const std::vector<std::array<int, 3>>& figures) {
  std::vector<std::uint8_t> d = {RecScore, SlotClock, 0, 0};
  for (int i = 0; i < SlotCount; ++i)
    d.insert(d.end(),
             {RecScore, static_cast<std::uint8_t>(i), 0, RecPlayer, static_cast<std::uint8_t>(i),
              static_cast<std::uint8_t>(figures[i][0]), static_cast<std::uint8_t>(figures[i][1]),
              static_cast<std::uint8_t>(figures[i][2])});
  return d;
}

}  // namespace

TEST(BotBrainModel, CountsWinsKillsAndSelfKillsForItsSummary) {
  BotBrain brain = Joined();
  Records(brain, Text(OwnSlot, "me"));
  Records(brain, Text(0, "other"));
  Records(brain, Text(SlotClock, "other was killed by me."));
  Records(brain, Text(SlotClock, "me was killed by me."));
  Records(brain, Text(SlotClock, "me was killed by other."));
  Records(brain, Text(SlotClock, "mend was killed by meat."));  // names are matched whole
  EXPECT_EQ(brain.Stats().Kills, 1u);
  EXPECT_EQ(brain.Stats().SelfKills, 1u);

  const std::array<int, 3> hidden = {0, 255, 35}, walking = {CX(3), CY(3), 0};
  std::array<int, 3> hop = {CX(3), CY(3) - 2, 36};
  auto play = [&](std::vector<std::array<int, 3>> f) { Records(brain, Figures(f)); };
  // Alone when the hop begins: a win.
  play({walking, hidden, walking, hidden, hidden});
  play({hidden, hidden, hop, hidden, hidden});
  EXPECT_EQ(brain.Stats().Wins, 1u);
  // The clock ends a match and two survivors hop together: no win.
  play({walking, hidden, walking, hidden, hidden});
  play({hop, hidden, hop, hidden, hidden});
  EXPECT_EQ(brain.Stats().Wins, 1u);
  // The hop goes on over several replies and counts once.
  play({hidden, hidden, walking, hidden, hidden});
  play({hidden, hidden, hop, hidden, hidden});
  play({hidden, hidden, {CX(3), CY(3), 35}, hidden, hidden});
  EXPECT_EQ(brain.Stats().Wins, 2u);
}

TEST(BotBrainModel, KnowsWhichSlotsPlayersHoldFromNamesLeavesAndFigures) {
  BotBrain brain = Joined();
  const std::array<int, 3> hidden = {0, 255, 0};  // a free slot reads frame 0, hidden
  Records(brain, Figures({hidden, hidden, {CX(3), CY(3), 0}, hidden, hidden}));
  auto taken = [&](std::uint32_t now = Now) {
    std::string s;
    for (int i = 0; i < SlotCount; ++i) s += brain.View().SlotTaken(i, now) ? 'x' : '.';
    return s;
  };
  EXPECT_EQ(taken(), "..x..");
  Records(brain, Text(0, "ann"));  // the newcomer sync's name records
  Records(brain, Text(4, "bob"));
  EXPECT_EQ(taken(), "x.x.x");
  Records(brain, Text(SlotClock, "ann left."));
  EXPECT_EQ(taken(), "..x.x");
  // A figure in view holds its slot, name or not.
  Records(brain, Figures({hidden, {CX(5), CY(5), 0}, {CX(3), CY(3), 0}, hidden, hidden}));
  EXPECT_EQ(taken(), ".xx.x");
}

TEST(BotBrainModel, APlayerRemovedForSilenceFreesItsSlotWithoutALine) {
  // The server hides a removed player's figure where it was and says
  // nothing. Slot 0 plays on, slot 1 is removed while in play, slot 3 is
  // dead and waiting for the next match, slot 4 blinks.
  BotBrain brain = Joined();
  for (int slot : {0, 1, 3, 4}) Records(brain, Text(slot, "p" + std::to_string(slot)));
  auto taken = [&](std::uint32_t now) {
    std::string s;
    for (int i = 0; i < SlotCount; ++i) s += brain.View().SlotTaken(i, now) ? 'x' : '.';
    return s;
  };
  const std::array<int, 3> waiting = {CX(3), 255, 35}, own = {CX(3), CY(3), 0};
  std::uint32_t t = Now;
  for (int i = 0; i < 30; ++i, t += 100) {
    std::array<int, 3> blink = {CX(9), i % 2 ? 255 : CY(9), 0};
    std::array<int, 3> removed = {CX(5), i < 5 ? CY(5) : 255, 0};
    Records(brain, Figures({{CX(1), CY(1), i % 4}, removed, own, waiting, blink}), t);
  }
  EXPECT_EQ(taken(t), "x.xxx") << "gone 2.5 s after its figure was hidden in play";

  // A match starts: the waiting player is still there only if it comes alive.
  std::vector<std::uint8_t> start = {RecSound, SoundMatchStart};
  BotBrain kept = brain;
  Records(brain, start, t);
  Records(kept, start, t);
  const std::array<int, 3> gone = {CX(5), 255, 0};
  for (int i = 0; i < 20; ++i, t += 100) {
    Records(brain, Figures({{CX(1), CY(1), 0}, gone, own, waiting, {CX(9), CY(9), 0}}), t);
    Records(kept, Figures({{CX(1), CY(1), 0}, gone, own, {CX(13), CY(11), 0}, {CX(9), CY(9), 0}}),
            t);
  }
  EXPECT_EQ(taken(t), "x.x.x") << "a match started without it";
  EXPECT_TRUE(kept.View().SlotTaken(3, t));
}

TEST(BotBrainBombs, OnlyAHardBotSeesTheBombItDropsSetOffByAnother) {
  // Another's bomb at (5, 3), five ticks from going off, reaches (3, 3).
  for (bool chains : {false, true}) {
    SCOPED_TRACE(chains);
    BotBrain brain = Joined();
    PlaceAt(brain, CX(3), CY(3));
    SendTiles(brain, {{5, 3, 9}}, 3, Now - 4400);
    brain.UpdateDanger(Now);
    DangerMap map;
    Blast ours{3, 3, 2, FuseTicks};
    map.Compute(brain.View(), Now, {&ours, 1}, {0, chains});
    EXPECT_EQ(map.At(4, 3), 5);
    // Our bomb's own arm: with the chain it burns a tick after the other.
    EXPECT_EQ(map.At(1, 3), chains ? 6 : FuseTicks);
    // Seen, our bomb stops the other's arm; unseen, the arm runs on.
    EXPECT_EQ(map.At(2, 3), chains ? 6 : 5);
  }
}

TEST(BotBrainLevels, AnEasyBotGoesOnBetweenThoughtsButNotIntoFlames) {
  // Its first command, then one a tick later: the same step again, unless
  // a flame has shown up in the cell ahead.
  int moves = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    BotBrain calm(seed, Level::Easy), flamed(seed, Level::Easy);
    for (BotBrain* brain : {&calm, &flamed}) {
      brain->Join(OwnSlot);
      PlaceAt(*brain, CX(5), CY(5));
    }
    std::uint8_t first = calm.ChooseCommand(Now) & ~BombBit;
    ASSERT_EQ(flamed.ChooseCommand(Now) & ~BombBit, first);
    if (first > CmdLeft) continue;
    ++moves;
    constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {1, 0, -1, 0};
    SendTiles(flamed, {{5 + Dx[first], 5 + Dy[first], 25}}, -1, Now + 50);
    EXPECT_EQ(calm.ChooseCommand(Now + 100), first);
    EXPECT_EQ(flamed.ChooseCommand(Now + 100), CmdIdle);
  }
  EXPECT_GT(moves, 5);
  // A figure off the arena (not placed yet, or blinking out) has no cell to
  // look at between thoughts.
  BotBrain away(1, Level::Easy);
  away.Join(OwnSlot);
  PlaceAt(away, CX(5), 255);
  for (std::uint32_t t = 0; t < 1000; t += 100) EXPECT_EQ(away.ChooseCommand(Now + t), CmdIdle);
}

TEST(BotBrainModel, OnlyThreeShortStepsInARowMeanASlowWalk) {
  // A step cut short at a corner or a wall is no slow disease.
  ArenaView view;
  view.Join(OwnSlot);
  view.NoteCommand(CmdRight);
  int x = CX(1);
  auto step = [&](int pixels) {
    x += pixels;
    auto d = StatusReply(x, CY(1));
    view.HandleDatagram(d.data(), d.size(), Now);
  };
  step(0);
  for (int i = 0; i < 4; ++i) step(5);
  EXPECT_EQ(view.SlowSpeed(), 5);
  step(1);
  step(1);
  EXPECT_EQ(view.SlowSpeed(), 5);
  step(1);
  EXPECT_EQ(view.SlowSpeed(), 1);
}

TEST(BotBrainChoices, AHardBotDropsNoBombABombersAnswerWouldShutItIn) {
  // Our bomb at (3, 1) breaks the bricks at (4, 1) and (3, 2); the only way
  // out runs west and down column 1, where the other player stands. A
  // player seen bombing could shut that way with a bomb where it stands.
  struct Case {
    const char* Name;
    Level Skill;
    bool Bomber;
    bool WantsBomb;
  };
  const Case cases[] = {
      {"hard, the other never bombed", Level::Hard, false, true},
      {"hard, the other bombs", Level::Hard, true, false},
      {"normal heeds no answer", Level::Normal, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(3), CY(1), 0, CX(1), CY(2));
    if (c.Bomber) {
      SendTiles(brain, {{1, 2, TileBombFirst}}, 2, Now - 5000);  // under its figure: its bomb
      SendTiles(brain, {{1, 2, TileFloor}}, -1, Now - 100);
    }
    EXPECT_EQ(brain.View().Bombs(0), c.Bomber);
    SendTiles(brain, {{4, 1, TileBrick}, {3, 2, TileBrick}});
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}

TEST(BotBrainChoices, AHunterSpendsItsBombsOnTheBricksBetweenItAndAStillPlayer) {
  // Bricks everywhere but our pocket (1,1) (2,1) (1,2) (1,3) and the other
  // player's (4,1) (5,1), who has stood still for seconds: the brick at (3,1)
  // is all that stands between us. From (1,3) a bomb would break (1,4) and
  // (2,3), bricks on no way to the player.
  struct Case {
    const char* Name;
    Level Skill;
    int Column, Row;  // ours
    std::uint8_t Move;
    bool WantsBomb;
  };
  const Case cases[] = {
      {"hard walks on to the brick that leads to it", Level::Hard, 1, 3, CmdUp, false},
      {"hard drops where the brick breaks and runs", Level::Hard, 2, 1, CmdLeft, true},
      {"normal breaks the bricks it stands by", Level::Normal, 1, 3, CmdUp, true},
  };
  std::vector<Tile> bricks;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      bool open = (r == 1 && c != 3 && c <= 5) || (c == 1 && r <= 3);
      if (!IsSolidCell(c, r) && !open) bricks.push_back({c, r, TileBrick});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    SendTiles(brain, bricks, -1, Now - 4000);
    PlaceWithOpponent(brain, CX(c.Column), CY(c.Row), 0, CX(5), CY(1), Now - 4000);
    PlaceWithOpponent(brain, CX(c.Column), CY(c.Row), 0, CX(5), CY(1));
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ(command & ~BombBit, c.Move) << "command " << int(command);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}

TEST(BotBrainChoices, AHardBotBombsTheWayOutOfAPlayerWhoHasJustDropped) {
  // The other player stands on the bomb it has just dropped at (3,1), bricks
  // at (4,1) and (3,2): its only way out runs west and down column 1, past
  // our cell (1,3). Our bomb here shuts that way, and ours stays open.
  // Normal sees no player in its reach and leaves it be.
  struct Case {
    const char* Name;
    Level Skill;
    bool WantsBomb;
  };
  const Case cases[] = {{"hard shuts it in", Level::Hard, true},
                        {"normal does not", Level::Normal, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(3), CY(1), Now - 300);
    SendTiles(brain, {{3, 1, TileBombFirst}}, 2, Now - 300);  // under its figure: its bomb
    SendTiles(brain, {{4, 1, TileBrick}, {3, 2, TileBrick}});
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(3), CY(1));
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}

TEST(BotBrainChoices, WithNoWayThatOutrunsTheFlamesItWaitsForSomeToPass) {
  // Row 1 is a corridor (bricks at (1,2), (3,2) and (6,1)) that a bomb at
  // (1,1) of range 4 sweeps in 40 ticks. Its one way out, down column 5 to
  // (4,3), burns from a bomb at (5,4) in 10 ticks and is clear again before
  // 40: no walk gets through in time, one that waits at (5,1) does.
  struct Case {
    const char* Name;
    int Column;  // ours, on row 1
    std::uint8_t Wrong;
  };
  const Case cases[] = {{"makes for the end of the corridor", 4, CmdLeft},
                        {"waits there while the flames come", 5, CmdDown}};
  for (const Case& c : cases)
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(c.Name);
      BotBrain brain(seed, Level::Hard);
      brain.Join(OwnSlot);
      SendTiles(brain, {{1, 2, TileBrick}, {3, 2, TileBrick}, {6, 1, TileBrick}});
      SendTiles(brain, {{1, 1, TileBombFirst}}, 4, Now - 900);
      SendTiles(brain, {{5, 4, TileBombFirst}}, 2, Now - 3900);
      PlaceAt(brain, CX(c.Column), CY(1));
      std::uint8_t command = brain.ChooseCommand(Now);
      EXPECT_NE(command & ~BombBit, c.Wrong) << "seed " << seed;
      EXPECT_EQ(command & BombBit, 0) << "seed " << seed;
      if (c.Column == 4) {
        EXPECT_EQ(command, CmdRight) << "seed " << seed;
      }
    }
}

TEST(BotBrainChoices, OnTheRunAHardBotDropsASecondBombThatShutsInAPlayerWhoDropped) {
  // The other player has just dropped at (1,1), range 3, and its flames
  // will sweep row 1 to (4,1) and column 1 down to our cell (1,3): we are
  // on the run. Bricks at (4,1) and (3,2) leave it one way out, down column
  // 1 through our cell. A bomb here shuts that way; ours runs east, to (3,4).
  struct Case {
    const char* Name;
    Level Skill;
    bool WantsBomb;
  };
  const Case cases[] = {{"hard drops on the run", Level::Hard, true},
                        {"normal only runs", Level::Normal, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(1), CY(1), Now - 300);
    SendTiles(brain, {{1, 1, TileBombFirst}}, 3, Now - 300);  // under its figure: its bomb
    SendTiles(brain, {{4, 1, TileBrick}, {3, 2, TileBrick}});
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(1), CY(1));
    brain.UpdateDanger(Now);
    ASSERT_FALSE(brain.DangerAt(1, 3) == BotBrain::Never) << "we stand in its reach";
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
    EXPECT_NE(command & ~BombBit, CmdIdle) << "command " << int(command);
  }
}

TEST(BotBrainChoices, OnTheRunAHardBotShutsInNoPlayerItsOwnFlamesWouldTake) {
  // As above: the other player has just dropped at (1,1) and its one way
  // out runs through our cell (1,3). With bricks at (4,3), (3,5), (2,5) and
  // (1,6) that way ends in four safe cells, all on our own way out. Shut in
  // there, it would die in its own flames, which come first: no kill of
  // ours, so we only run. With the whole arena behind us, a bomb still shuts it in.
  struct Case {
    const char* Name;
    bool Pocket;
    bool WantsBomb;
  };
  const Case cases[] = {{"a way into a pocket is left open", true, false},
                        {"a way to the arena is shut", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, Level::Hard);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(1), CY(1), Now - 300);
    SendTiles(brain, {{1, 1, TileBombFirst}}, 3, Now - 300);  // under its figure: its bomb
    SendTiles(brain, {{4, 1, TileBrick}, {3, 2, TileBrick}});
    if (c.Pocket)
      SendTiles(brain,
                {{4, 3, TileBrick}, {3, 5, TileBrick}, {2, 5, TileBrick}, {1, 6, TileBrick}});
    PlaceWithOpponent(brain, CX(1), CY(3), 0, CX(1), CY(1));
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
    EXPECT_NE(command & ~BombBit, CmdIdle) << "command " << int(command);
  }
}

TEST(BotBrainChoices, AHardBotDropsNoBombABomberCouldCutOffByWalkingAhead) {
  // Our bomb in the corner (1,1) breaks the brick at (2,1); with a brick at
  // (2,3) the only way out runs down column 1, to (1,4) at the nearest. A
  // bomber at (1,6) could not shut it with a bomb where it stands, but one
  // step up, at (1,5), it would, long before we get there. From (1,9) it
  // comes too late.
  struct Case {
    const char* Name;
    Level Skill;
    int OtherRow;
    bool WantsBomb;
  };
  const Case cases[] = {{"hard, the bomber near", Level::Hard, 6, false},
                        {"hard, the bomber far", Level::Hard, 9, true},
                        {"normal heeds no answer", Level::Normal, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(1), CY(1), 0, CX(1), CY(c.OtherRow));
    SendTiles(brain, {{1, c.OtherRow, TileBombFirst}}, 2, Now - 5000);  // its bomb, long gone
    SendTiles(brain, {{1, c.OtherRow, TileFloor}}, -1, Now - 100);
    ASSERT_TRUE(brain.View().Bombs(0));
    SendTiles(brain, {{2, 1, TileBrick}, {2, 3, TileBrick}});
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}

TEST(BotBrainChoices, AHunterWastesNoBombOnTheRoomOfAPlayerWhoStandsStill) {
  // Row 1 is open from (1,1) to (7,1), bricks below it; the other player
  // has stood still at (1,1) for seconds. Our bomb at (6,1) would take
  // cells from its room but never reach it: walk on to where one does.
  std::vector<Tile> bricks;
  for (int c = 1; c <= 7; ++c)
    if (!IsSolidCell(c, 2)) bricks.push_back({c, 2, TileBrick});
  bricks.push_back({8, 1, TileBrick});
  BotBrain brain(7, Level::Hard);
  brain.Join(OwnSlot);
  SendTiles(brain, bricks, -1, Now - 4000);
  PlaceWithOpponent(brain, CX(6), CY(1), 0, CX(1), CY(1), Now - 4000);
  PlaceWithOpponent(brain, CX(6), CY(1), 0, CX(1), CY(1));
  std::uint8_t command = brain.ChooseCommand(Now);
  EXPECT_EQ(command, CmdLeft) << "command " << int(command);
}

TEST(BotBrainChoices, WithNoBomberNearItTakesTheNearestCoverEvenADeadEnd) {
  // Our bomb of range 2 at (1,2), just dropped: (2,1) is cover two cells
  // away, a dead end; (1,5), three cells down column 1, has two ways on.
  // The only other player stands still far away and has never bombed, so
  // nobody can shut the dead end.
  std::vector<Tile> tiles = {{3, 1, TileBrick}, {1, 2, TileBombFirst}};
  BotBrain brain(7, Level::Hard);
  brain.Join(OwnSlot);
  SendTiles(brain, tiles, 2, Now - 200);
  PlaceWithOpponent(brain, CX(1), CY(2), 0, CX(13), CY(11), Now - 200);
  PlaceWithOpponent(brain, CX(1), CY(2), 0, CX(13), CY(11));
  std::uint8_t command = brain.ChooseCommand(Now);
  EXPECT_EQ(command, CmdUp) << "command " << int(command);
}

TEST(BotBrainMoves, AFigureFarBehindItsCellsMiddleIsPushedBackOffItsOwnBomb) {
  // The server's walk is the judge: a figure in (5, 5) drops a bomb and
  // steps in one datagram, from every place in the cell, at every speed,
  // every way. The step is pushed back into the cell behind exactly where
  // LeavesOwnBomb says the figure does not get out that way.
  struct Quiet final : ServerSink {
    void SendTo(const Endpoint&, const std::uint8_t*, std::size_t) override {}
    void Console(const std::string&) override {}
  } sink;
  StdRandom random;
  ServerSettings settings;
  settings.Eternal = true;
  ServerCore core(settings, sink, random);
  const Endpoint player = bg::testing::Loopback(40000);
  std::uint32_t now = 1000;
  std::uint8_t out[MaxDatagram];
  core.HandleDatagram(out, BuildJoinRequest(out, "p"), player, now);
  core.HandleDatagram(out, BuildInputDatagram(out, CmdIdle, 0), player, now += 100);
  ServerState start = core.State();
  ASSERT_GE(start.Slots[0].LifeCounter, LifeAlive);
  for (CellPos c : {CellPos{5, 5}, CellPos{4, 5}, CellPos{6, 5}, CellPos{5, 4}, CellPos{5, 6}})
    start.Cell(c.Column, c.Row) = CellFloor;
  int pushed = 0;
  for (int speed = 1; speed <= 9; ++speed)
    for (int x = 16 * 5 - 8; x <= 16 * 5 + 7; ++x)
      for (int y = 16 * 5 - 22; y <= 16 * 5 - 7; ++y)
        for (std::uint8_t command = CmdDown; command <= CmdLeft; ++command) {
          // Only where a figure can stand: its hit box (x+2..x+15, y+13..y+26)
          // clear of the pillars around the cell.
          bool side = x + 2 < 16 * 5 || x + 15 >= 16 * 6, end = y + 13 < 16 * 5 || y + 26 >= 16 * 6;
          if (side && end) continue;
          ServerState s = start;
          s.Slots[0].X = x;
          s.Slots[0].Y = y;
          s.Slots[0].Speed = static_cast<std::int8_t>(speed);
          s.Slots[0].BombsLeft = 1;
          s.LastTickClock = ++now;  // no effect tick in between
          core.Restore(s);
          core.HandleDatagram(out, BuildInputDatagram(out, command | BombBit, 0), player, now);
          const PlayerSlot& p = core.State().Slots[0];
          ASSERT_EQ(core.State().Cell(5, 5), CellBomb);
          int moved = CommandDx[command] * (p.X - x) + CommandDy[command] * (p.Y - y);
          pushed += moved < 0;
          EXPECT_EQ(moved >= 0, LeavesOwnBomb(x, y, speed, command))
              << "speed " << speed << " at " << x << "," << y << " command " << int(command);
        }
  EXPECT_GT(pushed, 0);
}

TEST(BotBrainChoices, ABotDropsOnlyWhereItsStepOffTheBombIsNotPushedBack) {
  // A brick at (3, 1) above our corridor cell (3, 2); the way out of a bomb
  // here runs down to (3, 3). Just inside the cell from above, 9 pixels
  // short of its middle, a figure walking 7 pixels a step that drops here
  // is pushed back up against the brick, in its own flames: it walks on to
  // the middle first. At 3 pixels a step the step down gets out.
  struct Case {
    const char* Name;
    int ShortOfMiddle;
    bool Fast;
    std::uint8_t Command;
  };
  const Case cases[] = {{"in the middle", 0, true, CmdDown | BombBit},
                        {"short of the middle, fast", 9, true, CmdDown},
                        {"short of the middle, slow", 9, false, CmdDown | BombBit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, Level::Normal);
    brain.Join(OwnSlot);
    if (c.Fast) {
      // Seen walking down column 3 seven pixels a step, toward an item.
      SendTiles(brain, {{3, 11, TileItemSpeed}}, -1, Now - 1000);
      PlaceAt(brain, CX(3), CY(5));
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(brain.ChooseCommand(Now - 900 + 100 * i), CmdDown);
        PlaceAt(brain, CX(3), CY(5) + 7 * (i + 1));
      }
      ASSERT_EQ(brain.SpeedEstimate(), 7);
    }
    SendTiles(brain, {{3, 1, TileBrick}, {3, 11, TileFloor}});
    PlaceAt(brain, CX(3), CY(2) - c.ShortOfMiddle);
    EXPECT_EQ(brain.ChooseCommand(Now), c.Command);
  }
}

TEST(BotBrainChoices, AHardBotFleesItsBombOutOfTheReachOfABombersAnswer) {
  // Our bomb of range 3 at (3, 1), dropped for the brick below while the
  // other player stood far: row 1 is a corridor (bricks below it but for
  // column 1). The nearest cover, (1, 2), is where that player, seen
  // bombing, stands now; a bomb of its own there shuts us in with ours.
  // Hard runs east to (7, 1) and on; normal, who fears no answer, takes
  // the nearest cover, and so does hard from a bomb dropped near two
  // seconds ago: a bomber shuts a way out just after the drop, if ever.
  struct Case {
    const char* Name;
    Level Skill;
    std::uint32_t DroppedMs;
    std::uint8_t Command;
  };
  const Case cases[] = {{"hard", Level::Hard, 200, CmdRight},
                        {"normal", Level::Normal, 200, CmdLeft},
                        {"hard, a bomb of 1.8 s", Level::Hard, 1800, CmdLeft}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, c.Skill);
    brain.Join(OwnSlot);
    const std::uint32_t dropped = Now - c.DroppedMs;
    PlaceWithOpponent(brain, CX(3), CY(1), 0, CX(11), CY(11), dropped - 5000);
    SendTiles(brain, {{11, 11, TileBombFirst}}, 2, dropped - 5000);  // under its figure: its bomb
    SendTiles(brain, {{11, 11, TileFloor}}, -1, dropped - 100);
    ASSERT_TRUE(brain.View().Bombs(0));
    std::vector<Tile> tiles = {{3, 2, TileBrick},
                               {5, 2, TileBrick},
                               {7, 2, TileBrick},
                               {9, 2, TileBrick},
                               {11, 2, TileBrick}};
    SendTiles(brain, tiles, -1, dropped);
    PlaceWithOpponent(brain, CX(3), CY(1), 0, CX(11), CY(10), dropped);  // on its way
    ASSERT_TRUE(brain.ChooseCommand(dropped) & BombBit);
    SendTiles(brain, {{3, 1, TileBombFirst}}, 3, dropped + 100);
    PlaceWithOpponent(brain, CX(3), CY(1), 0, CX(1), CY(2), Now - 100);
    PlaceWithOpponent(brain, CX(3), CY(1), 0, CX(1), CY(2));
    EXPECT_EQ(brain.ChooseCommand(Now), c.Command);
  }
}

TEST(BotBrainChoices, BesideAPlayerWhoBombsAHardBotDropsOnlyToShutItIn) {
  // Our bomb at (5,5) would break the bricks at (6,5) and (5,6), and leaves
  // ways out on every side. A player who bombs four cells off could use
  // the time we run to shut us in: hard keeps its bomb while one is that
  // near, not while it is twelve cells off or has never bombed.
  struct Case {
    const char* Name;
    int OtherColumn, OtherRow;
    bool Bomber;
    bool WantsBomb;
  };
  const Case cases[] = {{"a bomber near", 7, 7, true, false},
                        {"a bomber far", 11, 11, true, true},
                        {"near, but it never bombed", 7, 7, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BotBrain brain(7, Level::Hard);
    brain.Join(OwnSlot);
    PlaceWithOpponent(brain, CX(5), CY(5), 0, CX(c.OtherColumn), CY(c.OtherRow));
    if (c.Bomber) {
      SendTiles(brain, {{c.OtherColumn, c.OtherRow, TileBombFirst}}, 2, Now - 5000);
      SendTiles(brain, {{c.OtherColumn, c.OtherRow, TileFloor}}, -1, Now - 100);
    }
    SendTiles(brain, {{6, 5, TileBrick}, {5, 6, TileBrick}});
    std::uint8_t command = brain.ChooseCommand(Now);
    EXPECT_EQ((command & BombBit) != 0, c.WantsBomb) << "command " << int(command);
  }
}
