/*
 * Reads scenery_layout.txt into a per-cell table of scenery image overrides, a list of overlay
 * pieces, and the bytes written to Blastgrid.scn. Each accepted line updates the in-memory Scenery
 * and appends records in the same pass, so the file bytes follow the source line order.
 */
#include "tools/assetgen/scenery.h"

#include "tools/assetgen/source.h"

namespace assetgen {

namespace {

void PutRecord(std::vector<std::uint8_t>& out, int type, int a, int b, int c) {
  // Each record is four bytes, each value added to '0', then a newline; type 1 is a cell override,
  // type 0 an overlay piece.
  for (int value : {type, a, b, c}) out.push_back(static_cast<std::uint8_t>('0' + value));
  out.push_back('\n');
}

}  // namespace

Scenery ReadScenery(const std::string& path) {
  SourceFile file = ReadSource(path);
  Scenery scenery;
  // Every cell starts without an override, so the preview falls back to its base tiles there.
  for (auto& column : scenery.CellOverride) column.fill(NoOverride);
  for (std::size_t i = 0; i < file.Lines.size(); ++i) {
    std::vector<std::string> w = Words(file.Lines[i]);
    if (w.empty()) continue;
    auto number = [&](std::size_t k, long low, long high) {
      return static_cast<int>(ParseNumber(file, i, w[k], low, high));
    };
    if (w[0] == "cell" && w.size() == 4) {
      int column = number(1, 0, ArenaColumns - 1), row = number(2, 0, ArenaRows - 1);
      int image = number(3, 0, SceneryCount - 1);
      // A later line for the same cell replaces the table entry, while the file keeps both records
      // in order.
      scenery.CellOverride[column][row] = image;
      PutRecord(scenery.FileBytes, 1, column, row, image);
    } else if (w[0] == "fill" && w.size() == 6) {
      int c0 = number(1, 0, ArenaColumns - 1), r0 = number(2, 0, ArenaRows - 1);
      // The second corner's range starts at the first, so a fill whose far corner lies left of or
      // above its near corner is rejected.
      int c1 = number(3, c0, ArenaColumns - 1), r1 = number(4, r0, ArenaRows - 1);
      int image = number(5, 0, SceneryCount - 1);
      // One record per cell, column by column; a 2 by 2 fill appends four records.
      for (int column = c0; column <= c1; ++column) {
        for (int row = r0; row <= r1; ++row) {
          scenery.CellOverride[column][row] = image;
          PutRecord(scenery.FileBytes, 1, column, row, image);
        }
      }
    } else if (w[0] == "overlay" && w.size() == 4) {
      // Positions stay on the arena; the file format would allow more.
      OverlayPiece piece{number(1, 0, SceneryCount - 1), number(2, 0, ArenaColumns - 1),
                         number(3, 0, ArenaRows - 1)};
      scenery.Overlay.push_back(piece);
      PutRecord(scenery.FileBytes, 0, piece.Image, piece.P, piece.Q);
    } else {
      Fail(file, i, "expected: cell C R IMAGE, fill C R C R IMAGE, or overlay IMAGE P Q");
    }
  }
  return scenery;
}

}  // namespace assetgen
