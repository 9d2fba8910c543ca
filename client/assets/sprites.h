// The sprite sheet and everything cut from it, and the scenery (cell overrides and the overlay).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "protocol/arena.h"

namespace bg {

inline constexpr int FigureFrames = 37;
inline constexpr int SceneryCount = 35;
inline constexpr std::uint8_t NoOverride = 127;

// The transparent colour of the sheet and the overlay.
inline constexpr Uint8 ColourKeyRed = 255, ColourKeyGreen = 198, ColourKeyBlue = 255;

// Exit statuses of the asset loader.
inline constexpr int ExitNoSheet = -300;
inline constexpr int ExitNoFontImage = -301;
inline constexpr int ExitBadScenery = -800;

// BarColour of the status bar (red 32, green 56, blue 144).
inline constexpr Uint32 BarColour = 0xFF203890;

struct Assets {
  SDL_Surface* OverlaySurface = nullptr;  // 240 x 208, only when the scenery draws on it
  SDL_Surface* Sheet = nullptr;
  SDL_Surface* PlayerFrames[5][FigureFrames] = {};
  SDL_Surface* TileTable[TileCount] = {};
  SDL_Surface* SceneryImages[SceneryCount] = {};
  bool HasScenery = false;
  std::uint8_t CellOverride[ArenaColumns][ArenaRows] = {};
};

// Loads "./Arial_10.bmp" as the default font, the sheet from sheetPath (then
// "./Blastgrid.bmp"), cuts every sprite and reads the scenery. Needs the video
// mode to be set. Ends the process with -301 (font) or -300 (sheet).
void LoadAssets(Assets& assets, const char* sheetPath);
// The same with the font image and the fallback sheet taken from the given
// paths instead of "./Arial_10.bmp" and "./Blastgrid.bmp".
void LoadAssets(Assets& assets, const char* sheetPath, const char* fontPath,
                const char* fallbackSheetPath);
// Frees every surface the tables hold (each once) and empties them. The game
// keeps its assets until it ends; tests release theirs.
void FreeAssets(Assets& assets);
// A surface in the window's pixel format; ends the process with -300 when
// there is no video mode or no memory for it.
SDL_Surface* NewWindowSurface(int w, int h);

SDL_Surface* CutSprite(SDL_Surface* sheet, SDL_Rect rectangle);
SDL_Surface* MirrorSprite(SDL_Surface* sprite);
SDL_Surface* RotateSprite(SDL_Surface* sprite);
SDL_Surface* RecolourSprite(SDL_Surface* sprite, int set);
// The main colour (the body's lightest shade) of slot's figure, 0..4, as
// the recolouring gives it: what tells the figures apart at a glance.
SDL_Color FigureColour(int slot);

}  // namespace bg
