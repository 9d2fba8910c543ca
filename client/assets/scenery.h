// The scenery file: four-byte records that draw scenery images onto the
// overlay or put them into the background of single arena cells.
#pragma once

#include <SDL.h>

#include <string>

#include "client/assets/sprites.h"

namespace bg {

// The sheet path with its last three characters replaced by "scn"; empty
// when the path is shorter than that.
std::string SceneryPathOf(const std::string& sheetPath);

// Cuts the scenery images from a sheet that has their row and reads the
// scenery file next to sheetPath; ends the process with -800 on a malformed
// record type.
void LoadScenery(Assets& assets, SDL_Surface* sheet, const char* sheetPath);
// The background sprite of a cell: its override, or TileTable[defaultTile].
SDL_Surface* CellSprite(const Assets& assets, int defaultTile, int column, int row);

}  // namespace bg
