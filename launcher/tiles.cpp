/*
 * Copies the arena header's tile numbers into the menu's table.
 */
#include "protocol/arena.h"
#include "launcher/tiles.h"

namespace bg::launcher {

const MenuTiles kMenuTiles = {CellPixels, TileFloor, TileBorder, TilePillar, TileBrick, TileBombFirst, TileItemRange};

}  // namespace bg::launcher
