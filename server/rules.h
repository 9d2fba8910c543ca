// Small helpers shared by the game-rule files (arena, movement, effects,
// player pass).
#pragma once

#include "server/core.h"

namespace bg {

// The code of cell (column, row); anything outside the arena reads as wall,
// so a position that strayed off the arena can never reach outside it.
inline std::int8_t CellAt(const ServerState& state, int column, int row) {
  if (column < 0 || column >= ArenaColumns || row < 0 || row >= ArenaRows) return CellWall;
  return state.Cell(column, row);
}

inline bool InsideArena(const CellPos& p) {
  return p.Column >= 0 && p.Column < ArenaColumns && p.Row >= 0 && p.Row < ArenaRows;
}

}  // namespace bg
