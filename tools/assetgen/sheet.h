// The sprite sheet: figures row (24 cells 18 x 24 at x = 19 n, y = 0), tiles
// row (35 cells 16 x 16 at x = 17 n, y = 25) and scenery row (35 cells at
// x = 17 n, y = 42), one-pixel gaps, ColourKey wherever nothing is drawn.
#pragma once

#include "tools/assetgen/image.h"

#include <array>
#include <vector>

namespace assetgen {

inline constexpr int SheetWidth = 594;
inline constexpr int SheetHeight = 58;
inline constexpr int FigureCells = 24;
inline constexpr int TileCells = 35;
inline constexpr int SceneryCells = 35;

// Slot 0's body colours and, per colour set, what replaces them (slots 1..4).
inline constexpr std::array<Rgb, 4> BodyColours = {MakeRgb(255, 247, 231), MakeRgb(156, 189, 173),
                                                   MakeRgb(140, 107, 239), MakeRgb(90, 49, 181)};
inline constexpr std::array<std::array<Rgb, 4>, 4> ColourSets = {{
    {MakeRgb(90, 90, 107), MakeRgb(57, 57, 74), MakeRgb(90, 90, 107), MakeRgb(57, 57, 74)},
    {MakeRgb(90, 156, 255), MakeRgb(57, 99, 189), MakeRgb(90, 156, 255), MakeRgb(57, 99, 189)},
    {MakeRgb(107, 247, 107), MakeRgb(41, 181, 74), MakeRgb(107, 247, 107), MakeRgb(41, 140, 74)},
    {MakeRgb(231, 57, 41), MakeRgb(156, 41, 57), MakeRgb(231, 57, 41), MakeRgb(123, 41, 57)},
}};

struct SheetArt {
  std::vector<Image> Figures;  // 24 cells, 18 x 24
  std::vector<Image> Tiles;    // 35 cells, 16 x 16
  std::vector<Image> Scenery;  // 35 cells, 16 x 16
};

// Fails when a body colour shows up outside the figures, or one is missing there.
void CheckBodyColours(const SheetArt& art);
Image BuildSheet(const SheetArt& art);

// The pictures the client cuts and derives from the sheet, for the preview.
Image MirrorSprite(const Image& sprite);
Image RotateSprite(const Image& sprite);  // a quarter turn counter-clockwise
Image RecolourSprite(const Image& sprite, int set);
Image FigureFrame(const SheetArt& art, int slot, int frame);  // frame 0..36
Image TileSprite(const SheetArt& art, int index);             // TileIndex 0..58

}  // namespace assetgen
