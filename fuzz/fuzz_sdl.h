// The client targets draw into real SDL surfaces: SDL's dummy video driver
// gives them a window-sized screen without a display.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace bgfuzz {

// Ends the run when SDL cannot give the frame's video mode: without it no
// input would be read at all.
inline void OpenDummyVideo() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_SetVideoMode(240, 228, 32, SDL_SWSURFACE) == nullptr) {
    std::fprintf(stderr, "no video mode: %s\n", SDL_GetError());
    std::abort();
  }
}

}  // namespace bgfuzz
