// LoadAssets on sheets the tests paint themselves: where every frame and
// tile comes from, mirror and rotation, recolouring, the colour key, sheets
// of odd sizes and the exit statuses for missing files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "client/assets/font.h"
#include "client/assets/sprites.h"
#include "client/render.h"
#include "tests/client_asset_fixtures.h"

using namespace bg;
using namespace bgtest;

namespace {

// Each test starts with a 12×5 font image whose top row has magenta pixels at x 0, 5, 6 and 11;
// the tests at 329 and 469 expect three runs from it.
class AssetsTest : public VideoTest {
 protected:
  // The base SetUp has just emptied the test's directory, so the font is written again for every
  // test and the loads and death tests below find it beside the sheet.
  void SetUp() override {
    VideoTest::SetUp();
    SDL_Surface* font = NewRgbSurface(12, 5, {0, 0, 0, 255});
    for (int x : {0, 5, 6, 11}) Put(font, x, 0, {255, 0, 255, 255});
    SaveImage(font, "font.bmp");
  }

  // Load never writes fallback.bmp, so the fallback path names a missing file. A loop that calls
  // Load again overwrites Blastgrid.bmp, but a scenery file from an earlier call stays, and the
  // loops call Release between loads.
  void Load(int w, int h, const std::string& scenery = "") {
    SaveImage(SheetImage(w, h), "Blastgrid.bmp");
    if (!scenery.empty()) WriteFile("Blastgrid.scn", scenery);
    LoadAssets(assets_, Path("Blastgrid.bmp").c_str(), Path("font.bmp").c_str(),
               Path("fallback.bmp").c_str());
  }

  // The sprite against cell `cell` of sheet row `row`, mirrored or not.
  void ExpectCell(SDL_Surface* sprite, int row, int cell, bool mirrored, const char* what) {
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on to its
    // next check.
    ASSERT_NE(sprite, nullptr) << what;
    for (int y = 0; y < sprite->h; ++y)
      for (int x = 0; x < sprite->w; ++x) {
        // When mirrored, sprite column x is compared with cell column w - 1 - x; for an 18-wide
        // frame, x 0 meets cell x 17.
        const Rgba want = SpritePixel(row, cell, mirrored ? sprite->w - 1 - x : x, y);
        ASSERT_TRUE(SamePixel(At(sprite, x, y), want))
            << what << " at " << x << "," << y << ": " << At(sprite, x, y) << " want " << want;
      }
  }
};

TEST_F(AssetsTest, FramesComeFromTheirCellsOrTheirMirrorImages) {
  // 594 by 58 holds the whole layout: the last tile or scenery cell starts at 17 × 34 = 578 and
  // ends at column 593, and the scenery row (top 42, height 16) ends at row 57.
  Load(594, 58);
  struct Source {
    int First, Last, Cell;
    bool Mirrored;
  } sources[] = {
      {0, 3, 0, false},    {4, 6, 1, true},     {7, 13, 8, false},
      {14, 17, 4, false},  {18, 20, 5, true},   {21, 27, 8, true},
      {28, 30, 15, false}, {31, 34, 18, false}, {35, 36, 22, false},
  };
  for (const Source& s : sources)
    for (int f = s.First; f <= s.Last; ++f) {
      SDL_Surface* sprite = assets_.PlayerFrames[0][f];
      ASSERT_NE(sprite, nullptr);
      EXPECT_EQ(sprite->w, 18);
      EXPECT_EQ(sprite->h, 24);
      // Every frame is 32-bit with an alpha mask, whatever the sheet's format.
      EXPECT_EQ(sprite->format->BitsPerPixel, 32);
      EXPECT_NE(sprite->format->Amask, 0u);
      ExpectCell(sprite, 0, s.Cell + f - s.First, s.Mirrored,
                 ("frame " + std::to_string(f)).c_str());
    }
}

TEST_F(AssetsTest, TilesAndFlamePieces) {
  Load(594, 58);
  // Tiles 0..16 are cells 0..16 of the tile row; tiles 53..58 are cells 29..34.
  for (int i = 0; i <= 16; ++i) ExpectCell(assets_.TileTable[i], 1, i, false, "plain tile");
  for (int i = 0; i <= 5; ++i)
    ExpectCell(assets_.TileTable[53 + i], 1, 29 + i, false, "burning item");
  for (int p = 0; p <= 3; ++p) {
    // Each flame phase p fills nine entries from 17 + 9p and uses three cells: centre 17 + 3p,
    // middle 18 + 3p and end 19 + 3p. Phase 3 fills entries 44..52 from cells 26..28, so entry 53
    // starts the burning items. Entries 1 and 3 are the same surface, and so are 0 and 2.
    SDL_Surface* const* piece = assets_.TileTable + 17 + 9 * p;
    ExpectCell(piece[8], 1, 17 + 3 * p, false, "centre");
    ExpectCell(piece[1], 1, 18 + 3 * p, false, "rightward middle");
    EXPECT_EQ(piece[3], piece[1]);
    ExpectCell(piece[5], 1, 19 + 3 * p, false, "rightward end");
    ExpectCell(piece[7], 1, 19 + 3 * p, true, "leftward end");
    EXPECT_EQ(piece[2], piece[0]);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // A quarter turn counter-clockwise: (x, y) goes to (y, 15 - x), so the
        // right edge (x = 15) becomes the top edge.
        const Rgba end = SpritePixel(1, 19 + 3 * p, x, y);
        ASSERT_TRUE(SamePixel(At(piece[4], y, 15 - x), end)) << "upward end " << x << "," << y;
        // The downward end reads the end cell at column 15 - x, so it is the mirrored end turned
        // the same quarter turn.
        ASSERT_TRUE(SamePixel(At(piece[6], y, 15 - x), SpritePixel(1, 19 + 3 * p, 15 - x, y)))
            << "downward end " << x << "," << y;
        ASSERT_TRUE(SamePixel(At(piece[0], y, 15 - x), SpritePixel(1, 18 + 3 * p, x, y)))
            << "upward middle " << x << "," << y;
      }
    // A spot check of the rotation: rotated (7, 0) comes from end-cell (15, 7).
    EXPECT_EQ(At(piece[4], 7, 0), SpritePixel(1, 19 + 3 * p, 15, 7));
  }
}

// The expected colour is derived from slot 0's frame, mirrored frames included, and a pixel
// changes only when it equals a body colour exactly.
TEST_F(AssetsTest, RecolouringReplacesExactlyTheFourBodyColours) {
  Load(594, 58);
  // Slot s uses set s - 1; rows are the four body colours in order.
  const Rgba sets[4][4] = {
      {{90, 90, 107, 255}, {57, 57, 74, 255}, {90, 90, 107, 255}, {57, 57, 74, 255}},
      {{90, 156, 255, 255}, {57, 99, 189, 255}, {90, 156, 255, 255}, {57, 99, 189, 255}},
      {{107, 247, 107, 255}, {41, 181, 74, 255}, {107, 247, 107, 255}, {41, 140, 74, 255}},
      {{231, 57, 41, 255}, {156, 41, 57, 255}, {231, 57, 41, 255}, {123, 41, 57, 255}},
  };
  for (int slot = 1; slot <= 4; ++slot)
    for (int f = 0; f < FigureFrames; ++f) {
      SDL_Surface* original = assets_.PlayerFrames[0][f];
      SDL_Surface* sprite = assets_.PlayerFrames[slot][f];
      ASSERT_NE(sprite, nullptr);
      // Each recoloured slot must own a surface distinct from slot 0's.
      ASSERT_NE(sprite, original);
      ASSERT_EQ(sprite->w, 18);
      ASSERT_EQ(sprite->h, 24);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 18; ++x) {
          const Rgba before = At(original, x, y);
          Rgba want = before;
          for (int k = 0; k < 4; ++k)
            if (before == BodyColour[k]) want = sets[slot - 1][k];
          ASSERT_TRUE(SamePixel(At(sprite, x, y), want))
              << "slot " << slot << " frame " << f << " at " << x << "," << y;
        }
    }
  // Spot checks on frame 0 itself (not mirrored): body colours at (1..4, 1).
  EXPECT_EQ(At(assets_.PlayerFrames[3][0], 2, 1), (Rgba{41, 181, 74, 255}));
  EXPECT_EQ(At(assets_.PlayerFrames[3][0], 4, 1), (Rgba{41, 140, 74, 255}));
  EXPECT_EQ(At(assets_.PlayerFrames[4][0], 4, 1), (Rgba{123, 41, 57, 255}));
  // Slot 2 keeps the one-step-off colours at x 5..7, the other colour at 8 and the near-key at 9
  // unchanged.
  for (int x = 5; x <= 9; ++x)
    EXPECT_EQ(At(assets_.PlayerFrames[2][0], x, 1), SheetPixel(0, 0, x, 1))
        << "off by one at " << x;
}

TEST_F(AssetsTest, OnlyTheExactColourKeyIsTransparent) {
  // A height of 41 is 25 + 16: the tile row just fits, with no scenery row.
  Load(594, 41);
  for (int slot = 0; slot < 5; ++slot) {
    // The key stays transparent in every slot, so recolouring keeps alpha 0.
    EXPECT_EQ(At(assets_.PlayerFrames[slot][0], 0, 0).A, 0) << slot;
    // (255, 197, 255) differs from the key by one in green and stays opaque.
    EXPECT_EQ(At(assets_.PlayerFrames[slot][0], 9, 1), (Rgba{255, 197, 255, 255})) << slot;
    // Frame 4 mirrors cell 1, so that cell's key pixel at (0, 0) appears at x 17.
    EXPECT_EQ(At(assets_.PlayerFrames[slot][4], 17, 0).A, 0) << "mirrored key, slot " << slot;
  }
  EXPECT_EQ(At(assets_.TileTable[3], 0, 0).A, 0);
  EXPECT_EQ(At(assets_.TileTable[3], 1, 0).A, 255);
}

TEST_F(AssetsTest, OffScreenSurfacesTakeTheWindowFormat) {
  Load(594, 41);
  const SDL_PixelFormat* window = SDL_GetVideoSurface()->format;
  struct Expect {
    SDL_Surface* Surface;
    int W, H;
  };
  RenderState render;
  CreateRenderTargets(render);
  // 240×228 is the video mode VideoTest sets; the arena is 20 rows shorter.
  const Expect surfaces[] = {{render.FrameSurface, 240, 228}, {render.ArenaSurface, 240, 208}};
  for (const Expect& e : surfaces) {
    ASSERT_NE(e.Surface, nullptr);
    EXPECT_EQ(e.Surface->w, e.W);
    EXPECT_EQ(e.Surface->h, e.H);
    EXPECT_EQ(e.Surface->format->BitsPerPixel, window->BitsPerPixel);
    EXPECT_EQ(e.Surface->format->Rmask, window->Rmask);
    EXPECT_EQ(e.Surface->format->Bmask, window->Bmask);
  }
  FreeRenderTargets(render);
  // Freeing the render targets leaves the loaded assets in place.
  EXPECT_EQ(assets_.Sheet->w, 594);
  EXPECT_EQ(DefaultFont().Runs, 3);
}

// Only a sheet exactly 58 high has scenery; the file is ignored otherwise.
TEST_F(AssetsTest, SceneryRowOnlyOnASheetExactly58High) {
  struct Case {
    int Height;
    bool Scenery;
  } cases[] = {{41, false}, {57, false}, {58, true}, {60, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Height);
    // The same scenery text is used for every height, so the file left over from the previous
    // iteration does not matter.
    Load(594, c.Height, "1053\n0000\n");
    EXPECT_EQ(assets_.HasScenery, c.Scenery);
    EXPECT_EQ(assets_.OverlaySurface != nullptr, c.Scenery);
    // With scenery, the test expects the override at [0][5] to be 3 and [1][1] to stay unset.
    EXPECT_EQ(assets_.CellOverride[0][5], c.Scenery ? 3 : NoOverride);
    EXPECT_EQ(assets_.CellOverride[1][1], NoOverride);
    for (int n = 0; n < SceneryCount; ++n)
      EXPECT_EQ(assets_.SceneryImages[n] != nullptr, c.Scenery) << n;
    if (c.Scenery) ExpectCell(assets_.SceneryImages[34], 2, 34, false, "scenery image 34");
    // The last tile, cell 34, loads at every tested height, since each is at least 41.
    ExpectCell(assets_.TileTable[58], 1, 34, false, "last tile");
    Release();
  }
}

// Sprites whose rectangles reach past a small sheet hold what exists and are
// transparent elsewhere (and nothing is read outside the image: ASan build).
TEST_F(AssetsTest, SmallSheetsGiveClippedSprites) {
  // On 300×30, only tile rows 25..29 exist, and cell 17 starts at x 17 × 17 = 289. So the centre
  // has columns 0..10 (x 289..299) and rows 0..4; (11, 2) and (5, 5) fall outside and are
  // transparent.
  Load(300, 30);
  SDL_Surface* centre = assets_.TileTable[25];  // phase 0 centre, cell 17 at x 289..304
  EXPECT_EQ(At(centre, 5, 2), SpritePixel(1, 17, 5, 2));
  EXPECT_EQ(At(centre, 10, 4), SpritePixel(1, 17, 10, 4));
  EXPECT_EQ(At(centre, 11, 2).A, 0) << "x 300 is outside";
  EXPECT_EQ(At(centre, 5, 5).A, 0) << "y 30 is outside";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(At(assets_.TileTable[58], x, y).A, 0);
  // Frame 28 is cell 15 at x 19 × 15 = 285: column 14 is sheet x 299 and exists, column 15 is x
  // 300 and does not. The check is on recoloured slot 2.
  EXPECT_EQ(At(assets_.PlayerFrames[2][28], 14, 3), SpritePixel(0, 15, 14, 3));
  EXPECT_EQ(At(assets_.PlayerFrames[2][28], 15, 3).A, 0);
  Release();

  // 593×40 is one short of 594×41 in each direction; even then, and at 1×1 or 2000×2, every frame
  // and tile is still a non-null surface.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{593, 40}, std::pair{2000, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Load(w, h);
    EXPECT_FALSE(assets_.HasScenery);
    for (int f = 0; f < FigureFrames; ++f) ASSERT_NE(assets_.PlayerFrames[4][f], nullptr);
    for (int t = 0; t < TileCount; ++t) ASSERT_NE(assets_.TileTable[t], nullptr);
    Release();
  }
}

// The requested sheet is missing, so fallback.bmp supplies the image (58 high). The override at
// [0][5] comes from theme/Blastgrid.scn beside the requested path, and [0][6] stays unset.
TEST_F(AssetsTest, FallbackSheetStillTakesSceneryFromTheSheetPath) {
  std::filesystem::create_directories(Path("theme"));
  SaveImage(SheetImage(594, 58), "fallback.bmp");
  WriteFile("theme/Blastgrid.scn", "1053");
  WriteFile("fallback.scn", "1063");
  LoadAssets(assets_, Path("theme/Blastgrid.bmp").c_str(), Path("font.bmp").c_str(),
             Path("fallback.bmp").c_str());
  ASSERT_NE(assets_.Sheet, nullptr);
  EXPECT_EQ(assets_.Sheet->h, 58);
  EXPECT_EQ(assets_.CellOverride[0][5], 3);
  EXPECT_EQ(assets_.CellOverride[0][6], NoOverride);
}

TEST_F(AssetsTest, RotateSpriteWantsASquare) {
  Load(594, 41);
  // The 18×24 frame is not square, so RotateSprite gives null; RecolourSprite with 4 also gives
  // null.
  EXPECT_EQ(RotateSprite(assets_.PlayerFrames[0][0]), nullptr);
  EXPECT_EQ(MirrorSprite(nullptr), nullptr);
  EXPECT_EQ(RecolourSprite(assets_.PlayerFrames[0][0], 4), nullptr);
}

TEST_F(AssetsTest, CutSpriteKeepsThePaletteOfAnEightBitSheet) {
  // Palette index 0 is the key, 1 the near-key and 2 another colour; the fourth byte of each entry
  // is not the output alpha.
  SDL_Surface* sheet = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 2, 8, 0, 0, 0, 0);
  SDL_Color palette[] = {{255, 198, 255, 0}, {255, 197, 255, 0}, {12, 34, 56, 0}};
  SDL_SetColors(sheet, palette, 0, 3);
  const Uint8 indices[2][4] = {{0, 1, 2, 0}, {2, 2, 1, 0}};
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<Uint8*>(sheet->pixels) + y * sheet->pitch, indices[y], 4);
  // The rect covers columns 1..3. Row 0 holds indices 1, 2, 0, giving near-key opaque, the colour,
  // then transparent; row 1 ends in index 0, so (2, 1) is transparent.
  SDL_Rect r = {1, 0, 3, 2};
  SDL_Surface* sprite = CutSprite(sheet, r);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->format->BitsPerPixel, 32);
  EXPECT_EQ(At(sprite, 0, 0), (Rgba{255, 197, 255, 255}));
  EXPECT_EQ(At(sprite, 1, 0), (Rgba{12, 34, 56, 255}));
  EXPECT_EQ(At(sprite, 2, 0).A, 0);
  EXPECT_EQ(At(sprite, 2, 1).A, 0);
  SDL_FreeSurface(sprite);
  SDL_FreeSurface(sheet);
}

// The files the build makes for the game load with this loader.
TEST_F(AssetsTest, TheGamesOwnFilesLoad) {
  // BG_GAME_DIR is fixed at build time; the test skips when the data files are absent.
  const std::string game = BG_GAME_DIR;
  if (!std::filesystem::exists(game + "/Blastgrid.bmp") ||
      !std::filesystem::exists(game + "/Arial_10.bmp"))
    GTEST_SKIP() << "the game's data files are not built";
  // The game's sheet also serves as the fallback path.
  LoadAssets(assets_, (game + "/Blastgrid.bmp").c_str(), (game + "/Arial_10.bmp").c_str(),
             (game + "/Blastgrid.bmp").c_str());
  EXPECT_EQ(assets_.Sheet->w, 594);
  EXPECT_EQ(assets_.Sheet->h, 58);
  EXPECT_TRUE(assets_.HasScenery);
  EXPECT_EQ(DefaultFont().Runs, 95) << "one glyph for each of 33..126";
  EXPECT_LE(DefaultFont().Height - 1, 10) << "text fits the status bar's slots";
  for (int c = 33; c <= 126; ++c) {
    const char text[2] = {static_cast<char>(c), 0};
    EXPECT_GT(MeasureText(DefaultFont(), text), 0) << c;
  }
}

using AssetsDeathTest = AssetsTest;

// Exit statuses are compared after & 255 because a process reports only the low eight bits. The
// first call lacks only the font; the second has a font, but both the sheet and the fallback are
// missing.
TEST_F(AssetsDeathTest, MissingFilesEndTheProcessWithTheirStatus) {
  SaveImage(SheetImage(594, 41), "sheet.bmp");
  const std::string font = Path("font.bmp"), sheet = Path("sheet.bmp"), none = Path("none.bmp");
  EXPECT_EXIT(LoadAssets(assets_, sheet.c_str(), none.c_str(), sheet.c_str()),
              testing::ExitedWithCode(ExitNoFontImage & 255), "");
  EXPECT_EXIT(LoadAssets(assets_, none.c_str(), font.c_str(), none.c_str()),
              testing::ExitedWithCode(ExitNoSheet & 255), "");
}

// The game's own entry point reads "./Arial_10.bmp" and falls back to
// "./Blastgrid.bmp" in the working directory.
TEST_F(AssetsDeathTest, FixedPathsAreInTheWorkingDirectory) {
  const std::string dir = dir_.string();
  // The EXPECT_EXIT body runs in a child process, so its chdir does not move the parent. Exit
  // status 2 marks a failed chdir, so it cannot pass for either expected status.
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        LoadAssets(assets_, "theme/Blastgrid.bmp");
      },
      testing::ExitedWithCode(ExitNoFontImage & 255), "");
  // With the font in place, the next failure is the sheet: theme/ is absent and so is
  // ./Blastgrid.bmp.
  std::filesystem::copy_file(Path("font.bmp"), Path("Arial_10.bmp"));
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        LoadAssets(assets_, "theme/Blastgrid.bmp");
      },
      testing::ExitedWithCode(ExitNoSheet & 255), "");
  SaveImage(SheetImage(594, 41), "Blastgrid.bmp");
  // Now the fallback exists; the child exits 0 only if a sheet loaded and the font has three runs,
  // and 3 otherwise.
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        LoadAssets(assets_, "theme/Blastgrid.bmp");
        std::exit(assets_.Sheet != nullptr && DefaultFont().Runs == 3 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
