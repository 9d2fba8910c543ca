/*
 * Composes the README preview from the built sheet, the sheet art, scenery and font image.
 * BuildFrame stages a match: an arena of 16-pixel cells from base tiles or scenery overrides, the
 * fixed SampleTiles over it, a 20-row status bar above, then figures and the scenery overlay last.
 * BuildPreview stacks the enlarged sheet above that frame on the left, puts figure rows and font
 * samples in a right-hand column, then cuts the picture's height down to what was drawn.
 */
#include "tools/assetgen/preview.h"

#include "tools/assetgen/font.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace assetgen {

namespace {

constexpr Rgb BarColour = MakeRgb(32, 56, 144);
constexpr Rgb Backdrop = MakeRgb(28, 28, 36);

struct TilePlace {
  int Column, Row, Tile;
};

// A moment of a match: bricks, items, two bombs, one explosion at its peak,
// a brick crumbling and an item burning.
constexpr TilePlace SampleTiles[] = {{3, 1, 3},
                                     {4, 1, 3},
                                     {6, 1, 3},
                                     {9, 1, 3},
                                     {10, 1, 3},
                                     {1, 4, 3},
                                     {1, 5, 3},
                                     {1, 7, 3},
                                     {3, 2, 3},
                                     {5, 2, 3},
                                     {9, 2, 3},
                                     {11, 2, 3},
                                     {4, 3, 3},
                                     {8, 3, 3},
                                     {12, 3, 3},
                                     {13, 4, 3},
                                     {13, 5, 3},
                                     {13, 7, 3},
                                     {5, 4, 3},
                                     {9, 4, 3},
                                     {3, 6, 3},
                                     {11, 6, 3},
                                     {5, 8, 3},
                                     {9, 8, 3},
                                     {2, 9, 3},
                                     {4, 9, 3},
                                     {10, 9, 3},
                                     {12, 9, 3},
                                     {3, 10, 3},
                                     {11, 10, 3},
                                     {4, 11, 3},
                                     {8, 11, 3},
                                     {10, 11, 3},
                                     {6, 9, 3},
                                     // the explosion, phase 0: centre, arms and ends
                                     {7, 5, 25},
                                     {6, 5, 20},
                                     {5, 5, 24},
                                     {8, 5, 18},
                                     {9, 5, 22},
                                     {7, 4, 17},
                                     {7, 3, 21},
                                     {7, 6, 19},
                                     {7, 7, 23},
                                     {10, 5, 6},
                                     {3, 7, 10},
                                     {11, 3, 9},
                                     {3, 5, 16},
                                     {5, 9, 13},
                                     {9, 9, 14},
                                     {11, 7, 15},
                                     {7, 9, 55},
                                     {12, 7, 57}};

struct FigurePlace {
  int Slot, X, Y, Frame;
};

constexpr FigurePlace SampleFigures[] = {
    {0, 32, 36, 9}, {1, 176, 116, 21}, {2, 208, 4, 29}, {3, 16, 164, 16}, {4, 144, 148, 33}};

Image BuildFrame(const SheetArt& art, const Scenery& scenery, const Image& font) {
  Image arena(240, 208, 0);
  for (int column = 0; column < ArenaColumns; ++column) {
    for (int row = 0; row < ArenaRows; ++row) {
      bool border = bg::IsBorderCell(column, row);
      // Uses the scenery image set for this cell when there is one, else the given tile, so an
      // override replaces whichever tile the cell would get.
      auto cellSprite = [&](int tile) {
        int image = scenery.CellOverride[column][row];
        return image == NoOverride ? TileSprite(art, tile)
                                   : art.Scenery[static_cast<std::size_t>(image)];
      };
      if (border) {
        arena.Blit(cellSprite(1), 16 * column, 16 * row, true);
        continue;
      }
      // Every inner cell gets tile 12; where column and row are both even, tile 2 is drawn over
      // it, keyed so tile 12 shows through key-coloured pixels.
      arena.Blit(cellSprite(12), 16 * column, 16 * row, true);
      if (column % 2 == 0 && row % 2 == 0) arena.Blit(cellSprite(2), 16 * column, 16 * row, true);
    }
  }
  // Drawn after the base so they cover it; these tiles do not consult scenery overrides.
  for (const TilePlace& place : SampleTiles) {
    arena.Blit(TileSprite(art, place.Tile), 16 * place.Column, 16 * place.Row, true);
  }

  // 20 rows taller than the arena: the status content, a 2-row bar at rows 18..19, and the arena
  // from y 20.
  Image frame(240, 228, BarColour);
  frame.Blit(TileSprite(art, 0), 8, 2, true);
  DrawFontText(frame, font, 26, 6, "2:47");
  const char* scores[5] = {" 07", "-02", " 12", " 00", " 03"};
  for (int slot = 0; slot < 5; ++slot) {
    // Slots are 35 pixels apart: slot 2's figure is at x 126 and its score text at x 142.
    frame.Blit(FigureFrame(art, slot, 0), 56 + 35 * slot, 2, true);
    DrawFontText(frame, font, 72 + 35 * slot, 6, scores[slot]);
  }
  frame.FillRect(0, 18, 240, 2, BarColour);
  // Copied without the key, so the arena's own background replaces the bar colour underneath.
  frame.Blit(arena, 0, 20);
  for (const FigurePlace& figure : SampleFigures) {
    // Figure Y values are arena-relative, hence the 20-row offset.
    frame.Blit(FigureFrame(art, figure.Slot, figure.Frame), figure.X, figure.Y + 20, true);
  }
  // Overlay goes after the figures so it covers them; P and Q are cell coordinates scaled by 16.
  for (const OverlayPiece& piece : scenery.Overlay) {
    frame.Blit(art.Scenery[static_cast<std::size_t>(piece.Image)], 16 * piece.P, 20 + 16 * piece.Q,
               true);
  }
  return frame;
}

Image TextImage(const Image& font, const std::string& text, Rgb background) {
  // The width is the measured text plus 2 and the text starts at x 1, leaving one background
  // column on each side.
  Image line(MeasureFontText(font, text) + 2, font.Height - 1, background);
  DrawFontText(line, font, 1, 0, text);
  return line;
}

}  // namespace

Image BuildPreview(const SheetArt& art, const Image& sheet, const Scenery& scenery,
                   const Image& font) {
  constexpr int Scale = 3, Margin = 12;
  // Wide enough for the sheet at 3x plus margins; the 1040 rows are a working height trimmed at
  // the end.
  Image preview(sheet.Width * Scale + 2 * Margin, 1040, Backdrop);
  int y = Margin;
  auto label = [&](const std::string& text, int x) {
    preview.Blit(TextImage(font, text, Backdrop).Scaled(2), x, y);
    // Labels are drawn at double size, so y advances by twice the line height plus 6.
    y += 2 * (font.Height - 1) + 6;
  };
  label("Sprite sheet, three times enlarged (pink is transparent)", Margin);
  preview.Blit(sheet.Scaled(Scale), Margin, y);
  y += sheet.Height * Scale + Margin;

  // Both columns start at this y, and the final height is taken from whichever ends lower.
  const int top = y;
  label("A match in progress", Margin);
  Image frame = BuildFrame(art, scenery, font).Scaled(Scale);
  preview.Blit(frame, Margin, y);
  const int bottom = y + frame.Height;

  // Right of the arena: every slot's figure in a selection of poses.
  const int right = Margin + frame.Width + 3 * Margin;
  y = top;
  label("The five players", right);
  constexpr int Poses[] = {0, 1, 2, 3, 7, 8, 10, 12, 14, 15, 21, 28, 29, 31, 33, 35, 36};
  for (int slot = 0; slot < 5; ++slot) {
    // Each pose gets a 19-pixel slot on a 25-row green strip, and the strip is doubled before
    // placing.
    Image row(19 * static_cast<int>(std::size(Poses)), 25, MakeRgb(40, 96, 56));
    for (std::size_t k = 0; k < std::size(Poses); ++k) {
      row.Blit(FigureFrame(art, slot, Poses[k]), 19 * static_cast<int>(k), 0, true);
    }
    preview.Blit(row.Scaled(2), right, y);
    y += 2 * 25 + 6;
  }
  y += Margin;
  label("The font:", right);
  std::string all;
  // Characters 33..126 are 94 in all, so the 47-character rows below make exactly two lines.
  for (int ch = 33; ch < 127; ++ch) all += static_cast<char>(ch);
  for (std::size_t start = 0; start < all.size(); start += 47) {
    preview.Blit(TextImage(font, all.substr(start, 47), BarColour).Scaled(2), right, y);
    y += 2 * (font.Height - 1) + 4;
  }
  y += 6;
  for (const char* text :
       {"Ann was killed by Bob", "connecting...", "Quick brown foxes jump over lazy dogs!"}) {
    preview.Blit(TextImage(font, text, MakeRgb(0, 0, 0)).Scaled(2), right, y);
    y += 2 * (font.Height - 1) + 4;
  }
  // Trimming the vector works because rows are stored top first, so only bottom rows are dropped.
  preview.Height = std::max(y, bottom) + Margin;
  preview.Pixels.resize(static_cast<std::size_t>(preview.Width) * preview.Height);
  return preview;
}

}  // namespace assetgen
