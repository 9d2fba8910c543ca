/*
 * Turns a text description of a bitmap font into the font image, then draws and measures text from
 * that image. BuildFontImage reads ink, shadow, background and rows lines, then 94 glyphs in code
 * order from '!' to '~', and calls Fail on any bad line. It lays the glyphs out left to right,
 * with a magenta marker pixel on row 0 before and after each one, ink below, and a shadow one
 * pixel down and to the right. DrawFontText and MeasureFontText read the layout back through
 * MarkerColumns, where glyph g lies between marker runs g and g+1.
 */
#include "tools/assetgen/font.h"

#include "tools/assetgen/source.h"

#include <vector>

namespace assetgen {

namespace {

// One glyph's art, each row a string of '.' and '#' of the same Width.
struct Glyph {
  int Width = 0;
  std::vector<std::string> Rows;
};

// The keyword in words[0] goes into the failure message; each of the three values must be 0 to
// 255.
Rgb ParseColour(const SourceFile& file, std::size_t i, const std::vector<std::string>& words) {
  if (words.size() != 4) Fail(file, i, "expected: " + words[0] + " red green blue");
  return MakeRgb(static_cast<int>(ParseNumber(file, i, words[1], 0, 255)),
                 static_cast<int>(ParseNumber(file, i, words[2], 0, 255)),
                 static_cast<int>(ParseNumber(file, i, words[3], 0, 255)));
}

// In a font from BuildFontImage each marker is one pixel, so a pair is (p, p+1), except the last
// marker at the right edge, which gives (p, p).
std::vector<int> MarkerColumns(const Image& font) {
  // Pairs of (first column, first column after) for each magenta run in row 0;
  // a run touching the right edge ends at the last column, as the client has it.
  std::vector<int> markers;
  int x = 0;
  while (x < font.Width) {
    if (font.At(x, 0) == Magenta) {
      markers.push_back(x);
      while (x < font.Width - 1 && font.At(x, 0) == Magenta) ++x;
      markers.push_back(x);
    }
    ++x;
  }
  return markers;
}

}  // namespace

Image BuildFontImage(const std::string& path) {
  SourceFile file = ReadSource(path);
  Rgb ink = MakeRgb(255, 255, 255), shadow = MakeRgb(0, 0, 0), background = MakeRgb(0, 0, 0);
  int rows = 0;
  std::vector<Glyph> glyphs;
  std::size_t i = 0;
  while (i < file.Lines.size()) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) {
      ++i;
      continue;
    }
    if (words[0] == "ink") {
      ink = ParseColour(file, i, words);
    } else if (words[0] == "shadow") {
      shadow = ParseColour(file, i, words);
    } else if (words[0] == "background") {
      background = ParseColour(file, i, words);
    } else if (words[0] == "rows" && words.size() == 2) {
      // A "rows" line with any other word count falls through to "unknown line"; the count must be
      // 1 to 30.
      rows = static_cast<int>(ParseNumber(file, i, words[1], 1, 30));
    } else if (words[0] == "glyph") {
      // The character stands right after "glyph ", so that '#' can be named.
      const std::string& line = file.Lines[i];
      if (line.size() < 7 || line.compare(0, 6, "glyph ") != 0) Fail(file, i, "expected: glyph C");
      // Glyphs must come in code order: the nth glyph, counted from zero, is character 33 + n, so
      // '!' comes first.
      char expected = static_cast<char>(33 + glyphs.size());
      if (line[6] != expected) Fail(file, i, std::string("expected glyph ") + expected);
      if (rows == 0) Fail(file, i, "\"rows N\" must come before the glyphs");
      Glyph glyph;
      for (int row = 0; row < rows; ++row) {
        std::size_t lineIndex = i + 1 + static_cast<std::size_t>(row);
        if (lineIndex >= file.Lines.size()) Fail(file, i, "glyph cut short");
        std::string art = file.Lines[lineIndex];
        while (!art.empty() && (art.back() == ' ' || art.back() == '\t')) art.pop_back();
        if (art.empty() || art.find_first_not_of(".#") != std::string::npos) {
          Fail(file, lineIndex, "glyph rows hold only '.' and '#'");
        }
        // The first row sets the width that every later row must match.
        if (row > 0 && static_cast<int>(art.size()) != glyph.Width) {
          Fail(file, lineIndex, "all rows of a glyph have the same width");
        }
        glyph.Width = static_cast<int>(art.size());
        glyph.Rows.push_back(art);
      }
      glyphs.push_back(glyph);
      // Skips the glyph line and all its rows, so the art is never read as keywords.
      i += 1 + static_cast<std::size_t>(rows);
      continue;
    } else {
      Fail(file, i, "unknown line");
    }
    ++i;
  }
  if (glyphs.size() != 94) Fail(path + ": expected 94 glyphs, '!' to '~'");
  // DrawFontText leaves out pixels in the background colour, so ink or shadow equal to the
  // background would never be drawn.
  if (ink == background || shadow == background || ink == Magenta || shadow == Magenta) {
    Fail(path + ": ink and shadow must differ from the background and from magenta");
  }

  // Each glyph gets one column more than its art (the gap and the shadow) and
  // the image one row more (the shadow under the lowest row).
  int width = 1;
  // With the leading marker, each glyph takes Width + 2 columns: its art, a gap that holds its
  // right-hand shadow, and its closing marker; glyphs 3 and 4 wide give 1 + 5 + 6 = 12.
  for (const Glyph& glyph : glyphs) width += glyph.Width + 1 + 1;
  // Row 0 holds the markers, rows 1 to rows hold the art, and the last row holds the shadow under
  // the lowest art row.
  Image image(width, rows + 2, background);
  int x = 0;
  image.Set(x++, 0, Magenta);
  for (const Glyph& glyph : glyphs) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < glyph.Width; ++column) {
        if (glyph.Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != '#')
          continue;
        image.Set(x + column, 1 + row, ink);
        // A shadow never covers ink that is already drawn, while later ink is drawn over a shadow,
        // so ink always wins.
        if (image.At(x + column + 1, 2 + row) == background)
          image.Set(x + column + 1, 2 + row, shadow);
      }
    }
    // x now points at the column just past the gap, where the closing marker goes.
    x += glyph.Width + 1;
    image.Set(x++, 0, Magenta);
  }
  return image;
}

void DrawFontText(Image& destination, const Image& font, int x, int y, const std::string& text) {
  std::vector<int> markers = MarkerColumns(font);
  // In a built font the bottom-left pixel is always background: markers lie only on row 0, and
  // shadows start at column 1.
  Rgb background = font.At(0, font.Height - 1);
  int pen = x;
  for (char ch : text) {
    if (ch == ' ') {
      // A space advances as far as glyph zero, '!'.
      pen += markers[2] - markers[1];
      continue;
    }
    // The cast to unsigned char makes bytes above 127 large rather than negative, so they are
    // skipped like any character past the last glyph.
    int g = static_cast<unsigned char>(ch) - 33;
    if (g < 0 || 2 * g + 3 >= static_cast<int>(markers.size())) continue;
    const std::size_t k = 2 * static_cast<std::size_t>(g);
    // With one-pixel markers at p and q, a is p and b is q, so columns p to q-1 are copied, from
    // the left marker column through the gap; starting at row 1 leaves the markers out.
    int a = (markers[k] + markers[k + 1]) / 2;
    int b = (markers[k + 2] + markers[k + 3]) / 2;
    // The run's half-width, 0.5 for one pixel, is truncated toward zero: for pen 5, left is 4, and
    // because the copy starts at the marker column the art lands at 5.
    int left = static_cast<int>(pen - (markers[k + 1] - markers[k]) / 2.0);
    for (int row = 1; row < font.Height; ++row) {
      for (int column = a; column < b; ++column) {
        Rgb colour = font.At(column, row);
        if (colour != background) destination.Set(left + column - a, y + row - 1, colour);
      }
    }
    // The advance runs from just after the left run to the right run, which is the art width plus
    // one.
    pen += markers[k + 2] - markers[k + 1];
  }
}

int MeasureFontText(const Image& font, const std::string& text) {
  std::vector<int> markers = MarkerColumns(font);
  int width = 0;
  for (char ch : text) {
    // Spaces measure as glyph zero, as DrawFontText draws them; characters with no glyph add
    // nothing.
    int g = ch == ' ' ? 0 : static_cast<unsigned char>(ch) - 33;
    if (g < 0 || 2 * g + 3 >= static_cast<int>(markers.size())) continue;
    width +=
        markers[2 * static_cast<std::size_t>(g) + 2] - markers[2 * static_cast<std::size_t>(g) + 1];
  }
  return width;
}

}  // namespace assetgen
