/*
 * Turns the text palette and cell files into colours and Images. ReadPalette fills a 128-entry
 * table indexed by character; ReadCells looks up every character of every cell row in that table,
 * so the palette must be read first. ReadCells requires a size line matching the caller's
 * dimensions before any cell, reads each cell as a header line plus exactly height rows, and
 * checks afterwards that every cell number appeared.
 */
#include "tools/assetgen/pixelart.h"

#include "tools/assetgen/source.h"

namespace assetgen {

Palette ReadPalette(const std::string& path) {
  SourceFile file = ReadSource(path);
  Palette palette;
  for (std::size_t i = 0; i < file.Lines.size(); ++i) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) continue;
    if (words.size() < 4 || words[0].size() != 1) {
      Fail(file, i, "expected: character red green blue [description]");
    }
    unsigned char symbol = static_cast<unsigned char>(words[0][0]);
    // Only characters 33..126 may name colours, so a space inside a row can never stand for a
    // colour.
    if (symbol <= ' ' || symbol >= 127) Fail(file, i, "palette characters are printable ASCII");
    // A set entry means the character was already given a colour; redefinition is rejected.
    if (palette.Colours[symbol]) Fail(file, i, "character defined twice: " + words[0]);
    int red = static_cast<int>(ParseNumber(file, i, words[1], 0, 255));
    int green = static_cast<int>(ParseNumber(file, i, words[2], 0, 255));
    int blue = static_cast<int>(ParseNumber(file, i, words[3], 0, 255));
    palette.Colours[symbol] = MakeRgb(red, green, blue);
  }
  return palette;
}

std::vector<Image> ReadCells(const std::string& path, const Palette& palette, int width, int height,
                             int count) {
  SourceFile file = ReadSource(path);
  std::vector<Image> cells(static_cast<std::size_t>(count));
  std::vector<bool> seen(static_cast<std::size_t>(count), false);
  bool sized = false;
  std::size_t i = 0;
  while (i < file.Lines.size()) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) {
      ++i;
      continue;
    }
    if (words[0] == "size" && words.size() == 3) {
      // A range from width to width admits only the expected value, so the size line must equal
      // the caller's dimensions.
      if (ParseNumber(file, i, words[1], width, width) != width ||
          ParseNumber(file, i, words[2], height, height) != height) {
        Fail(file, i, "wrong size");
      }
      sized = true;
      ++i;
      continue;
    }
    if (words[0] != "cell" || words.size() < 2) Fail(file, i, "expected: cell N [description]");
    if (!sized) Fail(file, i, "the file must start with: size W H");
    // The cell number indexes both vectors directly, so it is limited to 0..count-1.
    std::size_t n = static_cast<std::size_t>(ParseNumber(file, i, words[1], 0, count - 1));
    if (seen[n]) Fail(file, i, "cell drawn twice: " + words[1]);
    seen[n] = true;
    Image cell(width, height, ColourKey);
    for (int row = 0; row < height; ++row) {
      // Rows are taken by position right after the cell line; blank lines there are not skipped
      // and fail the width check.
      std::size_t lineIndex = i + 1 + static_cast<std::size_t>(row);
      if (lineIndex >= file.Lines.size()) Fail(file, i, "cell cut short");
      std::string line = file.Lines[lineIndex];
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (static_cast<int>(line.size()) != width) {
        Fail(file, lineIndex, "row must be " + std::to_string(width) + " characters wide");
      }
      for (int column = 0; column < width; ++column) {
        unsigned char symbol = static_cast<unsigned char>(line[static_cast<std::size_t>(column)]);
        if (symbol >= 128 || !palette.Colours[symbol]) {
          Fail(file, lineIndex, std::string("colour not in the palette: ") + line[column]);
        }
        cell.Set(column, row, *palette.Colours[symbol]);
      }
    }
    cells[n] = std::move(cell);
    // Skips the cell line and its rows to reach the next cell header.
    i += 1 + static_cast<std::size_t>(height);
  }
  // Missing cells are checked only after the whole file, and the first missing number is reported.
  for (int n = 0; n < count; ++n) {
    if (!seen[static_cast<std::size_t>(n)])
      Fail(path + ": cell " + std::to_string(n) + " is missing");
  }
  return cells;
}

}  // namespace assetgen
