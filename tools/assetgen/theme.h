// Themes and the desktop icon.
//
// A theme directory holds any of palette.txt, figures.txt, tiles.txt,
// scenery.txt, scenery_layout.txt and music.txt; whatever it lacks comes from
// the game's data directory. Its palette.txt lists only the colours it
// changes. From a theme the tool writes the three files the client takes from
// a theme directory: Blastgrid.bmp, Blastgrid.scn and Blastgrid.mid.
#pragma once

#include "tools/assetgen/image.h"
#include "tools/assetgen/pixelart.h"
#include "tools/assetgen/sheet.h"

#include <string>

namespace assetgen {

// The theme's own file `name` when it has one, otherwise the game's.
std::string ThemeSource(const std::string& dataDir, const std::string& themeDir,
                        const std::string& name);

// The game's palette with the theme's colours put over it. The colour key and
// the four body colours are the client's to know and may not change.
Palette MergePalette(const Palette& base, const Palette& changes, const std::string& changesPath);

// The art of the sheet, read from a data directory and an optional theme
// directory (empty: the game's own art).
SheetArt ReadSheetArt(const std::string& dataDir, const std::string& themeDir);

// A 48 x 48 icon: the first player's figure standing on a floor tile, next to
// a bomb.
Image BuildIcon(const SheetArt& art);

}  // namespace assetgen
