// Draws the menu's state into the 240 x 228 frame with the game's own font,
// sheet and colours; the shell scales the frame into the window.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "client/assets/sprites.h"
#include "launcher/menu.h"

namespace bg::launcher {

inline constexpr int PreviewWidth = 64, PreviewHeight = 48;

// A small arena corner in the given theme's tiles, in the window's format.
SDL_Surface* MakePreview(const Assets& themeAssets);

// previews[i] belongs to state.prefs.themes[i] (or is null).
void DrawMenu(const MenuState& state, const Assets& assets,
              const std::vector<SDL_Surface*>& previews, Uint32 ticks, SDL_Surface* frame);

// Text in the default font no wider than width pixels: shortened with
// "...", or wrapped at spaces into at most maxLines lines.
std::string FitText(const std::string& text, int width);
std::vector<std::string> WrapText(const std::string& text, int width, std::size_t maxLines);

}  // namespace bg::launcher
