// The scenery file on a 58-pixel sheet the tests paint: cell overrides,
// overlay drawing and clipping, hostile records, and the -800 path.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "client/assets/scenery.h"
#include "tests/client_asset_fixtures.h"

using namespace bg;
using namespace bgtest;

namespace {

using Overrides = std::map<std::pair<int, int>, int>;

// Each test starts from a freshly painted 594 × 58 sheet in the fixture's assets. Read and Found
// then drive LoadScenery and read back its cell table, so the tests need no other setup.
class SceneryTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    assets_.Sheet = SheetImage(594, 58);
  }

  // The bytes become theme.scn, next to the theme.bmp path given to LoadScenery. Every call loads
  // again into the same assets, and the loop cases show that a load keeps nothing from the one
  // before.
  void Read(const std::string& bytes) {
    WriteFile("theme.scn", bytes);
    LoadScenery(assets_, assets_.Sheet, Path("theme.bmp").c_str());
  }

  // Collects each cell of the 15 × 13 table whose entry is not NoOverride, keyed by (column, row),
  // so a case can compare the whole table at once.
  Overrides Found() const {
    Overrides found;
    for (int i = 0; i < 15; ++i)
      for (int j = 0; j < 13; ++j)
        if (assets_.CellOverride[i][j] != NoOverride) found[{i, j}] = assets_.CellOverride[i][j];
    return found;
  }

  Rgba Overlay(int x, int y) { return At(assets_.OverlaySurface, x, y); }
};

// Each field byte counts from '0'. "1053" is a cell record putting value 3 on column 0, row 5, and
// "0000" is an overlay record. Out-of-range fields, short records and line ends inside a field
// drop only that record. The trailing "1111" in several cases shows that reading goes on after a
// dropped record.
TEST_F(SceneryTest, CellRecordsAndHostileRecords) {
  struct Case {
    const char* Name;
    std::string Bytes;
    Overrides Want;
    bool Overlay;
  } cases[] = {
      {"empty file", "", {}, false},
      {"one cell record", "1053", {{{0, 5}, 3}}, false},
      {"line ends after the last record", "1053\n\r", {{{0, 5}, 3}}, false},
      {"records between line ends", "\r\n1053\r\n1>;R\n", {{{0, 5}, 3}, {{14, 11}, 34}}, false},
      {"last record for a cell wins", "10531057", {{{0, 5}, 7}}, false},
      {"175 sets a cell back", "1053105\xaf", {}, false},
      {"byte 255 ends the file",
       "1053\xff"
       "1063",
       {{{0, 5}, 3}},
       false},
      {"column 15 skipped", "1?051111", {{{1, 1}, 1}}, false},
      {"column -1 skipped", "1/051111", {{{1, 1}, 1}}, false},
      {"row 13 skipped", "10=51111", {{{1, 1}, 1}}, false},
      {"value 35 skipped", "100S1111", {{{1, 1}, 1}}, false},
      {"value 126 skipped",
       "100\xae"
       "1111",
       {{{1, 1}, 1}},
       false},
      {"line end as a field", "1\n051111", {{{1, 1}, 1}}, false},
      {"cell record cut short", "105310", {{{0, 5}, 3}}, false},
      {"overlay record cut short", "105300", {{{0, 5}, 3}}, false},
      {"overlay image 35 skipped", "0S001111", {{{1, 1}, 1}}, false},
      {"overlay image -1 skipped", "0/001111", {{{1, 1}, 1}}, false},
      {"one overlay record", "0000", {}, true},
  };
  // SCOPED_TRACE tags every failure in the loop with the case name, since all cases share one
  // test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Read(c.Bytes);
    EXPECT_EQ(Found(), c.Want);
    EXPECT_EQ(assets_.OverlaySurface != nullptr, c.Overlay);
  }
}

// The overlay has 16 pixels per cell. "03><" puts image 3 on column 14, row 12, so its pixels
// start at (224, 192). Cells that no record covers hold the colour key, which a blit skips.
TEST_F(SceneryTest, OverlayPlacesImagesOnCellsAndIsKeyedWhereNothingLies) {
  Read("0000\n03><\n0R?0\n");  // image 34 at column 15 lies wholly outside
  SDL_Surface* overlay = assets_.OverlaySurface;
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->w, 240);
  EXPECT_EQ(overlay->h, 208);
  EXPECT_EQ(overlay->format->BitsPerPixel, SDL_GetVideoSurface()->format->BitsPerPixel);
  ASSERT_TRUE(overlay->flags & SDL_SRCCOLORKEY);
  EXPECT_EQ(overlay->format->colorkey, SDL_MapRGB(overlay->format, 255, 198, 255));

  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgba want0 = SheetPixel(2, 0, x, y), want3 = SheetPixel(2, 3, x, y);
      EXPECT_EQ(Overlay(x, y), want0) << x << "," << y;
      EXPECT_EQ(Overlay(224 + x, 192 + y), want3) << x << "," << y;
    }
  EXPECT_EQ(Overlay(16, 0), Key);
  EXPECT_EQ(Overlay(223, 192), Key);

  // Drawn over the arena, only the images show.
  SDL_Surface* arena = NewRgbSurface(240, 208, {0, 0, 0, 255});
  // Blitting over a black arena shows the key at work: uncovered cells stay black and image pixels
  // come through.
  SDL_BlitSurface(overlay, nullptr, arena, nullptr);
  EXPECT_EQ(At(arena, 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(arena, 100, 100), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(arena, 1, 1), SheetPixel(2, 0, 1, 1));
  SDL_FreeSurface(arena);
}

TEST_F(SceneryTest, OverlayRecordsOffTheArenaLeaveItTransparent) {
  // Each record here places its image at a column or row outside the arena. The overlay is still
  // made, and every pixel stays keyed. The explicit length of 4 keeps the NUL bytes of the last
  // record.
  for (const char* bytes : {"00/0", "000/", "00?0", "000=", "0R\xff\xff", "0R\x00\x00"}) {
    SCOPED_TRACE(bytes);
    Read(std::string(bytes, 4));
    SDL_Surface* overlay = assets_.OverlaySurface;
    ASSERT_NE(overlay, nullptr) << "a valid overlay record creates the overlay";
    for (int y = 0; y < 208; ++y)
      for (int x = 0; x < 240; ++x) ASSERT_EQ(Overlay(x, y), Key) << x << "," << y;
  }
}

// Images are drawn in record order, so image 1 covers image 0 except where image 1 is transparent.
// That lets image 0 show at (1, 15). At (0, 0) neither image is opaque, so the key remains.
TEST_F(SceneryTest, LaterOverlayImagesCoverEarlierOnesWhereOpaque) {
  Read("00000100");  // image 1 is transparent at (0, 0) and (1, 15)
  EXPECT_EQ(Overlay(0, 15), SheetPixel(2, 1, 0, 15));
  EXPECT_EQ(Overlay(1, 15), SheetPixel(2, 0, 1, 15));
  EXPECT_EQ(Overlay(5, 5), SheetPixel(2, 1, 5, 5));
  EXPECT_EQ(Overlay(0, 0), Key);
}

// An override on the cell wins over the tile passed in. Otherwise the tile's own table image comes
// back, also for cells outside the grid. Tiles 59 and -1 give null.
TEST_F(SceneryTest, CellSpriteGivesTheOverrideOrTheDefaultTile) {
  for (int t : {1, 2, 12}) assets_.TileTable[t] = NewRgbSurface(16, 16, {t, t, t, 255});
  Read("1053\n1223\n");
  struct Case {
    int Tile, Column, Row;
    SDL_Surface* Want;
  } cases[] = {
      {1, 0, 5, assets_.SceneryImages[3]},
      {2, 2, 2, assets_.SceneryImages[3]},
      {12, 1, 1, assets_.TileTable[12]},
      {1, 14, 12, assets_.TileTable[1]},
      {1, 15, 5, assets_.TileTable[1]},
      {1, 0, -1, assets_.TileTable[1]},
      {59, 1, 1, nullptr},
      {-1, 1, 1, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellSprite(assets_, c.Tile, c.Column, c.Row), c.Want)
        << c.Tile << " " << c.Column << "," << c.Row;
}

// With a 57-high sheet the loader stops before reading: "A000" would otherwise exit the process.
// HasScenery goes false and no cell is set.
TEST_F(SceneryTest, SheetNotExactly58HighIgnoresTheFile) {
  SDL_FreeSurface(assets_.Sheet);
  assets_.Sheet = SheetImage(594, 57);
  Read("A000");  // would end the process if it were read
  EXPECT_FALSE(assets_.HasScenery);
  EXPECT_EQ(Found(), Overrides{});
}

// A missing scenery file is not an error: HasScenery stays true, with no overlay and no overrides.
// A two-character sheet path also loads nothing.
TEST_F(SceneryTest, NoFileOrAShortSheetPathMeansNoScenery) {
  LoadScenery(assets_, assets_.Sheet, Path("missing.bmp").c_str());
  EXPECT_TRUE(assets_.HasScenery);
  EXPECT_EQ(assets_.OverlaySurface, nullptr);
  EXPECT_EQ(Found(), Overrides{});
  LoadScenery(assets_, assets_.Sheet, "ab");
  EXPECT_EQ(Found(), Overrides{});
}

using SceneryDeathTest = SceneryTest;

// Death tests run Read in a child process. An exit status keeps only its low eight bits, so
// ExitBadScenery is masked the same way before comparing. Unknown type bytes, a space and a tab
// each end the process.
TEST_F(SceneryDeathTest, UnknownRecordTypeEndsWithStatus800) {
  for (const char* bytes : {"A000", "1053A", "1053 1063", "2000", "\t"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EXIT(Read(bytes), testing::ExitedWithCode(ExitBadScenery & 255), "");
  }
  // A lone NUL needs an explicit length here, because as a C string it would be empty.
  EXPECT_EXIT(Read(std::string("\0", 1)), testing::ExitedWithCode(ExitBadScenery & 255), "");
}

}  // namespace
