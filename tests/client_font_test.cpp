// The bitmap font on images the tests paint themselves: marker runs, glyph
// placement and advances, the background key, and hostile images and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/font.h"
#include "tests/client_asset_fixtures.h"

using namespace bg;
using namespace bgtest;

namespace {

// Row-0 pixels of this colour mark the runs between glyphs.
constexpr Rgba Magenta = {255, 0, 255, 255};
// FontImage paints this in the bottom-left pixel, and the tests expect it to become the image's
// colour key.
constexpr Rgba Background = {10, 20, 30, 255};
// Any pixel of the paper that differs from this colour was drawn by the font.
constexpr Rgba PaperColour = {1, 2, 3, 255};

// Glyph pixels tell their source column and row apart.
Rgba GlyphColour(int x, int y) { return {(x * 7) % 250, 40 + y, 90, 255}; }

// A font image with magenta runs (first, last column, inclusive) on row 0,
// every other pixel painted by GlyphColour and the bottom-left one Background.
SDL_Surface* FontImage(int w, int h, const std::vector<std::pair<int, int>>& runs) {
  SDL_Surface* s = NewRgbSurface(w, h, {0, 0, 0, 255});
  for (int y = 1; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(s, x, y, GlyphColour(x, y));
  for (auto [first, last] : runs)
    for (int x = first; x <= last; ++x) Put(s, x, 0, Magenta);
  // Painted last, so the bottom-left pixel is the key colour even where a glyph's columns reach
  // it.
  Put(s, 0, h - 1, Background);
  return s;
}

// `count` runs of width 1 + g % 3, each followed by a glyph of width 2 + g % 5.
SDL_Surface* ManyRunsImage(int count, int h) {
  // Each run is followed by its glyph. For g = 0 the run is 0..0 and the glyph covers columns
  // 1..2; for g = 1 the run starts at 3 and is 3..4, so x reaches 8 after two glyphs.
  std::vector<std::pair<int, int>> runs;
  int x = 0;
  for (int g = 0; g < count; ++g) {
    runs.emplace_back(x, x + g % 3);
    x += 1 + g % 3 + 2 + g % 5;
  }
  return FontImage(x, h, runs);
}

// Stores a pixel value in a surface of any depth, byte by byte in memory order.
void PutRaw(SDL_Surface* s, int x, int y, Uint32 value) {
  Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  // Three-byte pixels have no integer type of their own, so each channel's byte goes to the place
  // given by its shift: with mask 0xFF0000, Rshift 16 sends red to byte 2.
  if (s->format->BytesPerPixel == 3) {
    p[s->format->Rshift / 8] = static_cast<Uint8>(value >> s->format->Rshift);
    p[s->format->Gshift / 8] = static_cast<Uint8>(value >> s->format->Gshift);
    p[s->format->Bshift / 8] = static_cast<Uint8>(value >> s->format->Bshift);
  } else {
    std::memcpy(p, &value, s->format->BytesPerPixel);  // little-endian machines
  }
}

// The fixture owns the loaded font image and one paper surface, and frees both in TearDown.
class FontTest : public VideoTest {
 protected:
  void TearDown() override {
    if (font_.Image != nullptr) SDL_FreeSurface(font_.Image);
    if (paper_ != nullptr) SDL_FreeSurface(paper_);
    VideoTest::TearDown();
  }

  // Saves the image as a BMP and loads it back, as the client does (24 bits).
  void LoadFont(SDL_Surface* image) {
    // The round trip through a BMP gives the glyph map the same kind of surface the client loads.
    // The painted image is freed here; font_.Image is freed in TearDown.
    Save(image, "font.bmp");
    SDL_FreeSurface(image);
    font_.Image = SDL_LoadBMP(Path("font.bmp").c_str());
    // If loading fails, the assertion returns from LoadFont before BuildGlyphMap can touch a null
    // image.
    ASSERT_NE(font_.Image, nullptr);
    BuildGlyphMap(font_);
  }

  SDL_Surface* Paper(int w = 60, int h = 20) {
    paper_ = NewRgbSurface(w, h, PaperColour);
    return paper_;
  }

  bool Untouched(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x)
        if (!(At(s, x, y) == PaperColour)) return false;
    return true;
  }

  BitmapFont font_;
  SDL_Surface* paper_ = nullptr;
};

// Runs at 10..12, 18..19 and 25..26: glyph 0 ('!') owns columns 13 to 17.
TEST_F(FontTest, MarkerExamplePlacesGlyphByItsOwnFirstColumn) {
  SDL_Surface* image = FontImage(30, 8, {{10, 12}, {18, 19}, {25, 26}});
  // The key hides only its exact colour: the pixel at (15, 3) vanishes, while the one beside it,
  // one step off in blue, is drawn.
  Put(image, 15, 3, Background);         // the key colour inside a glyph
  Put(image, 16, 3, {10, 20, 31, 255});  // one step off: drawn
  LoadFont(image);
  EXPECT_EQ(font_.Runs, 3);
  // Each run is stored as its first column and the column after its last, and the slots left
  // unused stay 0.
  EXPECT_EQ(std::vector<int>(font_.Markers, font_.Markers + 8),
            (std::vector<int>{10, 13, 18, 20, 25, 27, 0, 0}));
  EXPECT_EQ(font_.Height, 8);
  ASSERT_TRUE(font_.Image->flags & SDL_SRCCOLORKEY);
  EXPECT_EQ(font_.Image->format->colorkey, SDL_MapRGB(font_.Image->format, 10, 20, 30));
  // The advance of '!' is the gap between the end of the first run and the start of the second: 18
  // - 13 = 5.
  EXPECT_EQ(MeasureText(font_, "!"), 5);

  SDL_Surface* paper = Paper();
  DrawText(paper, font_, 20, 5, "!");
  // Source columns 11..18 (8 wide) land at 18..25: column 13 on the pen.
  for (int sy = 1; sy < 8; ++sy) {
    EXPECT_EQ(At(paper, 17, 5 + sy - 1), PaperColour);
    EXPECT_EQ(At(paper, 26, 5 + sy - 1), PaperColour);
    for (int sx = 11; sx <= 18; ++sx) {
      const Rgba want = (sx == 15 && sy == 3)   ? PaperColour
                        : (sx == 16 && sy == 3) ? Rgba{10, 20, 31, 255}
                                                : GlyphColour(sx, sy);
      EXPECT_EQ(At(paper, sx - 11 + 18, 5 + sy - 1), want) << sx << "," << sy;
    }
  }
  EXPECT_EQ(At(paper, 20, 4), PaperColour) << "the marker row is not drawn";
  // The pen is at y 5, so with height 8 the drawn rows are 5..11 and row 12 stays paper.
  EXPECT_EQ(At(paper, 20, 12), PaperColour) << "a line is height - 1 rows tall";
}

TEST_F(FontTest, HalfRunOffsetTruncatesTowardZero) {
  LoadFont(FontImage(30, 8, {{10, 12}, {18, 19}, {25, 26}}));
  SDL_Surface* paper = Paper();
  // pen 0: 0 - 1.5 truncates to -1, so source column 12 lands on column 0.
  DrawText(paper, font_, 0, 0, "!");
  // The left edge clips source column 11, so 12..18 land on columns 0..6 and column 7 stays blank.
  EXPECT_EQ(At(paper, 0, 0), GlyphColour(12, 1));
  EXPECT_EQ(At(paper, 6, 0), GlyphColour(18, 1));
  EXPECT_EQ(At(paper, 7, 0), PaperColour);
}

TEST_F(FontTest, RunAtLeftAndRightEdge) {
  // The run 27..29 reaches the image's last column, so its end marker is 29, not 30; '!' is then
  // 27 - 2 = 25 wide.
  LoadFont(FontImage(30, 6, {{0, 1}, {27, 29}}));
  EXPECT_EQ(font_.Runs, 2);
  EXPECT_EQ(std::vector<int>(font_.Markers, font_.Markers + 4), (std::vector<int>{0, 2, 27, 29}));
  EXPECT_EQ(MeasureText(font_, "!"), 25);
}

TEST_F(FontTest, SpaceAdvancesByGlyphZeroAndMeasureSumsAdvances) {
  LoadFont(ManyRunsImage(70, 9));
  ASSERT_EQ(font_.Runs, 70);
  // Glyph g is 2 + g % 5 wide: '!' 2, 'a' (64) 6, 'b' (65) 2.
  EXPECT_EQ(MeasureText(font_, "!"), 2);
  EXPECT_EQ(MeasureText(font_, " "), 2);
  EXPECT_EQ(MeasureText(font_, "a b"), 6 + 2 + 2);
  EXPECT_EQ(MeasureText(font_, ""), 0);

  // Drawing " !" at 10 must match "!" at 12 pixel for pixel: the space draws nothing and moves the
  // pen by glyph 0's width, 2.
  SDL_Surface* spaced = Paper();
  DrawText(spaced, font_, 10, 0, " !");
  SDL_Surface* plain = NewRgbSurface(60, 20, PaperColour);
  DrawText(plain, font_, 12, 0, "!");
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(At(spaced, x, y), At(plain, x, y)) << x << "," << y;
  SDL_FreeSurface(plain);
}

TEST_F(FontTest, CharactersWithoutGlyphDrawNothingAndDoNotAdvance) {
  LoadFont(FontImage(30, 8, {{10, 12}, {18, 19}, {25, 26}}));  // glyphs '!' and '"' only
  const char* strangers[] = {"\x01", "\t", "\x7f", "\xc8", "\xff", "#", "~"};
  for (const char* text : strangers) {
    SDL_Surface* paper = NewRgbSurface(60, 20, PaperColour);
    DrawText(paper, font_, 20, 0, text);
    EXPECT_TRUE(Untouched(paper)) << int(static_cast<unsigned char>(text[0]));
    EXPECT_EQ(MeasureText(font_, text), 0);
    SDL_FreeSurface(paper);
  }
  // Each '!' adds 5 and the \x01 between them adds nothing: 5 + 0 + 5 = 10.
  EXPECT_EQ(MeasureText(font_, "!\x01!"), 10);
}

TEST_F(FontTest, FontWithOneRunHasNoGlyphsAndASpaceOfNoWidth) {
  // One run leaves no gap after it, so there is no glyph 0 and a space advances by 0.
  LoadFont(FontImage(20, 5, {{3, 4}}));
  EXPECT_EQ(font_.Runs, 1);
  EXPECT_EQ(MeasureText(font_, " ! "), 0);
  SDL_Surface* paper = Paper();
  DrawText(paper, font_, 5, 0, " ! ");
  EXPECT_TRUE(Untouched(paper));
}

TEST_F(FontTest, MoreThan256RunsFillOnlyTheTable) {
  std::vector<std::pair<int, int>> runs;
  // 350 one-pixel runs on even columns. The map keeps only the first 256, in its 512 markers, and
  // the last kept run starts at 510.
  for (int x = 0; x < 700; x += 2) runs.emplace_back(x, x);
  LoadFont(FontImage(700, 6, runs));
  EXPECT_EQ(font_.Runs, 256);
  EXPECT_EQ(font_.Markers[510], 510);
  EXPECT_EQ(font_.Markers[511], 511);
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  SDL_Surface* paper = Paper(400, 10);
  // Every byte from 1 to 255 is drawn, including those past the 255 glyphs, with no pixel checked.
  DrawText(paper, font_, 0, 0, all.c_str());
  // '~' maps to a glyph between two one-pixel runs, which is one column wide.
  EXPECT_EQ(MeasureText(font_, "~"), 1);
}

TEST_F(FontTest, GlyphMapIsTheSameInEveryPixelDepth) {
  struct Depth {
    int Bits;
    Uint32 R, G, B;
  } depths[] = {{8, 0, 0, 0},
                {16, 0xF800, 0x7E0, 0x1F},
                {24, 0xFF0000, 0xFF00, 0xFF},
                {32, 0xFF0000, 0xFF00, 0xFF}};
  SDL_Surface* source = FontImage(24, 4, {{0, 0}, {5, 7}, {21, 23}});
  for (const Depth& d : depths) {
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, 24, 4, d.Bits, d.R, d.G, d.B, 0);
    if (d.Bits == 8) {
      // At 8 bits the palette holds black, magenta, the key colour and one other colour;
      // SDL_MapRGB maps each glyph colour to the nearest entry, while the markers and the key keep
      // exact entries.
      SDL_Color palette[] = {{0, 0, 0, 0}, {255, 0, 255, 0}, {10, 20, 30, 0}, {200, 100, 50, 0}};
      SDL_SetColors(image, palette, 0, 4);
    }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 24; ++x) {
        const Rgba c = At(source, x, y);
        PutRaw(image, x, y, SDL_MapRGB(image->format, c.R, c.G, c.B));
      }
    BitmapFont font;
    // The image is handed straight to the font without a BMP round trip, so each depth is read as
    // built; the test frees it itself.
    font.Image = image;
    BuildGlyphMap(font);
    EXPECT_EQ(font.Runs, 3) << d.Bits;
    // The last run, 21..23, ends on the image's last column, so its end marker is 23, as in the
    // edge test.
    EXPECT_EQ(std::vector<int>(font.Markers, font.Markers + 6),
              (std::vector<int>{0, 1, 5, 8, 21, 23}))
        << d.Bits;
    EXPECT_EQ(font.Image->format->colorkey, SDL_MapRGB(image->format, 10, 20, 30)) << d.Bits;
    SDL_FreeSurface(image);
  }
  SDL_FreeSurface(source);
}

TEST_F(FontTest, GetPixelRefusesCoordinatesOutsideTheImage) {
  SDL_Surface* s = NewRgbSurface(4, 3, {9, 9, 9, 255});
  struct Case {
    int X, Y;
    const char* Message;
  } cases[] = {
      {-1, 0, "x too small"}, {4, 0, "x too big"}, {0, -1, "y too small"}, {0, 3, "y too big"}};
  for (const Case& c : cases) {
    // Capturing anew for each case checks each error message on its own.
    testing::internal::CaptureStdout();
    // Out of range, GetPixel returns 0xFFFFFFFF and prints one line beginning "FONT ERROR:",
    // naming the fault and pointing to the README's "Reporting problems".
    EXPECT_EQ(GetPixel(s, c.X, c.Y), 0xFFFFFFFFu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(std::string("FONT ERROR: ") + c.Message + " in GetPixel. ", 0), 0u) << out;
    EXPECT_NE(out.find("\"Reporting problems\" in the README"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  }
  EXPECT_EQ(GetPixel(s, 3, 2), SDL_MapRGB(s->format, 9, 9, 9));
  SDL_FreeSurface(s);
}

TEST_F(FontTest, CentredTextStartsAtHalfWidthLessHalfTheText) {
  LoadFont(FontImage(30, 8, {{10, 12}, {18, 19}, {25, 26}}));
  SDL_Surface* paper = Paper(101, 10);
  DrawTextCentred(paper, font_, 1, "!");
  // 101 / 2 - 5 / 2 = 48: the glyph's first column (13) lands there.
  EXPECT_EQ(At(paper, 48, 1), GlyphColour(13, 1));
  // Column 52 is 48 + 4, the fifth and last column of '!'.
  EXPECT_EQ(At(paper, 52, 1), GlyphColour(17, 1));
}

TEST_F(FontTest, DefaultFontBeforeLoadingDrawsNothing) {
  // Before any default font is set, the default routines draw nothing and measure 0 instead of
  // failing.
  ResetDefaultFont();
  SDL_Surface* paper = Paper();
  DrawDefaultText(paper, 2, 2, "Hello, world!");
  DrawDefaultTextCentred(paper, 2, "Hello");
  EXPECT_TRUE(Untouched(paper));
  EXPECT_EQ(MeasureDefaultText("Hello"), 0);
}

TEST_F(FontTest, SetDefaultFontBuildsTheMapForTheDefaultRoutines) {
  SDL_Surface* image = FontImage(30, 8, {{10, 12}, {18, 19}, {25, 26}});
  Save(image, "font.bmp");
  SDL_FreeSurface(image);
  SetDefaultFont(SDL_LoadBMP(Path("font.bmp").c_str()));
  EXPECT_EQ(DefaultFont().Runs, 3);
  // "! !" measures 5 + 5 + 5 = 15, because the space takes glyph 0's width.
  EXPECT_EQ(MeasureDefaultText("! !"), 15);
  SDL_Surface* paper = Paper();
  DrawDefaultText(paper, 20, 5, "!");
  EXPECT_EQ(At(paper, 20, 5), GlyphColour(13, 1));
}

TEST(FontDeathTest, BuildGlyphMapWithoutImageEndsWithStatusOne) {
  BitmapFont font;
  // A font with no image makes BuildGlyphMap exit with status 1, and the empty pattern accepts any
  // output.
  EXPECT_EXIT(BuildGlyphMap(font), testing::ExitedWithCode(1), "");
}

TEST_F(FontTest, ReadTextLineEditsUntilEnter) {
  // In this font 'a' is 6 wide, 'b' 2 and 'c' 3, the widths the limit of 11 below depends on.
  LoadFont(ManyRunsImage(95, 9));
  // The events are queued before ReadTextLine runs, and it reads them from SDL's queue in order: 8
  // is backspace and 13 is Enter.
  auto type = [](Uint16 unicode) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.unicode = unicode;
    SDL_PushEvent(&e);
  };
  // 'a' is 6 wide, 'b' 2, 'c' 3: with a limit of 11 "acc" (12) is too wide
  // and its last 'c' is dropped again, while "acb" (11) fits.
  for (Uint16 u :
       {Uint16('a'), Uint16('b'), Uint16(8), Uint16('c'), Uint16('c'), Uint16('b'), Uint16(13)})
    type(u);
  SDL_Event quit = {};
  quit.type = SDL_QUIT;  // only reached if Enter were lost: the test cannot hang
  SDL_PushEvent(&quit);
  // Eight bytes hold "acb" with room to spare, and sizeof text passes that capacity to
  // ReadTextLine.
  char text[8] = "";
  SDL_Surface* paper = Paper(120, 12);
  // The line is read at position (2, 1) with 11 as the width limit: "a", "ab", then "a" after
  // backspace, "ac" at 9, "acc" at 12 is too wide and loses its 'c', and "acb" at 11 fits.
  ReadTextLine(paper, font_, 2, 1, 11, text, sizeof text);
  EXPECT_STREQ(text, "acb");
}

}  // namespace
