/*
 * Converts each frame's XRGB window pixels into the kept RGBA copy. Each pixel is compared with
 * the copy, and the bounds of those that differ grow into one rectangle.
 */
#include "web/canvas.h"

#include <algorithm>
#include <cstring>

namespace bg::web {

CanvasArea CopyChanged(const std::uint8_t* xrgb, int pitch, int width, int height,
                       std::uint8_t* rgba) {
  // The bounds start past the far edges so that the first changed pixel sets them; bottom still at
  // -1 after the scan means no pixel changed.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = xrgb + static_cast<std::ptrdiff_t>(y) * pitch;
    // Output rows are packed width * 4 bytes apart, unlike the window's rows, which are pitch
    // bytes apart.
    std::uint8_t* out = rgba + static_cast<std::ptrdiff_t>(y) * width * 4;
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel, was;
      // For example, 0x00112233 (R 11, G 22, B 33) becomes 0xFF332211, which is stored as bytes 11
      // 22 33 FF.
      std::memcpy(&pixel, in + 4 * x, 4);
      // Little-endian both: 0x00RRGGBB in, bytes R, G, B, 255 out.
      const std::uint32_t now =
          0xFF000000u | (pixel & 0x0000FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
      std::memcpy(&was, out + 4 * x, 4);
      if (now == was) continue;
      std::memcpy(out + 4 * x, &now, 4);
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (bottom < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace bg::web
