// The window's pixels as the canvas takes them: RGBA bytes, and only the
// rectangle that changed since the last frame, or nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "web/canvas.h"

using bg::web::CanvasArea;
using bg::web::CopyChanged;

namespace {

constexpr int Width = 8, Height = 5, Pitch = Width * 4 + 12;  // rows padded, as SDL's may be

struct Window {
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(Pitch * Height, 0xEE);
  void Set(int x, int y, std::uint32_t xrgb) { std::memcpy(&Pixels[y * Pitch + x * 4], &xrgb, 4); }
  Window() {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) Set(x, y, 0x00102030u);
  }
};

void ExpectArea(const CanvasArea& a, int x, int y, int w, int h) {
  EXPECT_EQ(a.X, x);
  EXPECT_EQ(a.Y, y);
  EXPECT_EQ(a.W, w);
  EXPECT_EQ(a.H, h);
}

}  // namespace

TEST(WebCanvas, FirstFrameGoesWholeAsRgbaThenOnlyWhatChanged) {
  Window window;
  window.Set(2, 3, 0xAB112233u);  // the unused top byte is no colour
  std::vector<std::uint8_t> canvas(Width * Height * 4, 0);
  ExpectArea(CopyChanged(window.Pixels.data(), Pitch, Width, Height, canvas.data()), 0, 0, Width,
             Height);
  const std::uint8_t* pixel = &canvas[(3 * Width + 2) * 4];
  EXPECT_EQ(pixel[0], 0x11);
  EXPECT_EQ(pixel[1], 0x22);
  EXPECT_EQ(pixel[2], 0x33);
  EXPECT_EQ(pixel[3], 0xFF);
  EXPECT_EQ(canvas[0], 0x10);
  EXPECT_EQ(canvas[Width * Height * 4 - 2], 0x30);

  // The same frame again: nothing to hand on; the top byte alone is no change.
  window.Set(2, 3, 0x00112233u);
  ExpectArea(CopyChanged(window.Pixels.data(), Pitch, Width, Height, canvas.data()), 0, 0, 0, 0);

  // Two pixels far apart: the rectangle around both, and both copied.
  window.Set(6, 1, 0x00FF0000u);
  window.Set(1, 4, 0x000000FFu);
  ExpectArea(CopyChanged(window.Pixels.data(), Pitch, Width, Height, canvas.data()), 1, 1, 6, 4);
  EXPECT_EQ(canvas[(1 * Width + 6) * 4], 0xFF);
  EXPECT_EQ(canvas[(4 * Width + 1) * 4 + 2], 0xFF);

  // One pixel in the last column and row.
  window.Set(Width - 1, Height - 1, 0x00000001u);
  ExpectArea(CopyChanged(window.Pixels.data(), Pitch, Width, Height, canvas.data()), Width - 1,
             Height - 1, 1, 1);
}
