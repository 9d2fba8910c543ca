// Where flames will be and how to get away from them: the reach of a bomb
// (one walker for every question about it), the danger map of the ticks
// until flames reach each cell, and breadth-first walks that pass a cell
// only when its flames are not due while we go through.
#pragma once

#include <cstdint>
#include <span>

#include "bot/view.h"

namespace bg::bot {

// Ticks until a flame reaches a cell when no bomb the bot knows of does.
inline constexpr int Never = 1 << 20;
// A flame that set another bomb off: the server sets it off 1 or 2 ticks later.
inline constexpr int ChainTicksSoonest = 1, ChainTicksLatest = 2;
// Ticks kept to spare on either side of a cell's flames when a way out is
// planned: a tick of the server is 100 ms or more, and our steps line up late.
inline constexpr int SpareTicks = 2;

// A bomb for the danger map: one seen, or one imagined where we might drop it.
struct Blast {
  int Column = 0;
  int Row = 0;
  int Range = 0;
  int Ticks = FuseTicks;  // until it goes off
  bool Ours = false;      // dropped (or to be dropped) by us
};

// Calls visit(column, row, seen) for the centre (as Seen::Floor) and for
// every cell an arm of a bomb at (column, row) reaches, in the server's arm
// order (up, right, down, left). Walls, bricks and bombs stop an arm and are
// visited; any other cell lets it run on as long as visit returns true.
template <class Visit>
void ForEachReach(const ArenaView& view, int column, int row, int range, Visit&& visit) {
  visit(column, row, Seen::Floor);
  static constexpr int ArmX[4] = {0, 1, 0, -1};
  static constexpr int ArmY[4] = {-1, 0, 1, 0};
  for (int d = 0; d < 4; ++d)
    for (int i = 1; i <= range; ++i) {
      int c = column + ArmX[d] * i, r = row + ArmY[d] * i;
      if (c < 0 || c >= ArenaColumns || r < 0 || r >= ArenaRows) break;
      Seen s = view.CellAt(c, r);
      bool goOn = visit(c, r, s);
      if (s == Seen::Wall || s == Seen::Brick || s == Seen::Bomb || !goOn) break;
    }
}

// A breadth-first walk: the distance in cells of every cell reached (-1
// when not reached) and the first cell of the way there.
struct Routes {
  int Dist[ArenaColumns][ArenaRows];
  CellPos First[ArenaColumns][ArenaRows];
  bool Reached(int column, int row) const { return Dist[column][row] >= 0; }
};

// How much of the danger a player takes in.
struct Sight {
  std::uint32_t BlindMs = 0;  // others' bombs younger than this go unnoticed
  // Whether bombs not on the arena yet (ours being dropped, one imagined)
  // are seen to stop flames and to be set off by them.
  bool ChainsThroughNew = true;
};

class DangerMap {
 public:
  DangerMap();
  // The map from the bombs and flames in view, the drop we are waiting to
  // see, and the `imagined` bombs (ours we think of dropping, one another
  // player might drop; at most MaxImagined). Bombs in
  // another's reach go off with it, at most a tick later.
  void Compute(const ArenaView& view, std::uint32_t now, std::span<const Blast> imagined = {},
               const Sight& sight = {});
  static constexpr int MaxImagined = 2;
  // Ticks until a flame reaches the cell: 0 a flame is there now.
  int At(int column, int row) const { return ticks_[column][row]; }
  bool Safe(int column, int row) const { return ticks_[column][row] == Never; }
  // Whether our flames reach the cell before anyone else's: a player who
  // dies there is ours.
  bool OursFirst(int column, int row) const { return oursFirst_[column][row]; }

  // Walks from (column, row). Fleeing passes cells whose flames are not due
  // while we pass, with `spare` ticks to spare on either side; otherwise only
  // cells no bomb reaches (and no disease). Bomb cells of the last Compute
  // (imagined, pending) are never entered.
  // A flight with `avoidDisease` keeps off disease items too.
  void Walk(const ArenaView& view, int column, int row, bool flee, int ticksPerCell, Routes& routes,
            int spare = 0, bool avoidDisease = false) const;
  // The nearest cell no flame will reach, by a way that outruns the flames;
  // `prefer` (the last one chosen) wins unless another is nearer by two.
  // With `avoidDisease`, only by ways that take no disease.
  bool FindEscape(const ArenaView& view, int column, int row, int ticksPerCell, CellPos& first,
                  int& distance, CellPos* target = nullptr, CellPos prefer = {-1, -1},
                  int spare = 0, bool avoidDisease = true) const;
  // The fewest steps, by `routes`, to an inner cell no flame reaches; -1
  // when none is reached.
  int NearestSafe(const Routes& routes) const;
  // A way out that may wait on a cell for flames ahead to come and go, in
  // turns of one step or one wait of ticksPerCell each; `first` is our own
  // cell when the way begins with a wait.
  bool FindEscapeWaiting(const ArenaView& view, int column, int row, int ticksPerCell,
                         CellPos& first, int spare = 0) const;

 private:
  int ticks_[ArenaColumns][ArenaRows];
  bool oursFirst_[ArenaColumns][ArenaRows];
  CellPos blocked_[1 + MaxImagined];  // the drop not shown yet and the imagined bombs
  int blockedCount_ = 0;
};

}  // namespace bg::bot
