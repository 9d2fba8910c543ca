// Nearest-neighbour scaling of the 240 x 228 frame into the window, with
// optional horizontal smoothing, in 16.16 fixed point.
#pragma once

#include <SDL.h>

namespace bg {

// Per-byte average of two pixels, each byte halved before adding.
inline Uint32 BlendPixels(Uint32 a, Uint32 b) {
  return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

// Scales all of source into all of destination; does nothing without a
// destination or when either is not 32 bits per pixel.
void PresentScaled(SDL_Surface* source, SDL_Surface* destination, bool smoothing);

}  // namespace bg
