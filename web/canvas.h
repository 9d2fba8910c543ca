// The window's pixels as the page's canvas takes them. The window is SDL's
// 32-bit XRGB; the canvas takes RGBA bytes. The RGBA copy is kept from one
// frame to the next, so a frame hands the canvas only the part that changed,
// and nothing at all when nothing did: the canvas keeps what it was given.
#pragma once

#include <cstdint>

namespace bg::web {

struct CanvasArea {
  int X = 0, Y = 0, W = 0, H = 0;  // W and H 0: nothing changed
};

// Brings `rgba` (width * height * 4 bytes, the last frame copied) up to the
// window's `xrgb` pixels (rows `pitch` bytes apart) and returns the smallest
// rectangle holding every pixel that changed.
CanvasArea CopyChanged(const std::uint8_t* xrgb, int pitch, int width, int height,
                       std::uint8_t* rgba);

}  // namespace bg::web
