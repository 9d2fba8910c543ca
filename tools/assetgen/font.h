// The bitmap font: glyph art from font.txt laid out in the marker format the
// client scans (magenta runs along row 0, one glyph between two runs).
#pragma once

#include "tools/assetgen/image.h"

#include <string>

namespace assetgen {

inline constexpr Rgb Magenta = MakeRgb(255, 0, 255);

Image BuildFontImage(const std::string& path);

// Draws text the way the client does: scans the marker runs, blits from the
// middle of the run before a glyph to the middle of the run after it, skips
// the background colour, and advances by the glyph's own width.
void DrawFontText(Image& destination, const Image& font, int x, int y, const std::string& text);
int MeasureFontText(const Image& font, const std::string& text);

}  // namespace assetgen
