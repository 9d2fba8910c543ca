// The preview picture for the README: the sheet enlarged, the five recoloured
// figures, a sample arena with its status bar, and lines of text in the font.
#pragma once

#include "tools/assetgen/image.h"
#include "tools/assetgen/scenery.h"
#include "tools/assetgen/sheet.h"

namespace assetgen {

Image BuildPreview(const SheetArt& art, const Image& sheet, const Scenery& scenery,
                   const Image& font);

}  // namespace assetgen
