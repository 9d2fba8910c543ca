// Items and diseases played through the server core.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// ---------------------------------------------------------------- items and diseases

TEST(Items, EachItemAndItsLimit) {
  // Item put in the cell at 1,1, the starting speed, and what the player's bombs, range and speed
  // must be afterwards; the last case shows a speed item taken at 7 leaves the speed at 7.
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
  for (auto c : cases) {
    Game g;
    OpenMatch(g, 1);
    g.State().Slots[0].Speed = static_cast<std::int8_t>(c.Speed);
    g.State().Cell(1, 1) = c.Item;
    // Mark makes RecordsSinceMark return only what this one step produced: a tile record for cell
    // 1,1 and the pickup sound.
    g.Mark();
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].BombsLeft, c.Bombs);
    EXPECT_EQ(g.State().Slots[0].FlameRange, c.Range);
    EXPECT_EQ(g.State().Slots[0].Speed, c.ExpectSpeed);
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
    ScriptedRandom random;
    Game g({}, &random);
    OpenMatch(g, 1);
    // Immunity and a counter of 60 are set first to show that the item replaces both, restarting
    // the counter at 148.
    g.State().Slots[0].Disease = DiseaseImmune;
    g.State().Slots[0].LifeCounter = 60;
    random.Push(c.Draw);
    g.State().Cell(1, 1) = CellItemDisease;
    g.Send(0, CmdIdle);
    EXPECT_EQ(g.State().Slots[0].Disease, c.Disease) << c.Draw;
    EXPECT_EQ(g.State().Slots[0].LifeCounter, 148);
  }
}

TEST(Items, APlayerWaitingForTheNextMatchTakesNothing) {
  Game g;
  OpenMatch(g, 2);
  // A life counter of 0 marks slot 1 as waiting, and the disease item at 13,11 is left in place.
  g.State().Slots[1].LifeCounter = 0;
  g.State().Cell(13, 11) = CellItemDisease;
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Cell(13, 11), CellItemDisease);
  EXPECT_EQ(g.State().Slots[1].LifeCounter, 0);
}

TEST(Diseases, EachDiseaseActs) {
  Game g;
  OpenMatch(g, 1);
  // p refers into the server state, so each change below carries into the next Send, and the bomb
  // counts add up across the steps.
  PlayerSlot& p = g.State().Slots[0];
  p.LifeCounter = 148;
  p.BombsLeft = 5;

  p.Disease = DiseaseNoBombs;
  g.Send(0, CmdIdle | BombBit);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 0) << "no bombs";

  p.Disease = DiseaseAutoBomb;
  g.Send(0, CmdRight);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 1) << "a bomb with a walking command";
  p.X = 80;
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 2) << "and with an idle one";

  p.Disease = DiseaseSlow;
  std::int32_t x = p.X;
  g.Send(0, CmdRight);
  // A slow player moves one unit per step and a fast one nine, from 80 to 89.
  EXPECT_EQ(p.X, x + 1);

  p.Disease = DiseaseFast;
  p.X = 80;
  g.Send(0, CmdRight);
  EXPECT_EQ(p.X, 89);
}

TEST(Diseases, ADiseaseLastsAHundredRepliesThenEnds) {
  Game g;
  OpenMatch(g, 1);
  g.State().Slots[0].LifeCounter = 148;
  g.State().Slots[0].Disease = DiseaseSlow;
  // After 99 replies the disease holds; the hundredth ends it and puts the counter back to
  // LifeAlive.
  for (int k = 0; k < 99; ++k) g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Disease, DiseaseSlow);
  g.Send(0, CmdIdle);
  EXPECT_EQ(g.State().Slots[0].Disease, DiseaseNone);
  EXPECT_EQ(g.State().Slots[0].LifeCounter, LifeAlive);
}

TEST(Diseases, HandOffBetweenLivingPlayersInOneCell) {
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
    OpenMatch(g, 3);
    g.Place(0, 7, 5);
    g.Place(1, 7, 5);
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
