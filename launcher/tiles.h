#pragma once

namespace bg::launcher {

// The arena's tile numbers the menu draws with. They come from
// protocol/arena.h through tiles.cpp: the client's sprite header declares
// some of the same names, so the two headers cannot meet in one file.
struct MenuTiles {
  int cell, floor, border, pillar, brick, bombFirst, itemRange;
};
extern const MenuTiles kMenuTiles;

}  // namespace bg::launcher
