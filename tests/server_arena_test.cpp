// The arena and the match cycle played through the server core: arenas,
// the first command, spawning, dying, the winner's hop and the match time.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// ---------------------------------------------------------------- arena

TEST(Arena, EveryArenaHasBorderPillarsAndAClearStartArea) {
  for (std::uint32_t seed : {1u, 7u, 1234u}) {
    LcgRandom random(seed);
    Game g({}, &random);
    g.StartWith(1);  // the match start generates the arena
    int hidden[4] = {};
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) {
        const std::int8_t code = g.State().Cell(c, r);
        const bool wall = c == 0 || c == 14 || r == 0 || r == 12 || (c % 2 == 0 && r % 2 == 0);
        if (wall) {
          EXPECT_EQ(code, CellWall) << c << "," << r;
          continue;
        }
        ASSERT_TRUE(code == CellFloor || code == CellBrick ||
                    (code >= CellBrickBomb && code <= CellBrickDisease))
            << int(code);
        if (code >= CellBrickBomb) ++hidden[code - CellBrickBomb];
      }
    for (int k = 0; k < 4; ++k) EXPECT_LE(hidden[k], 10);
    for (CellPos p : {CellPos{1, 1},
                      {2, 1},
                      {1, 2},
                      {12, 1},
                      {13, 1},
                      {13, 2},
                      {1, 10},
                      {1, 11},
                      {2, 11},
                      {13, 10},
                      {12, 11},
                      {13, 11},
                      {6, 5},
                      {7, 5},
                      {7, 6},
                      {7, 7},
                      {8, 7}})
      EXPECT_EQ(g.State().Cell(p.Column, p.Row), CellFloor);
  }
}

TEST(Arena, HiddenItemsDrawColumnThenRowAndRedrawBoth) {
  // (3,1); then (2,2) is a pillar, so both are drawn again: (5,1); then (1,1)
  // in the start area, lost at the end; then the most negative int as a column.
  ScriptedRandom random({-18, 1, 2, 2, 5, 14, 1, 1, std::numeric_limits<int>::min(), 3});
  Game g({}, &random);
  g.StartWith(1);  // the match start generates the arena
  EXPECT_EQ(g.State().Cell(3, 1), CellBrickBomb);
  EXPECT_EQ(g.State().Cell(5, 1), CellBrickBomb);
  EXPECT_EQ(g.State().Cell(1, 1), CellFloor);
  EXPECT_EQ(g.State().Cell(8, 3), CellBrickBomb);  // 2^31 mod 15 = 8
}

TEST(Arena, TileForCellAndCellOfPosition) {
  struct {
    std::int8_t Code;
    int Tile;
  } tiles[] = {{CellFloor, 12},
               {CellItemBomb, 13},
               {CellItemDisease, 16},
               {CellBrick, 3},
               {CellBrickSpeed, 3}};
  for (auto t : tiles) EXPECT_EQ(TileForCell(t.Code), t.Tile) << int(t.Code);
  struct {
    int X, Y;
    CellPos Cell;
  } cells[] = {
      {16, 4, {1, 1}}, {208, 164, {13, 11}}, {112, 84, {7, 6}}, {23, 9, {1, 1}}, {24, 10, {2, 2}}};
  for (auto c : cells) EXPECT_EQ(CellOfPosition(c.X, c.Y), c.Cell) << c.X << "," << c.Y;
}

// ---------------------------------------------------------------- match cycle

TEST(Match, FirstCommandStartsTheMatchAndSyncsTheArena) {
  Game g;
  g.Join(2);
  g.Now = 5000;
  g.Mark();
  g.Send(0, CmdIdle);

  EXPECT_EQ(g.Sink.Lines.back(), "starting game...\n");
  EXPECT_EQ(g.RepliesSinceMark(0), 0) << "the datagram that starts a match gets no reply";
  EXPECT_EQ(g.State().MatchStartClock, 5000u);
  EXPECT_EQ(g.State().LastTickClock, 5000u);
  const std::int32_t expectX[2] = {16, 208}, expectY[2] = {4, 164};
  for (int i = 0; i < 2; ++i) {
    const PlayerSlot& p = g.State().Slots[i];
    EXPECT_EQ(p.X, expectX[i]);
    EXPECT_EQ(p.Y, expectY[i]);
    EXPECT_EQ(p.LifeCounter, 64);
    EXPECT_EQ(p.BombsLeft, 1);
    EXPECT_EQ(p.FlameRange, 2);
    EXPECT_EQ(p.Speed, 3);
    EXPECT_EQ(p.Disease, DiseaseNone);
  }

  // Every datagram is closed and within 48 bytes; each goes to both players.
  int toOther = 0;
  for (std::size_t k = 0; k < g.Sink.Sent.size(); ++k) {
    const SentDatagram& d = g.Sink.Sent[k];
    ASSERT_LE(d.Bytes.size(), MaxDatagram);
    if (d.To == Game::PlayerEndpoint(1) && d.Bytes[0] == RecTile) ++toOther;
  }
  EXPECT_GT(toOther, 0);

  // Column by column, one tile per non-wall interior cell (floor 12, any
  // brick 3: what it hides stays hidden), then sound 3 and music right after
  // cell (13, 1).
  std::vector<Record> records = g.RecordsSinceMark();
  std::vector<Tile> expected;
  for (int c = 1; c <= 13; ++c)
    for (int r = 1; r <= 11; ++r) {
      const std::int8_t code = g.State().Cell(c, r);
      if (code == CellWall) continue;
      ASSERT_TRUE(code == CellFloor || (code >= CellBrick && code <= CellBrickDisease))
          << int{code};
      expected.push_back({c, r, code == CellFloor ? 12 : 3});
    }
  EXPECT_EQ(g.TilesSinceMark(), expected);
  auto at131 = std::find_if(records.begin(), records.end(), [](const Record& r) {
    return r.Bytes[0] == RecTile && r.Bytes[1] == 13 && r.Bytes[2] == 1;
  });
  ASSERT_TRUE(at131 != records.end() && at131 + 2 < records.end());
  EXPECT_EQ((at131 + 1)->Bytes, (std::vector<std::uint8_t>{RecSound, SoundMatchStart}));
  EXPECT_EQ((at131 + 2)->Bytes, (std::vector<std::uint8_t>{RecMusic}));
}

TEST(Match, SpawnBlinksThroughSixteenReplies) {
  Game g;
  g.StartWith(1);
  std::vector<int> hidden;
  for (int k = 0; k < 18; ++k) {
    g.Send(0, CmdIdle);
    hidden.push_back(ReplyY(g.LastReply(0), 0) == 255);
  }
  // Counter 63, 62, ... 48 after each reply: even ones above 48 are dark,
  // then the figure shows for good.
  const std::vector<int> expect = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(hidden, expect);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, LifeAlive);
}

TEST(Match, DyingThenTheWinnersHopThenTheNextMatch) {
  Game g;
  g.StartWith(2);
  g.OpenArena();
  g.Send(1, CmdIdle | BombBit);  // player 1 drops on its own start cell
  for (int k = 0; k < 49; ++k) g.Round();
  g.TickWith(0);
  ASSERT_EQ(g.State().Slots[1].LifeCounter, 4) << "killed by its own bomb in the 50th tick";
  EXPECT_EQ(g.State().Slots[1].Score, -1);

  // Dying: frames 31..34 at the figure's place, then hidden and waiting; that
  // datagram finds one player left and starts its hop.
  std::vector<int> frames, ys;
  for (int k = 0; k < 5; ++k) {
    g.Send(1, CmdLeft | BombBit);
    frames.push_back(ReplyFrame(g.LastReply(1), 1));
    ys.push_back(ReplyY(g.LastReply(1), 1));
  }
  EXPECT_EQ(frames, (std::vector<int>{31, 32, 33, 34, 35}));
  EXPECT_EQ(ys, (std::vector<int>{164, 164, 164, 164, 255}));
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 47);

  // The hop: Y 4 becomes 5; y = Y - hop[counter mod 7]; commands do nothing.
  frames.clear();
  ys.clear();
  for (int k = 0; k < 43; ++k) {
    g.Send(1, CmdIdle);  // the dead player keeps sending, so he is not dropped for silence
    g.Send(0, CmdDown | BombBit);
    frames.push_back(ReplyFrame(g.LastReply(0), 0));
    ys.push_back(ReplyY(g.LastReply(0), 0));
  }
  EXPECT_EQ(std::vector<int>(ys.begin(), ys.begin() + 7), (std::vector<int>{2, 1, 2, 3, 5, 5, 3}));
  EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 7),
            (std::vector<int>{36, 36, 36, 36, 35, 35, 36}));
  EXPECT_EQ(g.State().Slots[0].Y, 5);
  EXPECT_EQ(g.State().Slots[0].X, 16);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 0);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 0);

  const auto starts = std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n");
  g.Send(1, CmdIdle);
  EXPECT_EQ(std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n"), starts + 1);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 64);
  EXPECT_EQ(g.State().Slots[1].Score, -1) << "scores carry over";
}

TEST(Match, MatchTimeMakesEveryLivingPlayerHop) {
  ServerSettings settings;
  settings.MatchTime = 2000;
  Game g(settings);
  g.StartWith(2);
  const std::uint32_t start = g.State().MatchStartClock;
  int datagrams = 0;
  while (g.State().Slots[0].LifeCounter >= LifeAlive && datagrams < 100) {
    g.TickWith(0);
    ++datagrams;
  }
  // The reply reads the clock of the previous tick: 2100 ms had passed by then.
  EXPECT_EQ(g.State().LastTickClock - start, 2200u);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 47);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 47);
  const std::vector<std::uint8_t> reply = g.LastReply(0);
  EXPECT_EQ(reply[2], 0);
  EXPECT_EQ(reply[3], 0);

  // Both hop to the end; the first datagram after that starts the next match.
  for (int k = 0; k < 43; ++k) {
    g.Send(0, CmdIdle);
    g.Send(1, CmdIdle);
  }
  const auto starts = std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n");
  g.Send(0, CmdIdle);
  EXPECT_EQ(std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n"), starts + 1);
}

TEST(Match, ALonePlayerPlaysOnUntilTheTimeIsUp) {
  Game g;
  g.StartWith(1);
  for (int k = 0; k < 200; ++k) g.TickWith(0);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, LifeAlive);
}

}  // namespace
}  // namespace bg::test
