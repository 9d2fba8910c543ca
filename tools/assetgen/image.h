// A plain RGB picture and the two file forms the tool writes: 24-bit BMP for
// the game and PNG (uncompressed deflate blocks) for the preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

using Rgb = std::uint32_t;  // 0xRRGGBB

constexpr Rgb MakeRgb(int red, int green, int blue) {
  return (static_cast<Rgb>(red) << 16) | (static_cast<Rgb>(green) << 8) | static_cast<Rgb>(blue);
}

// The sheet's transparent colour.
inline constexpr Rgb ColourKey = MakeRgb(255, 198, 255);

struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<Rgb> Pixels;  // row by row, top row first

  Image() = default;
  Image(int width, int height, Rgb fill)
      : Width(width), Height(height), Pixels(static_cast<std::size_t>(width) * height, fill) {}

  Rgb At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  // Writes inside the picture only; outside pixels are dropped.
  void Set(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < Width && y < Height) {
      Pixels[static_cast<std::size_t>(y) * Width + x] = colour;
    }
  }
  void FillRect(int x, int y, int width, int height, Rgb colour);
  // Copies source onto this picture at (x, y); pixels equal to `key` are skipped
  // when skipKey is true.
  void Blit(const Image& source, int x, int y, bool skipKey = false, Rgb key = ColourKey);
  Image Crop(int x, int y, int width, int height) const;
  Image Scaled(int factor) const;
};

std::vector<std::uint8_t> EncodeBmp24(const Image& image);
std::vector<std::uint8_t> EncodePng(const Image& image);

}  // namespace assetgen
