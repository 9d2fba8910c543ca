// The timed-effect stores under the worst crowding we can build: no record
// may be lost, so every cell returns to floor and every bomb to its owner.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

constexpr int Dx[4] = {0, 1, 0, -1};
constexpr int Dy[4] = {-1, 0, 1, 0};

class Crowding : public ::testing::Test {
 protected:
  void SetUp() override {
    g.StartWith(SlotCount);
    g.OpenArena();
    for (PlayerSlot& p : g.State().Slots) {
      p.LifeCounter = LifeAlive;
      p.FlameRange = 12;
    }
  }

  // A tick as the receive loop runs it, the player pass left out so that
  // figures parked on bombs do not matter.
  void Tick() { g.EffectTick(); }

  void DropAt(int slot, int c, int r) {
    g.Place(slot, c, r);
    DropBomb(g.State(), slot, CmdIdle | BombBit);
  }

  int BombsLeft() {
    int n = 0;
    for (const PlayerSlot& p : g.State().Slots) n += p.BombsLeft;
    return n;
  }

  // Every bomb a player holds goes down on the floor cell farthest along an
  // arm of a bomb that explodes in the next tick, so it is set off at once
  // and the arms stay as long as they can.
  void DropIntoNextExplosions() {
    for (int slot = 0; slot < SlotCount; ++slot)
      while (g.State().Slots[slot].BombsLeft > 0) {
        int bestC = -1, bestR = -1, bestDistance = 0;
        const BombList& bombs = g.State().Effects.Bombs;
        for (int k = 0; k < bombs.Count; ++k) {
          const BombRecord& b = bombs.Records[k];
          if (b.Step != 50) continue;
          for (int d = 0; d < 4; ++d)
            for (int i = 1; i <= b.Range; ++i) {
              const int c = b.Column + Dx[d] * i, r = b.Row + Dy[d] * i;
              const std::int8_t code = g.State().Cell(c, r);
              if (code < 0 || code > CellFloor) break;
              if (code == CellFloor && i > bestDistance) {
                bestC = c;
                bestR = r;
                bestDistance = i;
              }
            }
        }
        if (bestC < 0) return;
        DropAt(slot, bestC, bestR);
      }
  }

  Game g;
};

TEST_F(Crowding, SeventeenBombsGoingOffInTurnLoseNoFlame) {
  // 17 bombs, more than the 15 a match can give: the bomb list's own limit.
  const int bombs[SlotCount] = {4, 4, 3, 3, 3};
  for (int i = 0; i < SlotCount; ++i)
    g.State().Slots[i].BombsLeft = static_cast<std::int8_t>(bombs[i]);

  // Two waves a tick apart on the odd cells, then the chains keep every bomb
  // going off every second tick.
  const CellPos first[] = {{1, 1}, {5, 3}, {9, 5}, {13, 7}, {3, 9}, {7, 11}, {11, 1}, {13, 3}};
  const CellPos second[] = {{3, 5}, {7, 7},  {11, 9}, {1, 11}, {5, 1},
                            {9, 3}, {13, 9}, {1, 7},  {11, 11}};
  int slot = 0;
  auto dropWave = [&](const auto& cells) {
    for (CellPos p : cells) {
      while (g.State().Slots[slot].BombsLeft == 0) ++slot;
      DropAt(slot, p.Column, p.Row);
    }
  };
  dropWave(first);
  Tick();
  dropWave(second);
  ASSERT_EQ(g.State().Effects.Bombs.Count, 17);
  for (int k = 0; k < 48; ++k) Tick();

  int mostExplosionsInSixTicks = 0, recent[6] = {};
  for (int t = 0; t < 60; ++t) {
    const int leftBefore = BombsLeft();
    Tick();
    recent[t % 6] = BombsLeft() - leftBefore;  // bombs that went off
    int sum = 0;
    for (int n : recent) sum += n;
    mostExplosionsInSixTicks = std::max(mostExplosionsInSixTicks, sum);
    DropIntoNextExplosions();
  }
  // Drain: no more drops; everything must come to its end.
  for (int t = 0; t < 60; ++t) Tick();

  const auto& flames = g.State().Effects.Flames;
  EXPECT_GT(flames.Peak(), 128) << "a 128-record ring would have lost flames";
  EXPECT_LT(flames.Peak(), flames.Capacity);
  EXPECT_GT(mostExplosionsInSixTicks, 17);
  EXPECT_EQ(flames.Count(), 0);
  EXPECT_EQ(g.State().Effects.Bombs.Count, 0);
  EXPECT_EQ(BombsLeft(), 17) << "every bomb back with its owner";
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r)
      if (c % 2 || r % 2) {
        EXPECT_EQ(g.State().Cell(c, r), CellFloor) << c << "," << r;
      }
  RecordProperty("flame_peak", flames.Peak());
  RecordProperty("explosions_in_six_ticks", mostExplosionsInSixTicks);
}

TEST_F(Crowding, MoreThan32ItemsBurningAtOnceLoseNone) {
  // Items on every cell of the odd rows; 17 range-1 bombs in the even rows,
  // each between two items of its column, all going off in one tick.
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; r += 2) g.State().Cell(c, r) = CellItemRange;
  int slot = 0;
  for (int r : {2, 6, 10})
    for (int c = 1; c < ArenaColumns - 1 && !g.State().Effects.Bombs.Full(); c += 2) {
      g.State().Slots[slot].BombsLeft = 1;
      g.State().Slots[slot].FlameRange = 1;
      DropAt(slot, c, r);
      slot = (slot + 1) % SlotCount;
    }
  ASSERT_EQ(g.State().Effects.Bombs.Count, 17);
  for (int k = 0; k < g.State().Effects.Bombs.Count; ++k)
    g.State().Effects.Bombs.Records[k].Step = 50;
  Tick();
  const int burning = g.State().Effects.Burns.Count();
  EXPECT_EQ(burning, 34) << "a 32-record ring would have lost two";

  for (int t = 0; t < 7; ++t) Tick();
  EXPECT_EQ(g.State().Effects.Burns.Count(), 0);
  EXPECT_EQ(g.State().Effects.Flames.Count(), 0);
  int floors = 0;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; r += 2) {
      const std::int8_t code = g.State().Cell(c, r);
      ASSERT_TRUE(code == CellFloor || code == CellItemRange) << c << "," << r << ": " << int(code);
      floors += code == CellFloor;
    }
  EXPECT_EQ(floors, 34);
}

}  // namespace
}  // namespace bg::test
