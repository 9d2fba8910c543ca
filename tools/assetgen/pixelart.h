// Pixel art as text: a palette of one-character colours and files of cells,
// each cell one line of characters per pixel row.
#pragma once

#include "tools/assetgen/image.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace assetgen {

struct Palette {
  std::array<std::optional<Rgb>, 128> Colours;  // by character
};

// palette.txt: lines "C red green blue description".
Palette ReadPalette(const std::string& path);

// An art file: "size W H", then for each cell "cell N description" followed by
// exactly H rows of W palette characters. Every cell 0..count-1 must appear once.
std::vector<Image> ReadCells(const std::string& path, const Palette& palette, int width, int height,
                             int count);

}  // namespace assetgen
