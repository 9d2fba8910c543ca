/*
 * Checks where the figure body colours appear in the source art, packs the figure, tile and
 * scenery cells into one sheet image, and rebuilds the frames the client derives from that sheet
 * so a preview can show them. BodyColourIndex serves both the colour check and RecolourSprite,
 * which swaps slot 0's four body colours for one colour set. FigureFrame and TileSprite map a
 * frame or tile index to a cell, mirrored, rotated or recoloured as needed. They index the art
 * vectors without checks, so those vectors must hold the cell counts SheetArt lists.
 */
#include "tools/assetgen/sheet.h"

#include "tools/assetgen/source.h"

#include <string>

namespace assetgen {

namespace {

// Returns the position of colour in BodyColours, or -1 when it is none of the four; the first
// match wins.
int BodyColourIndex(Rgb colour) {
  for (std::size_t k = 0; k < BodyColours.size(); ++k) {
    if (BodyColours[k] == colour) return static_cast<int>(k);
  }
  return -1;
}

void CheckNoBodyColour(const std::vector<Image>& cells, const char* row) {
  for (std::size_t n = 0; n < cells.size(); ++n) {
    for (Rgb colour : cells[n].Pixels) {
      if (BodyColourIndex(colour) >= 0) {
        Fail(std::string(row) + " cell " + std::to_string(n) + " uses a figure body colour");
      }
    }
  }
}

}  // namespace

void CheckBodyColours(const SheetArt& art) {
  CheckNoBodyColour(art.Tiles, "tiles");
  CheckNoBodyColour(art.Scenery, "scenery");
  for (Rgb body : BodyColours) {
    bool found = false;
    // Only the first figures cell is searched, so each of the four colours must appear somewhere
    // in cell 0.
    for (Rgb colour : art.Figures[0].Pixels) found = found || colour == body;
    if (!found) Fail("figures cell 0 lacks one of the four body colours");
  }
}

Image BuildSheet(const SheetArt& art) {
  // Starts filled with ColourKey so the one-pixel gaps and unused space stay transparent; e.g. the
  // last tile cell at x = 17 * 34 = 578 ends at 594, the sheet's width.
  Image sheet(SheetWidth, SheetHeight, ColourKey);
  for (int n = 0; n < FigureCells; ++n)
    sheet.Blit(art.Figures[static_cast<std::size_t>(n)], 19 * n, 0);
  for (int n = 0; n < TileCells; ++n)
    sheet.Blit(art.Tiles[static_cast<std::size_t>(n)], 17 * n, 25);
  for (int n = 0; n < SceneryCells; ++n)
    sheet.Blit(art.Scenery[static_cast<std::size_t>(n)], 17 * n, 42);
  return sheet;
}

Image MirrorSprite(const Image& sprite) {
  Image result(sprite.Width, sprite.Height, ColourKey);
  for (int y = 0; y < sprite.Height; ++y) {
    for (int x = 0; x < sprite.Width; ++x) result.Set(x, y, sprite.At(sprite.Width - 1 - x, y));
  }
  return result;
}

Image RotateSprite(const Image& sprite) {
  const int w = sprite.Width;
  Image result(w, w, ColourKey);
  for (int y = 0; y < w; ++y) {
    // Pixel (x, y) moves to (y, w - 1 - x), so the top-right corner lands top-left; only the width
    // is read, so the sprite is taken as square.
    for (int x = 0; x < w; ++x) result.Set(y, w - 1 - x, sprite.At(x, y));
  }
  return result;
}

Image RecolourSprite(const Image& sprite, int set) {
  Image result = sprite;
  for (Rgb& colour : result.Pixels) {
    int k = BodyColourIndex(colour);
    // set is 0..3 and indexes ColourSets; the colour at BodyColours index k becomes entry k of
    // that set.
    if (k >= 0) colour = ColourSets[static_cast<std::size_t>(set)][static_cast<std::size_t>(k)];
  }
  return result;
}

Image FigureFrame(const SheetArt& art, int slot, int frame) {
  auto cell = [&](int n) { return art.Figures[static_cast<std::size_t>(n)]; };
  Image picture;
  // Frames 0..3 are cells 0..3, 4..6 mirror cells 1..3, 18..20 mirror cells 5..7 and 21..27 mirror
  // cells 8..14; e.g. frame 24 is cell 11 mirrored.
  if (frame <= 3) picture = cell(frame);
  else if (frame <= 6) picture = MirrorSprite(cell(frame - 3));
  else if (frame <= 13) picture = cell(frame + 1);   // right: cells 8..14
  else if (frame <= 17) picture = cell(frame - 10);  // up: cells 4..7
  else if (frame <= 20) picture = MirrorSprite(cell(frame - 13));
  else if (frame <= 27) picture = MirrorSprite(cell(frame - 13));  // left: mirrored right
  else picture = cell(frame - 13);                                 // idle, dying, cheering: 15..23
  // Slot 0 keeps the drawn colours; slots 1..4 use ColourSets 0..3.
  return slot == 0 ? picture : RecolourSprite(picture, slot - 1);
}

Image TileSprite(const SheetArt& art, int index) {
  auto cell = [&](int n) { return art.Tiles[static_cast<std::size_t>(n)]; };
  // Indices 0..16 are cells 0..16 and 53..58 are cells 29..34; 17..52 form four groups of nine
  // built from cells 17, 18 and 19 plus 3 * phase. E.g. index 31 gives phase 1, piece 5, so cell
  // 22 as drawn.
  if (index <= 16) return cell(index);
  if (index >= 53) return cell(29 + index - 53);
  const int phase = (index - 17) / 9, piece = (index - 17) % 9;
  const Image middle = cell(18 + 3 * phase), end = cell(19 + 3 * phase);
  switch (piece) {
    case 0:
    case 2: return RotateSprite(middle);
    case 1:
    case 3: return middle;
    case 4: return RotateSprite(end);
    case 5: return end;
    case 6: return RotateSprite(MirrorSprite(end));
    case 7: return MirrorSprite(end);
    default: return cell(17 + 3 * phase);
  }
}

}  // namespace assetgen
