// The game rules played through the server core: arenas, the match cycle,
// walking, bombs and timed effects, deaths, scores, items and diseases.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// Each player occupies an 8-byte block in the reply, with byte 10 + 8 * slot holding the figure's
// y and byte 11 + 8 * slot its frame. The tests read 255 in the y byte as a figure that is not
// drawn; at() throws if the reply is too short for the slot.
int ReplyY(const std::vector<std::uint8_t>& reply, int slot) { return reply.at(10 + 8 * slot); }
int ReplyFrame(const std::vector<std::uint8_t>& reply, int slot) { return reply.at(11 + 8 * slot); }

// Keeps only the tile records for cell (c, r), in the order they were sent, so a test can follow
// how one cell is redrawn across ticks.
std::vector<Tile> TilesAt(const std::vector<Tile>& tiles, int c, int r) {
  std::vector<Tile> out;
  for (const Tile& t : tiles)
    if (t.Column == c && t.Row == r) out.push_back(t);
  return out;
}

// Drops a bomb for `slot` on cell (c, r) and leaves the figure where it was.
void DropAt(Game& g, int slot, int c, int r, int range = 2) {
  // A reference into the live state, so the range and bomb count set below apply to the figure
  // that actually drops.
  PlayerSlot& p = g.State().Slots[slot];
  const std::int32_t x = p.X, y = p.Y;
  // DropBomb puts the bomb under the figure, so the figure is moved onto the target cell for the
  // drop.
  g.Place(slot, c, r);
  p.FlameRange = static_cast<std::int8_t>(range);
  // The drop is refused at zero bombs (see NoBombWithoutBombsLeftOrOnABlockedCell); this keeps at
  // least one, so every call leaves a bomb on (c, r).
  p.BombsLeft = std::max<std::int8_t>(p.BombsLeft, 1);
  // The idle command with the bomb bit drops without taking a walking step that could move the
  // figure off (c, r) first.
  DropBomb(g.State(), slot, CmdIdle | BombBit);
  // Restoring x and y afterwards leaves the bomb on (c, r) while the caller places the figure
  // wherever the blast should or should not reach.
  p.X = x;
  p.Y = y;
}

// A linear search over the first Count bomb records. The pointer goes straight into the state's
// record array, so a test can set Step to time the fuse; nullptr means no bomb was recorded on
// that cell.
BombRecord* BombAt(Game& g, int c, int r) {
  for (int k = 0; k < g.State().Effects.Bombs.Count; ++k) {
    BombRecord& b = g.State().Effects.Bombs.Records[k];
    if (b.Column == c && b.Row == r) return &b;
  }
  return nullptr;
}

// A running match of n players on an open arena, all figures parked on
// their start cells and past their spawn blinking.
Game* OpenMatch(Game& g, int n) {
  // Starting the match generates a random arena; OpenArena then gives the tests a predictable
  // board.
  g.StartWith(n);
  g.OpenArena();
  // LifeAlive is the value the spawn count stops at (see SpawnBlinksThroughSixteenReplies), so
  // figures are solid and can be hit from the first datagram.
  for (int i = 0; i < n; ++i) g.State().Slots[i].LifeCounter = LifeAlive;
  return &g;
}

// ---------------------------------------------------------------- arena

TEST(Arena, EveryArenaHasBorderPillarsAndAClearStartArea) {
  // Three seeds give three different arenas; the fixed walls and the cleared start cells must hold
  // for each of them.
  for (std::uint32_t seed : {1u, 7u, 1234u}) {
    LcgRandom random(seed);
    Game g({}, &random);
    g.StartWith(1);  // the match start generates the arena
    // Counts how many bricks hide each of the four item kinds, indexed from CellBrickBomb on.
    int hidden[4] = {};
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) {
        const std::int8_t code = g.State().Cell(c, r);
        // The outer ring (columns 0 and 14, rows 0 and 12) and every cell with both coordinates
        // even are fixed walls; every other cell is floor, plain brick or a brick hiding an item.
        const bool wall = c == 0 || c == 14 || r == 0 || r == 12 || (c % 2 == 0 && r % 2 == 0);
        if (wall) {
          EXPECT_EQ(code, CellWall) << c << "," << r;
          continue;
        }
        ASSERT_TRUE(code == CellFloor || code == CellBrick ||
                    (code >= CellBrickBomb && code <= CellBrickDisease))
            << int(code);
        // This index assumes the four hiding-brick codes run consecutively from CellBrickBomb to
        // CellBrickDisease, as the range check above also does.
        if (code >= CellBrickBomb) ++hidden[code - CellBrickBomb];
      }
    // No seed may hide more than 10 of any one item.
    for (int k = 0; k < 4; ++k) EXPECT_LE(hidden[k], 10);
    // The three cells at each of the four corners plus five cells in the middle must stay floor,
    // so no figure starts boxed in.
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
  // The expected cells fit a draw whose magnitude is reduced by the arena size: -18 gives column 3
  // and 14 gives row 1.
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
  // Floor is tile 12 and every brick, plain or hiding an item, is tile 3, so a hidden item cannot
  // be seen in the tiles.
  for (auto t : tiles) EXPECT_EQ(ServerCore::TileForCell(t.Code), t.Tile) << int(t.Code);
  struct {
    int X, Y;
    CellPos Cell;
  } cells[] = {
      {16, 4, {1, 1}}, {208, 164, {13, 11}}, {112, 84, {7, 6}}, {23, 9, {1, 1}}, {24, 10, {2, 2}}};
  // The cases fix where a position's cell changes: between x 23 and 24 for the column, and between
  // y 9 and 10 for the row.
  for (auto c : cells) EXPECT_EQ(CellOfPosition(c.X, c.Y), c.Cell) << c.X << "," << c.Y;
}

// ---------------------------------------------------------------- match cycle

TEST(Match, FirstCommandStartsTheMatchAndSyncsTheArena) {
  Game g;
  g.Join(2);
  // The fake clock value is written into both MatchStartClock and LastTickClock, so the match
  // timer and the tick timer both count from this first command.
  g.Now = 5000;
  g.Mark();
  g.Send(0, CmdIdle);

  EXPECT_EQ(g.Sink.Lines.back(), "starting game...\n");
  EXPECT_EQ(g.RepliesSinceMark(0), 0) << "the datagram that starts a match gets no reply";
  EXPECT_EQ(g.State().MatchStartClock, 5000u);
  EXPECT_EQ(g.State().LastTickClock, 5000u);
  // (16, 4) and (208, 164) are the positions of cells (1, 1) and (13, 11), the opposite corners,
  // as CellOfPosition confirms above.
  const std::int32_t expectX[2] = {16, 208}, expectY[2] = {4, 164};
  for (int i = 0; i < 2; ++i) {
    const PlayerSlot& p = g.State().Slots[i];
    EXPECT_EQ(p.X, expectX[i]);
    EXPECT_EQ(p.Y, expectY[i]);
    // 64 is where the spawn count starts; SpawnBlinksThroughSixteenReplies follows it down to
    // LifeAlive.
    EXPECT_EQ(p.LifeCounter, 64);
    EXPECT_EQ(p.BombsLeft, 1);
    EXPECT_EQ(p.FlameRange, 2);
    EXPECT_EQ(p.Speed, 3);
    EXPECT_EQ(p.Disease, DiseaseNone);
  }

  // Every datagram is closed and within 48 bytes; each goes to both players.
  int toOther = 0;
  // Checks every datagram sent so far, not only those since the mark, and counts the ones starting
  // with a tile record that went to player 1.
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
  // The loop is column-major, matching the order in which the server sends the sync tiles: rows 1
  // to 11 of column 1, then column 2, and so on.
  for (int c = 1; c <= 13; ++c)
    for (int r = 1; r <= 11; ++r) {
      const std::int8_t code = g.State().Cell(c, r);
      if (code == CellWall) continue;
      ASSERT_TRUE(code == CellFloor || (code >= CellBrick && code <= CellBrickDisease))
          << int{code};
      expected.push_back({c, r, code == CellFloor ? 12 : 3});
    }
  EXPECT_EQ(g.TilesSinceMark(), expected);
  // (13, 1) is the first cell of the last column, so the sound and music records come in the
  // middle of the tile stream, not at its end.
  auto at131 = std::find_if(records.begin(), records.end(), [](const Record& r) {
    return r.Bytes[0] == RecTile && r.Bytes[1] == 13 && r.Bytes[2] == 1;
  });
  // Two records must follow the match before the +1 and +2 lookups below can be read.
  ASSERT_TRUE(at131 != records.end() && at131 + 2 < records.end());
  EXPECT_EQ((at131 + 1)->Bytes, (std::vector<std::uint8_t>{RecSound, SoundMatchStart}));
  EXPECT_EQ((at131 + 2)->Bytes, (std::vector<std::uint8_t>{RecMusic}));
}

TEST(Match, SpawnBlinksThroughSixteenReplies) {
  Game g;
  g.StartWith(1);
  std::vector<int> hidden;
  // 18 replies cover the 16 blinking ones plus two more, to show the figure stays visible once the
  // count reaches LifeAlive.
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
  // With nobody else near, this bomb on (13, 11) can only kill its own owner, which costs that
  // player one point.
  g.Send(1, CmdIdle | BombBit);  // player 1 drops on its own start cell
  // 49 rounds and the tick below make the 50 ticks a fuse runs, as
  // AFuseRunsFiftyTicksThenNineFlamesBurnFiveTicks shows.
  for (int k = 0; k < 49; ++k) g.Round();
  g.TickWith(0);
  // 4 is where a killed figure's count is set; the following replies count the dying animation on
  // from there.
  ASSERT_EQ(g.State().Slots[1].LifeCounter, 4) << "killed by its own bomb in the 50th tick";
  EXPECT_EQ(g.State().Slots[1].Score, -1);

  // Dying: frames 31..34 at the figure's place, then hidden and waiting; that
  // datagram finds one player left and starts its hop.
  std::vector<int> frames, ys;
  // Commands sent while dying neither move the figure nor drop a bomb: x stays put and the y byte
  // keeps 164 until the figure is hidden.
  for (int k = 0; k < 5; ++k) {
    g.Send(1, CmdLeft | BombBit);
    frames.push_back(ReplyFrame(g.LastReply(1), 1));
    ys.push_back(ReplyY(g.LastReply(1), 1));
  }
  EXPECT_EQ(frames, (std::vector<int>{31, 32, 33, 34, 35}));
  EXPECT_EQ(ys, (std::vector<int>{164, 164, 164, 164, 255}));
  // 47 shows the survivor's count has already dropped below LifeAlive into the hop, one reply
  // after the last opponent was gone.
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 47);

  // The hop: Y 4 becomes 5; y = Y - hop[counter mod 7]; commands do nothing.
  frames.clear();
  ys.clear();
  // 43 datagrams from each player are enough for the winner's count to run down to 0, the waiting
  // value.
  for (int k = 0; k < 43; ++k) {
    g.Send(1, CmdIdle);  // the dead player keeps sending, so he is not dropped for silence
    g.Send(0, CmdDown | BombBit);
    frames.push_back(ReplyFrame(g.LastReply(0), 0));
    ys.push_back(ReplyY(g.LastReply(0), 0));
  }
  // The seven ys match a hop table of 3, 4, 3, 2, 0, 0, 2 taken away from Y 5, and they repeat
  // every seven replies.
  EXPECT_EQ(std::vector<int>(ys.begin(), ys.begin() + 7), (std::vector<int>{2, 1, 2, 3, 5, 5, 3}));
  EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 7),
            (std::vector<int>{36, 36, 36, 36, 35, 35, 36}));
  EXPECT_EQ(g.State().Slots[0].Y, 5);
  EXPECT_EQ(g.State().Slots[0].X, 16);
  // The down-with-bomb commands sent during the hop dropped no bomb.
  EXPECT_EQ(g.State().Effects.Bombs.Count, 0);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, 0);

  // Counts the start lines so far, so the check below sees exactly one new start.
  const auto starts = std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n");
  g.Send(1, CmdIdle);
  EXPECT_EQ(std::count(g.Sink.Lines.begin(), g.Sink.Lines.end(), "starting game...\n"), starts + 1);
  // The new match put the winner back at the spawn count of 64.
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
  // The 100-datagram cap ends the loop even if the time limit never ends the match, so the test
  // fails instead of hanging.
  while (g.State().Slots[0].LifeCounter >= LifeAlive && datagrams < 100) {
    g.TickWith(0);
    ++datagrams;
  }
  // The reply reads the clock of the previous tick: 2100 ms had passed by then.
  EXPECT_EQ(g.State().LastTickClock - start, 2200u);
  // When time runs out, every figure that was still alive enters the hop at 47, not only a last
  // survivor.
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
  // 200 ticks stay inside the default match time, and a lone player is never a last survivor, so
  // no hop starts.
  for (int k = 0; k < 200; ++k) g.TickWith(0);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, LifeAlive);
}

// ---------------------------------------------------------------- walking

TEST(Walking, StepsToThePixel) {
  // One walking step per case on an open arena: the start position, speed and disease, the cells
  // to block, and the position expected after one command.
  struct Case {
    const char* Name;
    std::int32_t X, Y;
    int Speed, Disease, Direction;
    std::vector<CellPos> Blocked;  // cells of blockCode on the open arena
    std::int32_t ExpectX, ExpectY;
    std::int8_t BlockCode = CellBrick;
  } cases[] = {
      {"right in an open row", 16, 4, 3, DiseaseNone, CmdRight, {}, 19, 4},
      {"free step looks at no cell", 19, 4, 3, DiseaseNone, CmdRight, {{2, 1}}, 22, 4},
      {"right stops flush at a pillar", 14, 20, 3, DiseaseNone, CmdRight, {}, 16, 20},
      {"right slides up past a pillar", 16, 14, 3, DiseaseNone, CmdRight, {}, 16, 11},
      {"right slides down past the wall", 16, 2, 3, DiseaseNone, CmdRight, {}, 16, 5},
      {"left stops flush at the border", 16, 4, 3, DiseaseNone, CmdLeft, {}, 14, 4},
      {"up stops flush at the border", 16, 4, 3, DiseaseNone, CmdUp, {}, 16, 3},
      {"up slides left past a pillar", 20, 35, 3, DiseaseNone, CmdUp, {}, 17, 35},
      {"down slides left past a pillar", 20, 3, 3, DiseaseNone, CmdDown, {}, 19, 5},
      {"down slides right past a pillar", 40, 3, 3, DiseaseNone, CmdDown, {}, 41, 5},
      {"down stops flush at a brick", 16, 19, 3, DiseaseNone, CmdDown, {{1, 3}}, 16, 21},
      {"a bomb blocks like a wall", 16, 4, 3, DiseaseNone, CmdRight, {{2, 1}}, 16, 4, CellBomb},
      {"fast crosses most of a cell", 16, 4, 3, DiseaseFast, CmdRight, {}, 25, 4},
      {"fast still stops flush", 200, 4, 3, DiseaseFast, CmdRight, {}, 208, 4},
      {"slow walks at one pixel", 16, 4, 7, DiseaseSlow, CmdRight, {}, 17, 4},
      {"speed 0 stands still", 16, 4, 0, DiseaseNone, CmdRight, {}, 16, 4},
  };
  // Each case gets a fresh game, so cells blocked in one case do not carry into the next.
  for (const Case& c : cases) {
    Game g;
    OpenMatch(g, 1);
    // BlockCode defaults to CellBrick; only the bomb case uses CellBomb, to show a bomb cell stops
    // a figure just as a brick does.
    for (CellPos b : c.Blocked) g.State().Cell(b.Column, b.Row) = c.BlockCode;
    PlayerSlot& p = g.State().Slots[0];
    p.X = c.X;
    p.Y = c.Y;
    p.Speed = static_cast<std::int8_t>(c.Speed);
    p.Disease = c.Disease;
    // A disease only acts while the count is in its range; 148 is what a disease item sets (see
    // ADiseaseItemDrawsTwoToFiveAndRestartsTheCounter).
    if (c.Disease != DiseaseNone) p.LifeCounter = 148;
    g.Send(0, static_cast<std::uint8_t>(c.Direction));
    // At speed 3 a normal step is 3 pixels, fast is 9 (16 to 25) and slow is 1. From x 19 the step
    // ignores the brick at (2, 1): the next cell is only checked from the cell-aligned x 16.
    EXPECT_EQ(p.X, c.ExpectX) << c.Name;
    EXPECT_EQ(p.Y, c.ExpectY) << c.Name;
    EXPECT_EQ(p.Speed, c.Speed) << c.Name << ": a disease leaves Speed alone";
  }
}

TEST(Walking, RepeatedStepsEndFlushAndCornersAreRounded) {
  Game g;
  OpenMatch(g, 1);
  g.State().Cell(1, 3) = CellBrick;
  PlayerSlot& p = g.State().Slots[0];
  std::vector<std::int32_t> ys;
  // Eight downs from y 4 in column 1, with a brick at (1, 3): 3 pixels each until the last step is
  // cut short to 21, after which further downs stay there.
  for (int k = 0; k < 8; ++k) {
    g.Send(0, CmdDown);
    ys.push_back(p.Y);
  }
  EXPECT_EQ(ys, (std::vector<std::int32_t>{7, 10, 13, 16, 19, 21, 21, 21}));

  // From x 20 at the top, walking down slides left into column 1's corridor.
  p.X = 20;
  p.Y = 3;
  std::vector<std::pair<int, int>> path;
  for (int k = 0; k < 3; ++k) {
    g.Send(0, CmdDown);
    path.push_back({p.X, p.Y});
  }
  EXPECT_EQ(path, (std::vector<std::pair<int, int>>{{19, 5}, {16, 5}, {16, 8}}));
}

TEST(Walking, AFigureWalksOffItsOwnFreshBomb) {
  Game g;
  OpenMatch(g, 1);
  // Drops on the start cell (1, 1), where the figure still stands.
  g.Send(0, CmdIdle | BombBit);
  ASSERT_EQ(g.State().Cell(1, 1), CellBomb);
  // Bomb cells block walking, yet the figure standing on its own fresh bomb may still leave it;
  // the first down takes it from y 4 to 7.
  g.Send(0, CmdDown);
  EXPECT_EQ(g.State().Slots[0].Y, 7);
}

TEST(Walking, WalkAndIdleFrames) {
  Game g;
  OpenMatch(g, 1);
  std::vector<int> frames;
  // StatusCache[4] is the frame the reply will carry; ten right steps run through the walking
  // frames 8 to 13 in a back-and-forth cycle.
  for (int k = 0; k < 10; ++k) {
    g.Send(0, CmdRight);
    frames.push_back(g.State().Slots[0].StatusCache[4]);
  }
  EXPECT_EQ(frames, (std::vector<int>{9, 10, 9, 8, 11, 12, 13, 12, 11, 8}));

  frames.clear();
  for (int k = 0; k < 70; ++k) {
    g.Send(0, CmdIdle);
    frames.push_back(g.State().Slots[0].StatusCache[4]);
  }
  // The first 49 idle replies show the standing frame 7; after that an idle animation of 28, 29
  // and 30 begins.
  for (int k = 0; k < 49; ++k) EXPECT_EQ(frames[k], 7) << "idle " << k + 1;
  EXPECT_EQ(std::vector<int>(frames.begin() + 49, frames.begin() + 59),
            (std::vector<int>{28, 28, 29, 29, 29, 28, 28, 30, 30, 30}));
  // The idle animation is ten replies long: reply 60 and reply 70 repeat reply 50.
  EXPECT_EQ(frames[59], frames[49]);
  EXPECT_EQ(frames[69], frames[59]);

  g.Send(0, CmdUp);
  // Expects frame 16, computed as 2 * 7 + 2, after 70 idle replies.
  EXPECT_EQ(g.State().Slots[0].StatusCache[4], 2 * 7 + 2) << "the first step after a pause";
}

// ---------------------------------------------------------------- bombs

TEST(Bombs, AFuseRunsFiftyTicksThenNineFlamesBurnFiveTicks) {
  Game g;
  OpenMatch(g, 1);
  g.Place(0, 7, 5);
  // Dropping takes the player's only bomb at once; the bomb comes back when it explodes.
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Cell(7, 5), CellBomb) << "blocks at once";
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 0);
  // The figure leaves the bomb for (1, 1), outside the blast of range 2, so the test sees only the
  // bomb's own records.
  g.Place(0, 1, 1);

  g.Mark();
  for (int k = 0; k < 49; ++k) g.TickWith(0);
  std::vector<Tile> tiles = g.TilesSinceMark();
  ASSERT_EQ(tiles.size(), 49u);
  const int bombTiles[8] = {9, 9, 10, 10, 11, 11, 10, 10};
  // Every fuse tick redraws the bomb tile from the eight-entry table indexed by step mod 8: step 1
  // gives 9, step 3 gives 10, step 5 gives 11.
  for (int step = 1; step <= 49; ++step)
    EXPECT_EQ(tiles[step - 1], (Tile{7, 5, bombTiles[step % 8]}));
  std::vector<Record> records = g.RecordsSinceMark();
  ASSERT_GE(records.size(), 2u);
  // The range record comes second, right after the first fuse tile, and is sent only once for the
  // whole fuse.
  EXPECT_EQ(records[1].Bytes, (std::vector<std::uint8_t>{RecRange, 2}))
      << "with the first tile only";
  EXPECT_EQ(g.CountSinceMark(RecRange), 1);
  EXPECT_EQ(g.CountSinceMark(RecSound), 0);

  g.Mark();
  g.TickWith(0);  // the 50th tick
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundExplosion), 1);
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
  // With range 2 the blast is 1 + 4 * 2 = 9 flames, listed in the order centre, up, right, down,
  // left, each with its own piece tile.
  const std::vector<Tile> flames = {{7, 5, 34}, {7, 4, 26}, {7, 3, 30}, {8, 5, 27}, {9, 5, 31},
                                    {7, 6, 28}, {7, 7, 32}, {6, 5, 29}, {5, 5, 33}};
  EXPECT_EQ(g.TilesSinceMark(), flames);
  // Each flame cell holds the slot number of the bomb's owner, 0 here, which is how later deaths
  // are credited.
  for (const Tile& t : flames) EXPECT_EQ(g.State().Cell(t.Column, t.Row), 0);

  // Phases 1, 0, 1, 2, 3, then floor in the fifth tick after.
  for (int phase : {0, 1, 2, 3}) {
    g.Mark();
    g.TickWith(0);
    std::vector<Tile> now = g.TilesSinceMark();
    ASSERT_EQ(now.size(), flames.size());
    // Each further tick shifts every flame tile by 9 per phase: phase 0 gives the piece tile minus
    // 9, phase 3 gives it plus 18.
    for (std::size_t k = 0; k < now.size(); ++k)
      EXPECT_EQ(now[k].Index, flames[k].Index + 9 * (phase - 1));
  }
  g.Mark();
  g.TickWith(0);
  // In the fifth tick after the blast every flame cell is redrawn as floor 12 and turned back into
  // floor.
  for (const Tile& t : g.TilesSinceMark()) EXPECT_EQ(t.Index, 12);
  EXPECT_EQ(g.TilesSinceMark().size(), flames.size());
  for (const Tile& t : flames) EXPECT_EQ(g.State().Cell(t.Column, t.Row), CellFloor);
  EXPECT_EQ(g.State().Effects.Flames.Count(), 0);
}

// One blast: the bomb's cell and range, the cell codes set beforehand, the flame records expected
// in queue order, and the bricks expected to crumble and items expected to burn.
struct ArmCase {
  const char* Name;
  CellPos Bomb;
  int Range;
  std::vector<std::pair<CellPos, std::int8_t>> Setup;
  std::vector<FlameRecord> Flames;
  std::vector<CellPos> Crumbling, Burning;
};

TEST(Bombs, ArmsStopAtWallsPillarsBricksItemsAndBombs) {
  // Arms run centre, up, right, down, left and stop before walls and pillars. A brick or item ends
  // an arm on its own cell with no flame: the brick crumbles and the item burns. An existing flame
  // is passed over.
  const ArmCase cases[] = {
      {"walls and a pillar",
       {2, 3},
       2,
       {},
       {{1, 2, 3, 8}, {1, 3, 3, 1}, {1, 4, 3, 5}, {1, 1, 3, 3}},
       {},
       {}},
      {"brick, item, border",
       {3, 3},
       3,
       {{{3, 4}, CellBrickRange}, {{5, 3}, CellItemBomb}},
       {{1, 3, 3, 8}, {1, 3, 2, 0}, {1, 3, 1, 0}, {1, 4, 3, 1}, {1, 2, 3, 3}, {1, 1, 3, 3}},
       {{3, 4}},
       {{5, 3}}},
      {"flames pass over flames",
       {5, 1},
       1,
       {{{4, 1}, 2}, {{6, 1}, CellFloor}},
       {{1, 5, 1, 8}, {1, 6, 1, 5}, {1, 5, 2, 6}, {1, 4, 1, 7}},
       {},
       {}},
  };
  for (const ArmCase& c : cases) {
    Game g;
    OpenMatch(g, 1);
    // The third case writes 2 into (4, 1), a flame owned by slot 2, to show the arm passes over it
    // and takes it over.
    for (auto [cell, code] : c.Setup) g.State().Cell(cell.Column, cell.Row) = code;
    DropAt(g, 0, c.Bomb.Column, c.Bomb.Row, c.Range);
    // Setting Step to 50 makes the next tick the 50th fuse tick, so the bomb goes off right away.
    g.State().Effects.Bombs.Records[0].Step = 50;
    g.TickWith(0);
    const auto& q = g.State().Effects.Flames;
    ASSERT_EQ(q.Count(), static_cast<int>(c.Flames.size())) << c.Name;
    for (int k = 0; k < q.Count(); ++k) {
      EXPECT_EQ(q.At(k).Column, c.Flames[k].Column) << c.Name << " " << k;
      EXPECT_EQ(q.At(k).Row, c.Flames[k].Row) << c.Name << " " << k;
      EXPECT_EQ(q.At(k).Piece, c.Flames[k].Piece) << c.Name << " " << k;
      // Only Column, Row and Piece are compared with the expected records; each flame cell must
      // now belong to slot 0.
      EXPECT_EQ(g.State().Cell(q.At(k).Column, q.At(k).Row), 0) << c.Name;
    }
    ASSERT_EQ(g.State().Effects.Crumbles.Count(), static_cast<int>(c.Crumbling.size())) << c.Name;
    ASSERT_EQ(g.State().Effects.Burns.Count(), static_cast<int>(c.Burning.size())) << c.Name;
    for (CellPos p : c.Crumbling)
      EXPECT_EQ(g.State().Cell(p.Column, p.Row), CellBrickRange - 14) << c.Name;
    for (CellPos p : c.Burning) EXPECT_EQ(g.State().Cell(p.Column, p.Row), CellBurning) << c.Name;
  }
}

TEST(Bombs, ABrickCrumblesIntoItsItemWhichAFlameThenBurns) {
  Game g;
  OpenMatch(g, 1);
  g.State().Cell(3, 2) = CellBrickRange;
  DropAt(g, 0, 3, 1, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  for (int k = 0; k < 6; ++k) g.TickWith(0);
  std::vector<int> brick;
  // The brick at (3, 2) crumbles through tiles 4 to 8, and the range item's tile replaces it in
  // the fifth tick.
  for (const Tile& t : TilesAt(g.TilesSinceMark(), 3, 2)) brick.push_back(t.Index);
  EXPECT_EQ(brick, (std::vector<int>{4, 5, 6, 7, 8, 14}))
      << "revealed in the fifth tick after the hit";
  EXPECT_EQ(g.State().Cell(3, 2), CellItemRange);

  // The second bomb reaches the now-exposed item below it with range 1, which starts the item
  // burning.
  DropAt(g, 0, 3, 3, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  for (int k = 0; k < 7; ++k) g.TickWith(0);
  std::vector<int> item;
  for (const Tile& t : TilesAt(g.TilesSinceMark(), 3, 2)) item.push_back(t.Index);
  EXPECT_EQ(item, (std::vector<int>{53, 54, 55, 56, 57, 58, 12}))
      << "floor in the sixth tick after";
  EXPECT_EQ(g.State().Cell(3, 2), CellFloor);
}

TEST(Bombs, AChainGoesOffOneOrTwoTicksLater) {
  // Where the pass has yet to come to the bomb it goes off in the next tick;
  // where it has passed it already, one tick after that.
  for (bool chainedFirstInList : {false, true}) {
    Game g;
    OpenMatch(g, 2);
    // Swapping the drop order swaps which bomb comes first in the record list, and that order
    // decides when the chained bomb is reached in a pass.
    if (chainedFirstInList) {
      DropAt(g, 1, 5, 1);
      DropAt(g, 0, 3, 1);
    } else {
      DropAt(g, 0, 3, 1);
      DropAt(g, 1, 5, 1);
    }
    // The bomb at (3, 1) goes off on the next tick; its right arm of range 2 reaches (5, 1), whose
    // own fuse (Step 10) is still far from done.
    BombAt(g, 3, 1)->Step = 50;
    BombAt(g, 5, 1)->Step = 10;
    // Both figures are moved to the far corner, out of both blasts.
    g.Place(0, 13, 11);
    g.Place(1, 13, 9);
    int ticks = 0;
    while (g.State().Cell(5, 1) == CellBomb && ticks < 10) {
      g.TickWith(0);
      ++ticks;
    }
    // Three ticks when the chained bomb is first in the list, because the pass has already gone by
    // it; two when it comes later.
    EXPECT_EQ(ticks, chainedFirstInList ? 3 : 2);
    // The chained bomb's own flame overwrites the trigger's, so the cell holds slot 1.
    EXPECT_EQ(g.State().Cell(5, 1), 1) << "its flame belongs to its own owner";
    EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
    EXPECT_EQ(g.State().Slots[1].BombsLeft, 1);
  }
}

TEST(Bombs, BombsOfDifferentPlayersDroppedBetweenTicksGoOffTogether) {
  Game g;
  OpenMatch(g, 2);
  // Both bombs are dropped on the start cells (1, 1) and (13, 11) in the same interval between
  // ticks.
  g.Send(0, CmdIdle | BombBit);
  g.Send(1, CmdIdle | BombBit);
  // The figures move to the middle, out of both blasts, before the fuses run down.
  g.Place(0, 7, 5);
  g.Place(1, 7, 7);
  g.Mark();
  // After 50 rounds both fuses have ended in the same tick, giving two explosion sounds.
  for (int k = 0; k < 50; ++k) g.Round();
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundExplosion), 2);
  EXPECT_EQ(g.State().Cell(1, 1), 0);
  EXPECT_EQ(g.State().Cell(13, 11), 1);
}

TEST(Bombs, NoBombWithoutBombsLeftOrOnABlockedCell) {
  Game g;
  OpenMatch(g, 1);
  g.Send(0, CmdIdle | BombBit);
  // The second drop is refused because the only bomb is already out.
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1);
  g.State().Slots[0].BombsLeft = 3;
  // Even with bombs in hand, a drop onto the bomb cell the figure stands on is refused and costs
  // nothing.
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1) << "a bomb cell is not passable";
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 3);
}

// ---------------------------------------------------------------- deaths and scores

TEST(Deaths, AFlameKillsAndCreditsItsOwner) {
  Game g;
  OpenMatch(g, 2);
  // Player 0's bomb at (7, 5) with range 2; player 1 stands on (7, 6), in its down arm.
  DropAt(g, 0, 7, 5);
  g.Place(1, 7, 6);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  g.TickWith(0);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 4);
  EXPECT_EQ(g.State().Slots[0].Score, 1);
  EXPECT_EQ(g.State().Slots[1].Score, -1);
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundKilled), 1);
  // Text records carry three bytes before the message text, so the comparison starts at byte 3.
  const std::string text = "p1 was killed by p0.";
  bool messageSeen = false;
  for (const Record& r : g.RecordsSinceMark())
    if (r.Bytes[0] == RecText && std::string(r.Bytes.begin() + 3, r.Bytes.end()) == text)
      messageSeen = true;
  EXPECT_TRUE(messageSeen);

  // The flames stay one more tick; the dying player's count does not drop back to 4 and the score
  // is not charged again.
  g.TickWith(0);
  EXPECT_EQ(g.State().Slots[1].Score, -1) << "a dying player is not killed again";
}

TEST(Deaths, AnOwnBombCostsOnePointAndGivesNone) {
  Game g;
  OpenMatch(g, 2);
  g.State().Slots[1].Score = 4;
  DropAt(g, 0, 7, 5);
  // Player 0 is put back onto its own bomb to be hit by it.
  g.Place(0, 7, 5);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  // Player 1's score of 4 shows a suicide credits no one else.
  g.TickWith(1);
  EXPECT_EQ(g.State().Slots[0].Score, -1);
  EXPECT_EQ(g.State().Slots[1].Score, 4);
  bool messageSeen = false;
  for (const Record& r : g.RecordsSinceMark())
    if (r.Bytes[0] == RecText &&
        std::string(r.Bytes.begin() + 3, r.Bytes.end()) == "p0 was killed by p0.")
      messageSeen = true;
  EXPECT_TRUE(messageSeen);
}

TEST(Deaths, ScoresStopAt99AndMinus99) {
  struct {
    int Killer, Victim, ExpectKiller, ExpectVictim;
  } cases[] = {{99, 0, 99, -1}, {5, -99, 6, -99}, {98, -98, 99, -99}};
  for (auto c : cases) {
    Game g;
    OpenMatch(g, 2);
    // Cases cover a killer already at 99, a victim already at -99, and both moving one step onto
    // the limits.
    g.State().Slots[0].Score = static_cast<std::int8_t>(c.Killer);
    g.State().Slots[1].Score = static_cast<std::int8_t>(c.Victim);
    g.State().Cell(13, 11) = 0;  // a flame of player 0 under player 1
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].Score, c.ExpectKiller);
    EXPECT_EQ(g.State().Slots[1].Score, c.ExpectVictim);
  }
}

TEST(Deaths, ACrossingFlameBelongsToTheLaterBomb) {
  Game g;
  OpenMatch(g, 3);
  // Both bombs have range 2, and their arms cross at (3, 3).
  DropAt(g, 0, 3, 1);  // down arm: (3,2), (3,3)
  DropAt(g, 2, 1, 3);  // right arm: (2,3), (3,3)
  // Player 0's bomb goes off in the first tick and player 2's in the second, so the second blast
  // takes over the crossing cell.
  BombAt(g, 3, 1)->Step = 50;
  BombAt(g, 1, 3)->Step = 49;
  g.Place(0, 13, 11);
  g.Place(2, 13, 9);
  g.TickWith(0);
  // After the first tick (3, 3) holds player 0's flame; after the second it holds player 2's.
  EXPECT_EQ(g.State().Cell(3, 3), 0);
  g.TickWith(0);
  EXPECT_EQ(g.State().Cell(3, 3), 2);
  // A player standing in the crossing cell is killed and credited to the later bomb's owner,
  // player 2, with nothing for player 0.
  g.Place(1, 3, 3);
  g.Send(1, CmdIdle);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 4);
  EXPECT_EQ(g.State().Slots[2].Score, 1);
  EXPECT_EQ(g.State().Slots[0].Score, 0);

  // The earlier record's end clears the cell; the later one still draws
  // flames there until its own end.
  for (int k = 0; k < 3; ++k) g.TickWith(0);
  g.Mark();
  g.TickWith(0);
  EXPECT_EQ(g.State().Cell(3, 3), CellFloor);
  auto tiles = TilesAt(g.TilesSinceMark(), 3, 3);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].Index, 12);
  // In the same tick the cell is first drawn as floor 12 by the earlier blast's end, then as a
  // flame tile again by the later blast.
  EXPECT_GE(tiles[1].Index, 17);
  g.Mark();
  g.TickWith(0);
  tiles = TilesAt(g.TilesSinceMark(), 3, 3);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].Index, 12);
}

TEST(Deaths, ABombDroppedWhereACrossingFlameEndedEarlySurvivesTheLaterEnd) {
  Game g;
  OpenMatch(g, 3);
  DropAt(g, 0, 3, 1);
  DropAt(g, 2, 1, 3);
  BombAt(g, 3, 1)->Step = 50;
  BombAt(g, 1, 3)->Step = 49;
  g.Place(0, 13, 11);
  g.Place(2, 13, 9);
  // Six ticks from the first blast: the earlier record's end has turned (3, 3) to floor, while the
  // later record is still running.
  for (int k = 0; k < 6; ++k) g.TickWith(0);  // player 0's record of (3,3) has ended
  ASSERT_EQ(g.State().Cell(3, 3), CellFloor);
  g.Place(1, 3, 3);
  // Floor left by the ended record is open again, so a new bomb may be dropped on the crossing
  // cell.
  g.Send(1, CmdIdle | BombBit);
  ASSERT_EQ(g.State().Cell(3, 3), CellBomb);
  g.Mark();
  g.TickWith(0);  // player 2's record of (3,3) ends now
  // The later blast's end does not wipe a bomb that now sits in its cell; only bomb tiles 9 to 11
  // are drawn there.
  EXPECT_EQ(g.State().Cell(3, 3), CellBomb);
  for (const Tile& t : TilesAt(g.TilesSinceMark(), 3, 3))
    EXPECT_TRUE(t.Index >= 9 && t.Index <= 11);
}

TEST(Bombs, ABombDroppedOnABurningItemSurvivesTheBurnsEnd) {
  Game g;
  OpenMatch(g, 1);
  // An uncovered bomb item directly below the range-1 bomb at (3, 1), so the blast sets it
  // burning.
  g.State().Cell(3, 2) = CellItemBomb;
  DropAt(g, 0, 3, 1, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.TickWith(0);
  ASSERT_EQ(g.State().Cell(3, 2), CellBurning);
  g.Place(0, 3, 2);
  g.Send(0, CmdIdle | BombBit);  // a burning item is passable
  ASSERT_EQ(g.State().Cell(3, 2), CellBomb);
  // The figure moves away to the far corner so it is not hit when this bomb later goes off.
  g.Place(0, 13, 11);
  for (int k = 0; k < 6; ++k) g.TickWith(0);
  EXPECT_EQ(g.State().Effects.Burns.Count(), 0);
  // Six ticks run past the burn's end, which leaves the bomb in the cell.
  EXPECT_EQ(g.State().Cell(3, 2), CellBomb) << "the burn's end leaves the bomb";
  ASSERT_EQ(g.State().Effects.Bombs.Count, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.TickWith(0);
  // The surviving bomb still explodes normally: its flame marks the cell for player 0 and the bomb
  // comes back.
  EXPECT_EQ(g.State().Cell(3, 2), 0);
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
}

TEST(Deaths, TwoKilledInOnePassOnlyTheHigherSlotsMessageGoesOut) {
  Game g;
  OpenMatch(g, 3);
  // A flame of player 0 written straight into the cell, with players 1 and 2 both on it.
  g.State().Cell(7, 5) = 0;
  g.Place(1, 7, 5);
  g.Place(2, 7, 5);
  g.Mark();
  // One datagram from player 0 is enough; the player pass after it handles both victims.
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Score, 2);
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundKilled), 2);
  std::vector<std::string> texts;
  for (const Record& r : g.RecordsSinceMark())
    if (r.Bytes[0] == RecText) texts.emplace_back(r.Bytes.begin() + 3, r.Bytes.end());
  // Both victims are counted in the score and the sounds, but only the message for slot 2, the
  // last one handled, goes out.
  EXPECT_EQ(texts, (std::vector<std::string>{"p2 was killed by p0."}));
}

TEST(Deaths, OnlyPlayersInPlayDie) {
  struct {
    std::int32_t Life, ExpectLife;
  } cases[] = {{148, 4}, {49, 4}, {48, 4}, {30, 29}, {3, 2}, {0, 0}};
  for (auto c : cases) {
    Game g;
    OpenMatch(g, 2);
    g.State().Slots[1].LifeCounter = c.Life;
    // A player-0 flame under player 1's start cell.
    g.State().Cell(13, 11) = 0;
    g.Send(1, CmdIdle);
    EXPECT_EQ(g.State().Slots[1].LifeCounter, c.ExpectLife) << c.Life;
    // Only the counts 148, 49 and 48 are hit; a hopping (30) or dying (3) count just runs on by
    // one, waiting (0) stays, and only a kill costs a point.
    EXPECT_EQ(g.State().Slots[1].Score, c.ExpectLife == 4 ? -1 : 0) << c.Life;
  }
}

// ---------------------------------------------------------------- items and diseases

TEST(Items, EachItemAndItsLimit) {
  struct {
    std::int8_t Item;
    int Speed;
    int Bombs, Range, ExpectSpeed;
  } cases[] = {
      {CellItemBomb, 3, 2, 2, 3},
      {CellItemRange, 3, 1, 3, 3},
      {CellItemSpeed, 3, 1, 2, 4},
      {CellItemSpeed, 7, 1, 2, 7},
  };
  // Bomb and range items each add one; a speed item adds one up to 7 and is used up even at 7.
  for (auto c : cases) {
    Game g;
    OpenMatch(g, 1);
    g.State().Slots[0].Speed = static_cast<std::int8_t>(c.Speed);
    g.State().Cell(1, 1) = c.Item;
    g.Mark();
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].BombsLeft, c.Bombs);
    EXPECT_EQ(g.State().Slots[0].FlameRange, c.Range);
    EXPECT_EQ(g.State().Slots[0].Speed, c.ExpectSpeed);
    // The item is taken by the pass after a datagram from the player standing on it, here the
    // start cell (1, 1).
    EXPECT_EQ(g.State().Cell(1, 1), CellFloor) << "used up even without effect";
    std::vector<Record> records = g.RecordsSinceMark();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Bytes, (std::vector<std::uint8_t>{RecTile, 1, 1, 12}));
    EXPECT_EQ(records[1].Bytes, (std::vector<std::uint8_t>{RecSound, SoundPickup}));
  }
}

TEST(Items, ADiseaseItemDrawsTwoToFiveAndRestartsTheCounter) {
  struct {
    int Draw, Disease;
  } cases[] = {{0, 2}, {5, 3}, {-7, 5}, {6, 4}, {std::numeric_limits<int>::min(), 2}};
  for (auto c : cases) {
    // The scripted draw below is what the disease item uses to pick the disease.
    ScriptedRandom random;
    Game g({}, &random);
    OpenMatch(g, 1);
    g.State().Slots[0].Disease = DiseaseImmune;
    g.State().Slots[0].LifeCounter = 60;
    // The cases fit 2 plus the draw's magnitude modulo 4: -7 gives 2 + 3 = 5, and the most
    // negative int gives 2.
    random.Push(c.Draw);
    g.State().Cell(1, 1) = CellItemDisease;
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].Disease, c.Disease) << c.Draw;
    // Picking up the item restarts the disease count at 148, even from an immune player at 60.
    EXPECT_EQ(g.State().Slots[0].LifeCounter, 148);
  }
}

TEST(Items, APlayerWaitingForTheNextMatchTakesNothing) {
  Game g;
  OpenMatch(g, 2);
  // A count of 0 is the waiting state, between a match's end and the next start.
  g.State().Slots[1].LifeCounter = 0;
  g.State().Cell(13, 11) = CellItemDisease;
  g.Send(0, CmdIdle);
  // The item stays in the cell, since only players in play pick items up.
  EXPECT_EQ(g.State().Cell(13, 11), CellItemDisease);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 0);
}

TEST(Diseases, EachDiseaseActs) {
  Game g;
  OpenMatch(g, 1);
  PlayerSlot& p = g.State().Slots[0];
  // 148 puts the player in the disease range, so each disease set below acts on the next reply.
  p.LifeCounter = 148;
  // Five bombs in hand, so only the disease can stop a drop.
  p.BombsLeft = 5;

  p.Disease = DiseaseNoBombs;
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 0) << "no bombs";

  // The auto-drop uses the walking command too: the figure drops one bomb and still steps.
  p.Disease = DiseaseAutoBomb;
  g.Send(0, CmdRight);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1) << "a bomb with a walking command";
  // Moving to x 80 takes the figure off the first bomb, so the next drop is not refused as a
  // blocked cell.
  p.X = 80;
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 2) << "and with an idle one";

  p.Disease = DiseaseSlow;
  std::int32_t x = p.X;
  g.Send(0, CmdRight);
  // Slow gives one pixel per step, whatever Speed holds.
  EXPECT_EQ(p.X, x + 1);

  p.Disease = DiseaseFast;
  p.X = 80;
  g.Send(0, CmdRight);
  // Fast gives 9 pixels from x 80, matching the walking table.
  EXPECT_EQ(p.X, 89);
}

TEST(Diseases, ADiseaseLastsAHundredRepliesThenEnds) {
  Game g;
  OpenMatch(g, 1);
  g.State().Slots[0].LifeCounter = 148;
  g.State().Slots[0].Disease = DiseaseSlow;
  // Each reply takes one off the count: 99 replies leave 49, still in the disease range.
  for (int k = 0; k < 99; ++k) g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Disease, DiseaseSlow);
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Disease, DiseaseNone);
  // The 100th reply brings 148 down to LifeAlive and clears the disease along with it.
  EXPECT_EQ(g.State().Slots[0].LifeCounter, LifeAlive);
}

TEST(Diseases, HandOffBetweenLivingPlayersInOneCell) {
  // Two players on the same cell, (7, 5), with their counts and diseases before one player pass,
  // and what each should hold afterwards.
  struct Case {
    const char* Name;
    std::int32_t Life0, Disease0, Life1, Disease1;
    std::int32_t ExpectLife0, ExpectDisease0, ExpectLife1, ExpectDisease1;
  } cases[] = {
      {"healthy catches", 148, DiseaseFast, 48, DiseaseNone, 64, DiseaseImmune, 148, DiseaseFast},
      {"lower slot gives first", 148, DiseaseSlow, 148, DiseaseAutoBomb, 64, DiseaseImmune, 148,
       DiseaseSlow},
      {"immune does not catch", 148, DiseaseSlow, 60, DiseaseImmune, 148, DiseaseSlow, 60,
       DiseaseImmune},
      {"dead giver keeps it", 0, DiseaseSlow, 48, DiseaseNone, 0, DiseaseSlow, 48, DiseaseNone},
      {"hopping receiver is left alone", 148, DiseaseSlow, 30, DiseaseNone, 148, DiseaseSlow, 30,
       DiseaseNone},
  };
  for (const Case& c : cases) {
    Game g;
    // A third player sends the datagram, so neither tested player's own command plays a part.
    OpenMatch(g, 3);
    g.Place(0, 7, 5);
    g.Place(1, 7, 5);
    // Slot 0 is handled first: a diseased giver passes its disease to the other player, taking
    // immunity and the count 64 itself.
    g.State().Slots[0].LifeCounter = c.Life0;
    g.State().Slots[0].Disease = c.Disease0;
    g.State().Slots[1].LifeCounter = c.Life1;
    g.State().Slots[1].Disease = c.Disease1;
    g.Send(2, CmdIdle);  // the player pass follows every handled datagram
    EXPECT_EQ(g.State().Slots[0].LifeCounter, c.ExpectLife0) << c.Name;
    EXPECT_EQ(g.State().Slots[0].Disease, c.ExpectDisease0) << c.Name;
    EXPECT_EQ(g.State().Slots[1].LifeCounter, c.ExpectLife1) << c.Name;
    EXPECT_EQ(g.State().Slots[1].Disease, c.ExpectDisease1) << c.Name;
  }
}

}  // namespace
}  // namespace bg::test
