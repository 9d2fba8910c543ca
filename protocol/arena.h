// The shared vocabulary of the playing field: the arena's shape, the cell of
// a pixel position, and the tile indices that RecTile records carry.
//
// Tile indices (the client's TileTable; the server sends 3..58):
//   0       status-bar symbol (never sent)
//   1       border wall (never sent)
//   2       pillar (never sent)
//   3       brick, whatever it hides
//   4..8    crumbling brick, steps 0..4
//   9..11   ticking bomb, three pulse pictures
//   12      floor
//   13..16  items: one more bomb, longer flames, faster walking, disease
//   17..52  flames: 17 + piece + 9 x phase (phase 0..3, piece 0..8)
//   53..58  burning item, steps 0..5
#pragma once

#include <cstdint>

namespace bg {

inline constexpr int ArenaColumns = 15;
inline constexpr int ArenaRows = 13;
inline constexpr int ArenaCells = ArenaColumns * ArenaRows;
inline constexpr int CellPixels = 16;  // a cell is 16 x 16 pixels on the arena surface

struct CellPos {
  int Column = 0;
  int Row = 0;
  bool operator==(const CellPos&) const = default;
};

// The cell a figure stands on: its position is the sprite's top-left corner.
constexpr CellPos CellOfPosition(std::int32_t x, std::int32_t y) {
  return {(x + 8) / CellPixels, (y + 22) / CellPixels};
}

// Border cells and the pillars on even columns and rows never change.
constexpr bool IsBorderCell(int column, int row) {
  return column == 0 || column == ArenaColumns - 1 || row == 0 || row == ArenaRows - 1;
}
constexpr bool IsPillarCell(int column, int row) { return column % 2 == 0 && row % 2 == 0; }
constexpr bool IsSolidCell(int column, int row) {
  return IsBorderCell(column, row) || IsPillarCell(column, row);
}

inline constexpr std::uint8_t TileStatusSymbol = 0;
inline constexpr std::uint8_t TileBorder = 1;
inline constexpr std::uint8_t TilePillar = 2;
inline constexpr std::uint8_t TileBrick = 3;
inline constexpr std::uint8_t TileCrumblingFirst = 4;
inline constexpr std::uint8_t TileCrumblingLast = 8;
inline constexpr std::uint8_t TileBombFirst = 9;
inline constexpr std::uint8_t TileBombLast = 11;
inline constexpr std::uint8_t TileFloor = 12;
inline constexpr std::uint8_t TileItemBomb = 13;
inline constexpr std::uint8_t TileItemRange = 14;
inline constexpr std::uint8_t TileItemSpeed = 15;
inline constexpr std::uint8_t TileItemDisease = 16;
inline constexpr std::uint8_t TileFlameFirst = 17;
inline constexpr std::uint8_t TileFlameLast = 52;
inline constexpr std::uint8_t TileBurningFirst = 53;
inline constexpr std::uint8_t TileBurningLast = 58;
inline constexpr int TileCount = 59;

inline constexpr int FlamePieces = 9;  // pieces of an arm, per phase
inline constexpr int FlamePhases = 4;

// The tile of flame piece k (0..8) in phase p (0..3).
constexpr std::uint8_t FlameTile(int piece, int phase) {
  return static_cast<std::uint8_t>(TileFlameFirst + piece + FlamePieces * phase);
}

constexpr bool IsCrumblingTile(int tile) {
  return tile >= TileCrumblingFirst && tile <= TileCrumblingLast;
}
constexpr bool IsBombTile(int tile) { return tile >= TileBombFirst && tile <= TileBombLast; }
constexpr bool IsItemTile(int tile) { return tile >= TileItemBomb && tile <= TileItemDisease; }
constexpr bool IsFlameTile(int tile) { return tile >= TileFlameFirst && tile <= TileFlameLast; }
constexpr bool IsBurningTile(int tile) {
  return tile >= TileBurningFirst && tile <= TileBurningLast;
}

}  // namespace bg
