// Bombs and timed effects, deaths and scores, played through the server core.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// ---------------------------------------------------------------- bombs

TEST(Bombs, AFuseRunsFiftyTicksThenNineFlamesBurnFiveTicks) {
  // Sending with BombBit drops a bomb on the player's own cell. The cell turns into CellBomb at
  // once, and BombsLeft falls from 1 to 0. The player is then moved well away from the blast.
  Game g;
  OpenMatch(g, 1);
  g.Place(0, 7, 5);
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Cell(7, 5), CellBomb) << "blocks at once";
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 0);
  g.Place(0, 1, 1);

  // The tile, record and count queries below cover only what came after the latest Mark.
  g.Mark();
  for (int k = 0; k < 49; ++k) g.TickWith(0);
  std::vector<Tile> tiles = g.TilesSinceMark();
  ASSERT_EQ(tiles.size(), 49u);
  // One bomb tile goes out per tick, looked up by step % 8. Step 1 gives 9, steps 2 and 3 give 10,
  // steps 4 and 5 give 11, steps 6 and 7 give 10, and step 8 gives 9 again.
  const int bombTiles[8] = {9, 9, 10, 10, 11, 11, 10, 10};
  for (int step = 1; step <= 49; ++step)
    EXPECT_EQ(tiles[step - 1], (Tile{7, 5, bombTiles[step % 8]}));
  std::vector<Record> records = g.RecordsSinceMark();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1].Bytes, (std::vector<std::uint8_t>{RecRange, 2}))
      << "with the first tile only";
  // Over the 49 fuse ticks there is a single RecRange, second in the records, and no sound.
  EXPECT_EQ(g.CountSinceMark(RecRange), 1);
  EXPECT_EQ(g.CountSinceMark(RecSound), 0);

  g.Mark();
  // The explosion returns the bomb to its owner. The nine flames with range 2 come in this order:
  // the centre, then each arm from near to far: up, right, down, left. Each flame cell holds 0,
  // the owner's slot.
  g.TickWith(0);  // the 50th tick
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundExplosion), 1);
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
  const std::vector<Tile> flames = {{7, 5, 34}, {7, 4, 26}, {7, 3, 30}, {8, 5, 27}, {9, 5, 31},
                                    {7, 6, 28}, {7, 7, 32}, {6, 5, 29}, {5, 5, 33}};
  EXPECT_EQ(g.TilesSinceMark(), flames);
  for (const Tile& t : flames) EXPECT_EQ(g.State().Cell(t.Column, t.Row), 0);

  // Phases 1, 0, 1, 2, 3, then floor in the fifth tick after.
  for (int phase : {0, 1, 2, 3}) {
    g.Mark();
    g.TickWith(0);
    std::vector<Tile> now = g.TilesSinceMark();
    ASSERT_EQ(now.size(), flames.size());
    for (std::size_t k = 0; k < now.size(); ++k)
      EXPECT_EQ(now[k].Index, flames[k].Index + 9 * (phase - 1));
  }
  g.Mark();
  g.TickWith(0);
  // In the fifth tick after the explosion every flame tile becomes 12. The cells turn back to
  // CellFloor and the flame queue empties.
  for (const Tile& t : g.TilesSinceMark()) EXPECT_EQ(t.Index, 12);
  EXPECT_EQ(g.TilesSinceMark().size(), flames.size());
  for (const Tile& t : flames) EXPECT_EQ(g.State().Cell(t.Column, t.Row), CellFloor);
  EXPECT_EQ(g.State().Effects.Flames.Count(), 0);
}

// Setup overwrites cells before the bomb drops. Flames lists the queue entries in order, Crumbling
// the bricks hit and Burning the items hit.
struct ArmCase {
  const char* Name;
  CellPos Bomb;
  int Range;
  std::vector<std::pair<CellPos, std::int8_t>> Setup;
  std::vector<FlameRecord> Flames;
  std::vector<CellPos> Crumbling, Burning;
};

TEST(Bombs, ArmsStopAtWallsPillarsBricksItemsAndBombs) {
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
    for (auto [cell, code] : c.Setup) g.State().Cell(cell.Column, cell.Row) = code;
    DropAt(g, 0, c.Bomb.Column, c.Bomb.Row, c.Range);
    // Setting Step to 50 makes the bomb go off in the next tick, as the 50th fuse tick does in the
    // first test.
    g.State().Effects.Bombs.Records[0].Step = 50;
    g.TickWith(0);
    const auto& q = g.State().Effects.Flames;
    // In "brick, item, border", the arms stop at the brick (3,4) and the item (5,3) without
    // putting a flame on either. The brick becomes CellBrickRange − 14, and the item becomes
    // CellBurning.
    ASSERT_EQ(q.Count(), static_cast<int>(c.Flames.size())) << c.Name;
    for (int k = 0; k < q.Count(); ++k) {
      EXPECT_EQ(q.At(k).Column, c.Flames[k].Column) << c.Name << " " << k;
      EXPECT_EQ(q.At(k).Row, c.Flames[k].Row) << c.Name << " " << k;
      EXPECT_EQ(q.At(k).Piece, c.Flames[k].Piece) << c.Name << " " << k;
      EXPECT_EQ(g.State().Cell(q.At(k).Column, q.At(k).Row), 0) << c.Name;
    }
    ASSERT_EQ(g.State().Effects.Crumbles.Count(), static_cast<int>(c.Crumbling.size())) << c.Name;
    ASSERT_EQ(g.State().Effects.Burns.Count(), static_cast<int>(c.Burning.size())) << c.Name;
    for (CellPos p : c.Crumbling)
      EXPECT_EQ(g.State().Cell(p.Column, p.Row), CellBrickRange - 14) << c.Name;
    for (CellPos p : c.Burning) EXPECT_EQ(g.State().Cell(p.Column, p.Row), CellBurning) << c.Name;
  }
}

// A range-1 bomb at (3,1) hits the brick at (3,2). The brick shows tiles 4 to 8, then tile 14 as
// the item appears, and the cell becomes CellItemRange. A second bomb at (3,3) then burns that
// item.
TEST(Bombs, ABrickCrumblesIntoItsItemWhichAFlameThenBurns) {
  Game g;
  OpenMatch(g, 1);
  g.State().Cell(3, 2) = CellBrickRange;
  DropAt(g, 0, 3, 1, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  for (int k = 0; k < 6; ++k) g.TickWith(0);
  std::vector<int> brick;
  for (const Tile& t : TilesAt(g.TilesSinceMark(), 3, 2)) brick.push_back(t.Index);
  EXPECT_EQ(brick, (std::vector<int>{4, 5, 6, 7, 8, 14}))
      << "revealed in the fifth tick after the hit";
  EXPECT_EQ(g.State().Cell(3, 2), CellItemRange);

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

// The bomb at (5,1) has Step 10, so it can only go off by chain. DropAt's order decides its place
// in the bomb list. The count stops once (5,1) is no longer CellBomb. Both players stand in far
// corners.
TEST(Bombs, AChainGoesOffOneOrTwoTicksLater) {
  // Where the pass has yet to come to the bomb it goes off in the next tick;
  // where it has passed it already, one tick after that.
  for (bool chainedFirstInList : {false, true}) {
    Game g;
    OpenMatch(g, 2);
    if (chainedFirstInList) {
      DropAt(g, 1, 5, 1);
      DropAt(g, 0, 3, 1);
    } else {
      DropAt(g, 0, 3, 1);
      DropAt(g, 1, 5, 1);
    }
    BombAt(g, 3, 1)->Step = 50;
    BombAt(g, 5, 1)->Step = 10;
    g.Place(0, 13, 11);
    g.Place(1, 13, 9);
    int ticks = 0;
    while (g.State().Cell(5, 1) == CellBomb && ticks < 10) {
      g.TickWith(0);
      ++ticks;
    }
    EXPECT_EQ(ticks, chainedFirstInList ? 3 : 2);
    // The chained bomb's flame cell holds 1, its owner's slot, and both bombs return to their
    // owners.
    EXPECT_EQ(g.State().Cell(5, 1), 1) << "its flame belongs to its own owner";
    EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
    EXPECT_EQ(g.State().Slots[1].BombsLeft, 1);
  }
}

// Both bombs drop at the players' starting cells, (1,1) and (13,11), before the players move away.
// After 50 rounds both explode, and each start cell holds its owner's flame.
TEST(Bombs, BombsOfDifferentPlayersDroppedBetweenTicksGoOffTogether) {
  Game g;
  OpenMatch(g, 2);
  g.Send(0, CmdIdle | BombBit);
  g.Send(1, CmdIdle | BombBit);
  g.Place(0, 7, 5);
  g.Place(1, 7, 7);
  g.Mark();
  for (int k = 0; k < 50; ++k) g.Round();
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundExplosion), 2);
  EXPECT_EQ(g.State().Cell(1, 1), 0);
  EXPECT_EQ(g.State().Cell(13, 11), 1);
}

// The second drop fails with no bombs left. Even with 3 bombs, the player still stands on the bomb
// cell, so no new bomb drops and BombsLeft stays 3.
TEST(Bombs, NoBombWithoutBombsLeftOrOnABlockedCell) {
  Game g;
  OpenMatch(g, 1);
  g.Send(0, CmdIdle | BombBit);
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1);
  g.State().Slots[0].BombsLeft = 3;
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1) << "a bomb cell is not passable";
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 3);
}

// ---------------------------------------------------------------- deaths and scores

TEST(Deaths, AFlameKillsAndCreditsItsOwner) {
  // Player 1 at (7,6) is in the bomb's down arm. Dying sets LifeCounter to 4, gives the owner +1
  // and the victim −1, plays one killed sound and sends a RecText whose text starts at its third
  // byte.
  Game g;
  OpenMatch(g, 2);
  DropAt(g, 0, 7, 5);
  g.Place(1, 7, 6);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
  g.TickWith(0);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 4);
  EXPECT_EQ(g.State().Slots[0].Score, 1);
  EXPECT_EQ(g.State().Slots[1].Score, -1);
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundKilled), 1);
  const std::string text = "p1 was killed by p0.";
  bool messageSeen = false;
  for (const Record& r : g.RecordsSinceMark())
    if (r.Bytes[0] == RecText && std::string(r.Bytes.begin() + 3, r.Bytes.end()) == text)
      messageSeen = true;
  EXPECT_TRUE(messageSeen);

  g.TickWith(0);
  EXPECT_EQ(g.State().Slots[1].Score, -1) << "a dying player is not killed again";
}

// A bomb kills its own owner, whose score drops to −1. The other player's score of 4 does not
// change.
TEST(Deaths, AnOwnBombCostsOnePointAndGivesNone) {
  Game g;
  OpenMatch(g, 2);
  g.State().Slots[1].Score = 4;
  DropAt(g, 0, 7, 5);
  g.Place(0, 7, 5);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.Mark();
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
    g.State().Slots[0].Score = static_cast<std::int8_t>(c.Killer);
    g.State().Slots[1].Score = static_cast<std::int8_t>(c.Victim);
    // No tick is run here, so the death check happens while the command is handled.
    g.State().Cell(13, 11) = 0;  // a flame of player 0 under player 1
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].Score, c.ExpectKiller);
    EXPECT_EQ(g.State().Slots[1].Score, c.ExpectVictim);
  }
}

// The bomb at (1,3) has Step 49, so it goes off one tick after the one at (3,1). After the first
// tick (3,3) holds 0, and after the second it holds 2. A player who then stands there is credited
// to slot 2, not slot 0.
TEST(Deaths, ACrossingFlameBelongsToTheLaterBomb) {
  Game g;
  OpenMatch(g, 3);
  DropAt(g, 0, 3, 1);  // down arm: (3,2), (3,3)
  DropAt(g, 2, 1, 3);  // right arm: (2,3), (3,3)
  BombAt(g, 3, 1)->Step = 50;
  BombAt(g, 1, 3)->Step = 49;
  g.Place(0, 13, 11);
  g.Place(2, 13, 9);
  g.TickWith(0);
  EXPECT_EQ(g.State().Cell(3, 3), 0);
  g.TickWith(0);
  EXPECT_EQ(g.State().Cell(3, 3), 2);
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
  EXPECT_GE(tiles[1].Index, 17);
  g.Mark();
  g.TickWith(0);
  tiles = TilesAt(g.TilesSinceMark(), 3, 3);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].Index, 12);
}

// The bomb is dropped after slot 0's record has cleared (3,3). When slot 2's record ends, the bomb
// stays, and the only tiles there are bomb tiles 9 to 11.
TEST(Deaths, ABombDroppedWhereACrossingFlameEndedEarlySurvivesTheLaterEnd) {
  Game g;
  OpenMatch(g, 3);
  DropAt(g, 0, 3, 1);
  DropAt(g, 2, 1, 3);
  BombAt(g, 3, 1)->Step = 50;
  BombAt(g, 1, 3)->Step = 49;
  g.Place(0, 13, 11);
  g.Place(2, 13, 9);
  for (int k = 0; k < 6; ++k) g.TickWith(0);  // player 0's record of (3,3) has ended
  ASSERT_EQ(g.State().Cell(3, 3), CellFloor);
  g.Place(1, 3, 3);
  g.Send(1, CmdIdle | BombBit);
  ASSERT_EQ(g.State().Cell(3, 3), CellBomb);
  g.Mark();
  g.TickWith(0);  // player 2's record of (3,3) ends now
  EXPECT_EQ(g.State().Cell(3, 3), CellBomb);
  for (const Tile& t : TilesAt(g.TilesSinceMark(), 3, 3))
    EXPECT_TRUE(t.Index >= 9 && t.Index <= 11);
}

// The flame turns the item at (3,2) into CellBurning. A bomb dropped on it outlives the burn: the
// Burns queue empties and the cell stays CellBomb until the bomb is set off.
TEST(Bombs, ABombDroppedOnABurningItemSurvivesTheBurnsEnd) {
  Game g;
  OpenMatch(g, 1);
  g.State().Cell(3, 2) = CellItemBomb;
  DropAt(g, 0, 3, 1, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.TickWith(0);
  ASSERT_EQ(g.State().Cell(3, 2), CellBurning);
  g.Place(0, 3, 2);
  g.Send(0, CmdIdle | BombBit);  // a burning item is passable
  ASSERT_EQ(g.State().Cell(3, 2), CellBomb);
  g.Place(0, 13, 11);
  for (int k = 0; k < 6; ++k) g.TickWith(0);
  EXPECT_EQ(g.State().Effects.Burns.Count(), 0);
  EXPECT_EQ(g.State().Cell(3, 2), CellBomb) << "the burn's end leaves the bomb";
  ASSERT_EQ(g.State().Effects.Bombs.Count, 1);
  g.State().Effects.Bombs.Records[0].Step = 50;
  g.TickWith(0);
  EXPECT_EQ(g.State().Cell(3, 2), 0);
  EXPECT_EQ(g.State().Slots[0].BombsLeft, 1);
}

// A flame of slot 0 lies under players 1 and 2. One command scores both kills and plays two killed
// sounds, but only player 2's message is sent.
TEST(Deaths, TwoKilledInOnePassOnlyTheHigherSlotsMessageGoesOut) {
  Game g;
  OpenMatch(g, 3);
  g.State().Cell(7, 5) = 0;
  g.Place(1, 7, 5);
  g.Place(2, 7, 5);
  g.Mark();
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Score, 2);
  EXPECT_EQ(g.CountSinceMark(RecSound, SoundKilled), 2);
  std::vector<std::string> texts;
  for (const Record& r : g.RecordsSinceMark())
    if (r.Bytes[0] == RecText) texts.emplace_back(r.Bytes.begin() + 3, r.Bytes.end());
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
    g.State().Cell(13, 11) = 0;
    g.Send(1, CmdIdle);
    EXPECT_EQ(g.State().Slots[1].LifeCounter, c.ExpectLife) << c.Life;
    EXPECT_EQ(g.State().Slots[1].Score, c.ExpectLife == 4 ? -1 : 0) << c.Life;
  }
}

}  // namespace
}  // namespace bg::test
