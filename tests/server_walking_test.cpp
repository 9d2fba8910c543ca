// Walking and idling played through the server core.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// ---------------------------------------------------------------- walking

TEST(Walking, StepsToThePixel) {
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
  for (const Case& c : cases) {
    Game g;
    OpenMatch(g, 1);
    for (CellPos b : c.Blocked) g.State().Cell(b.Column, b.Row) = c.BlockCode;
    PlayerSlot& p = g.State().Slots[0];
    p.X = c.X;
    p.Y = c.Y;
    p.Speed = static_cast<std::int8_t>(c.Speed);
    p.Disease = c.Disease;
    if (c.Disease != DiseaseNone) p.LifeCounter = 148;
    g.Send(0, static_cast<std::uint8_t>(c.Direction));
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
  g.Send(0, CmdIdle | BombBit);
  ASSERT_EQ(g.State().Cell(1, 1), CellBomb);
  g.Send(0, CmdDown);
  EXPECT_EQ(g.State().Slots[0].Y, 7);
}

TEST(Walking, WalkAndIdleFrames) {
  Game g;
  OpenMatch(g, 1);
  std::vector<int> frames;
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
  for (int k = 0; k < 49; ++k) EXPECT_EQ(frames[k], 7) << "idle " << k + 1;
  EXPECT_EQ(std::vector<int>(frames.begin() + 49, frames.begin() + 59),
            (std::vector<int>{28, 28, 29, 29, 29, 28, 28, 30, 30, 30}));
  EXPECT_EQ(frames[59], frames[49]);
  EXPECT_EQ(frames[69], frames[59]);

  g.Send(0, CmdUp);
  EXPECT_EQ(g.State().Slots[0].StatusCache[4], 2 * 7 + 2) << "the first step after a pause";
}

}  // namespace
}  // namespace bg::test
