/*
 * Picks each source file from the theme directory when it has one and from the game's data
 * otherwise, lays a theme's palette changes over the game's palette, and builds the sheet art and
 * the desktop icon from the result. ReadSheetArt settles the palette first, because figures (18 x
 * 24 cells), tiles and scenery (16 x 16 cells) are all read against it. CheckBodyColours then runs
 * on the finished art.
 */
#include "tools/assetgen/theme.h"

#include "tools/assetgen/source.h"

#include <filesystem>

namespace assetgen {

std::string ThemeSource(const std::string& dataDir, const std::string& themeDir,
                        const std::string& name) {
  // An empty theme directory means the game's own art; a theme's file wins only when it exists.
  if (!themeDir.empty()) {
    const std::string own = themeDir + "/" + name;
    if (std::filesystem::exists(own)) return own;
  }
  return dataDir + "/" + name;
}

Palette MergePalette(const Palette& base, const Palette& changes, const std::string& changesPath) {
  Palette merged = base;
  // Colours is indexed by the symbol's character code, and an unset entry means the theme leaves
  // that symbol alone.
  for (std::size_t symbol = 0; symbol < changes.Colours.size(); ++symbol) {
    if (!changes.Colours[symbol]) continue;
    const char c = static_cast<char>(symbol);
    // These five symbols are refused whatever value the theme gives them, even their current one.
    if (c == '.' || c == 'W' || c == 'w' || c == 'P' || c == 'p') {
      Fail(changesPath + ": a theme may not change the colour key or the body colours (" +
           std::string(1, c) + ")");
    }
    // A theme may only recolour symbols the game's palette already has; it cannot add new ones.
    if (!base.Colours[symbol]) {
      Fail(changesPath + ": colour " + std::string(1, c) + " is not in the game's palette");
    }
    // The client makes the key transparent and repaints the body colours
    // wherever they appear, so no other colour may take their values.
    const Rgb colour = *changes.Colours[symbol];
    bool reserved = colour == ColourKey;
    for (Rgb body : BodyColours) reserved = reserved || colour == body;
    if (reserved) {
      Fail(changesPath + ": colour " + std::string(1, c) +
           " takes the value of the colour key or a body colour");
    }
    merged.Colours[symbol] = colour;
  }
  return merged;
}

SheetArt ReadSheetArt(const std::string& dataDir, const std::string& themeDir) {
  Palette palette = ReadPalette(dataDir + "/palette.txt");
  // With no theme, or a theme without palette.txt, the game's palette stays as read.
  const std::string themePalette = themeDir.empty() ? "" : themeDir + "/palette.txt";
  if (!themePalette.empty() && std::filesystem::exists(themePalette)) {
    palette = MergePalette(palette, ReadPalette(themePalette), themePalette);
  }
  SheetArt art;
  art.Figures =
      ReadCells(ThemeSource(dataDir, themeDir, "figures.txt"), palette, 18, 24, FigureCells);
  art.Tiles = ReadCells(ThemeSource(dataDir, themeDir, "tiles.txt"), palette, 16, 16, TileCells);
  art.Scenery =
      ReadCells(ThemeSource(dataDir, themeDir, "scenery.txt"), palette, 16, 16, SceneryCells);
  CheckBodyColours(art);
  return art;
}

Image BuildIcon(const SheetArt& art) {
  constexpr int Size = 48;
  constexpr int FloorTile = 12;
  constexpr int BombTile = 9;
  Image icon(Size, Size, 0);
  // The parts are drawn back to front, each blit covering the one before: floor, then bomb, then
  // figure.
  icon.Blit(TileSprite(art, FloorTile).Scaled(3), 0, 0);
  // The bomb sits low on the right, the figure stands left of it and in front.
  icon.Blit(TileSprite(art, BombTile).Scaled(2), 16, 16);
  const Image figure = FigureFrame(art, 0, 0).Scaled(2);
  // The doubled figure is cut to the icon's height and placed 6 pixels left, so part of it lies
  // past the left edge.
  icon.Blit(figure.Crop(0, 0, figure.Width, Size), -6, 0, true);
  return icon;
}

}  // namespace assetgen
