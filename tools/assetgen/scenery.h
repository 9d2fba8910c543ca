// The default scenery: cell records that give border cells their own images,
// and overlay records that draw images in front of the figures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/arena.h"

namespace assetgen {

using bg::ArenaColumns;
using bg::ArenaRows;
inline constexpr int SceneryCount = 35;
inline constexpr int NoOverride = 127;

struct OverlayPiece {
  int Image = 0;
  int P = 0;  // position in cells: pixel (16 P, 16 Q)
  int Q = 0;
};

struct Scenery {
  std::array<std::array<int, ArenaRows>, ArenaColumns> CellOverride{};  // NoOverride or 0..34
  std::vector<OverlayPiece> Overlay;
  std::vector<std::uint8_t> FileBytes;  // the .scn file
};

// scenery.txt lines: "cell COLUMN ROW IMAGE", "fill COLUMN ROW COLUMN ROW IMAGE"
// (a rectangle, corners included) and "overlay IMAGE P Q".
Scenery ReadScenery(const std::string& path);

}  // namespace assetgen
