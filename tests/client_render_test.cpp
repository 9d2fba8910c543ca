// The receive-and-render core on real SDL surfaces (dummy video driver):
// records applied to the arena and the status bar, the draw order, the frame
// composition, the presentation pace and hostile records.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/assets/font.h"
#include "client/render.h"
#include "tests/support/sdl_video.h"

using namespace bg;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Registers the SDL video environment once for the whole test binary; gtest owns the object from
// here on, and the variable exists only so that the call runs during static initialisation.
const auto* const Video = ::testing::AddGlobalTestEnvironment(new bg::testing::SdlVideo);

// The window's layout: 32 bits, no alpha.
SDL_Surface* WindowLike(int w, int h) {
  // The alpha mask is 0, so these surfaces have no alpha channel. PixelAt and Snapshot rely on
  // this 32-bit layout, with one Uint32 per pixel.
  return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
}

// Colour triple for pixel checks. The defaulted == lets EXPECT_EQ compare two colours, and the
// stream operator below prints a failing colour as (r,g,b).
struct Rgb {
  Uint8 R, G, B;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << int{c.R} << "," << int{c.G} << "," << int{c.B} << ")";
}

// pitch is in bytes, so pitch / 4 is the row length in Uint32 words. SDL_GetRGB converts through
// the surface's own format, so the result compares equal however the channels are laid out. There
// is no bounds check: x and y must lie inside the surface.
Rgb PixelAt(SDL_Surface* s, int x, int y) {
  Uint32 v = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
  Rgb c{};
  SDL_GetRGB(v, s->format, &c.R, &c.G, &c.B);
  return c;
}

// Every source of pixels gets its own colour, so one pixel tells which asset drew it. Dirt is a
// colour nothing draws; it marks pixels that were left untouched.
constexpr Rgb Bar{32, 56, 144};
constexpr Rgb Dirt{1, 2, 3};
constexpr Rgb Black{0, 0, 0};
// Each tile index gets its own colour. For example, tile 12 (the floor in these tests) is (164,
// 22, 77), and tile 0 is (200, 10, 77).
Rgb TileColour(int i) { return {static_cast<Uint8>(200 - 3 * i), static_cast<Uint8>(10 + i), 77}; }
// Slot 0 is (250, 20, 30) and slot 4 is (90, 20, 190). These are distinct from the tile colours
// because the blue channel differs.
Rgb SlotColour(int s) {
  return {static_cast<Uint8>(250 - 40 * s), 20, static_cast<Uint8>(30 + 40 * s)};
}
constexpr Rgb SpecialFrame{5, 250, 5};  // slot 2, frame 5
constexpr Rgb SceneryColour{9, 99, 199};
constexpr Rgb OverlayColour{123, 45, 67};
// The colour of glyph g, which is the character '!' + g. For example, '0' is g = 15, giving (165,
// 145, 17).
Rgb GlyphColour(int g) {
  return {static_cast<Uint8>(60 + 7 * g), static_cast<Uint8>(250 - 7 * g), 17};
}

// A sprite with alpha; columns from transparentFrom on are fully transparent.
SDL_Surface* Sprite(int w, int h, Rgb c, int transparentFrom = 1000) {
  // Same layout as WindowLike plus an alpha mask. SDL_SetAlpha with SDL_SRCALPHA makes blits use
  // per-pixel alpha, so alpha-0 columns leave the destination pixels as they were.
  SDL_Surface* s =
      SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  SDL_SetAlpha(s, SDL_SRCALPHA, 255);
  auto* p = static_cast<Uint32*>(s->pixels);
  // Columns below transparentFrom are opaque c; the rest are alpha 0. The default of 1000 exceeds
  // every width used, which gives a fully opaque sprite.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[y * (s->pitch / 4) + x] = x < transparentFrom ? SDL_MapRGBA(s->format, c.R, c.G, c.B, 255)
                                                      : SDL_MapRGBA(s->format, 0, 0, 0, 0);
  return s;
}

// A font image for the glyphs '!' to ':': a one-pixel magenta marker, then
// four columns of glyph, each glyph one solid colour eight rows high, on a
// black background. Every glyph advances the pen by 4, and so does a space.
constexpr int GlyphCount = ':' - '!' + 1;
// GlyphCount is 26, so the image is 131 by 9. Glyph g fills columns 5g+1 to 5g+4, because x / 5 is
// g there. For example, columns 6 to 9 hold glyph 1. The last column, 130, is a marker that closes
// the final glyph.
SDL_Surface* FontImage() {
  SDL_Surface* s = WindowLike(5 * GlyphCount + 1, 9);
  auto* p = static_cast<Uint32*>(s->pixels);
  const int pitch = s->pitch / 4;
  for (int x = 0; x < s->w; ++x) {
    // Row 0 carries a magenta marker at every multiple of 5 and black elsewhere.
    p[x] = x % 5 == 0 ? SDL_MapRGB(s->format, 255, 0, 255) : SDL_MapRGB(s->format, 0, 0, 0);
    // Rows 1 to 8 give each glyph its eight rows; below each marker, the column stays black.
    for (int y = 1; y < 9; ++y) {
      Rgb c = x % 5 == 0 ? Black : GlyphColour(x / 5);
      p[y * pitch + x] = SDL_MapRGB(s->format, c.R, c.G, c.B);
    }
  }
  return s;
}

// Records cues instead of playing them, so tests can check their order and count.
struct FakeCues : AudioCues {
  std::vector<int> Effects;
  int Restarts = 0;
  void PlayEffect(int sound) override { Effects.push_back(sound); }
  void RestartMusic() override { ++Restarts; }
};

// Compares the raw bytes, including row padding, against a Snapshot of the same surface. The byte
// count comes from the snapshot, so the surface must not have been replaced since.
bool SamePixels(SDL_Surface* a, const std::vector<std::uint8_t>& before) {
  return std::memcmp(a->pixels, before.data(), before.size()) == 0;
}
// Copies pitch × h bytes, which is every row including padding.
std::vector<std::uint8_t> Snapshot(SDL_Surface* s) {
  const auto* p = static_cast<const std::uint8_t*>(s->pixels);
  return {p, p + static_cast<std::size_t>(s->pitch) * s->h};
}

void Fill(SDL_Surface* s, Rgb c) { SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c.R, c.G, c.B)); }

// The frame is 240 by 228 and the arena 240 by 208. The tests below expect the arena to appear 20
// rows down the frame, below the status bar. SetUp ends with SetUpFrame, so each test starts from
// the drawn background.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    state.FrameSurface = WindowLike(240, 228);
    state.ArenaSurface = WindowLike(240, 208);
    // Tiles 2 and 20 are opaque only in columns 0 to 7.
    for (int i = 0; i < TileCount; ++i)
      // Pillar 2 and flame 20 are transparent in their right half.
      assets.TileTable[i] = Sprite(16, 16, TileColour(i), (i == 2 || i == 20) ? 8 : 1000);
    // All frames of a slot share one surface. TearDown gathers pointers in a std::set so each
    // shared surface is freed once. Slot 2's frame 5 gets its own colour so the tests can see
    // which frame was chosen.
    for (int s = 0; s < SlotCount; ++s) {
      SDL_Surface* figure = Sprite(18, 24, SlotColour(s));
      for (SDL_Surface*& f : assets.PlayerFrames[s]) f = figure;
    }
    assets.PlayerFrames[2][5] = Sprite(18, 24, SpecialFrame);
    // Fills CellOverride byte by byte with NoOverride, so no cell starts with scenery.
    std::memset(assets.CellOverride, NoOverride, sizeof assets.CellOverride);
    // The font stays alive while it is the default; TearDown resets the default before freeing it.
    font = FontImage();
    SetDefaultFont(font);
    SetUpFrame(state, assets);
  }
  // ResetDefaultFont runs before the font is freed, so the default never points at a freed
  // surface. The set removes duplicate pointers; a null entry, such as an OverlaySurface no test
  // made, is harmless because SDL_FreeSurface ignores null.
  void TearDown() override {
    ResetDefaultFont();
    SDL_FreeSurface(font);
    std::set<SDL_Surface*> owned{state.FrameSurface, state.ArenaSurface, assets.OverlaySurface};
    for (SDL_Surface* s : assets.TileTable) owned.insert(s);
    for (SDL_Surface* s : assets.SceneryImages) owned.insert(s);
    for (auto& slot : assets.PlayerFrames)
      for (SDL_Surface* s : slot) owned.insert(s);
    for (SDL_Surface* s : owned) SDL_FreeSurface(s);
  }

  // An empty datagram still gets a one-byte allocation, but its length is passed as 0.
  ReadResult Apply(const Bytes& datagram) {
    // A heap copy of exactly the bytes that arrived, so a read past them is caught.
    auto* copy = new std::uint8_t[datagram.size() ? datagram.size() : 1];
    if (!datagram.empty()) std::memcpy(copy, datagram.data(), datagram.size());
    ReadResult r = ApplyRecords(state, assets, copy, datagram.size(), &cues);
    delete[] copy;
    return r;
  }
  // Arena reads the arena surface; Frame reads the composed frame. They are 20 rows apart.
  Rgb Arena(int x, int y) { return PixelAt(state.ArenaSurface, x, y); }
  Rgb Frame(int x, int y) { return PixelAt(state.FrameSurface, x, y); }

  // Checks the text drawn at (x, y): one glyph colour per character, every
  // 4 pixels, and the bar colour where a space stands.
  void ExpectText(int x, int y, const std::string& text) {
    // Samples each character's cell at column 2 and row 3 of its 4 by 8 glyph. For "4:07" at x =
    // 26, the pixels checked are at 28, 32, 36 and 40.
    for (std::size_t k = 0; k < text.size(); ++k) {
      const Rgb want = text[k] == ' ' ? Bar : GlyphColour(text[k] - '!');
      EXPECT_EQ(Frame(x + 4 * static_cast<int>(k) + 2, y + 3), want) << text << " at " << k;
    }
  }

  Assets assets;
  RenderState state;
  FakeCues cues;
  SDL_Surface* font = nullptr;
};

// FormatClock writes four characters and a terminator. These cases show minutes taken modulo 10
// and seconds modulo 60: 255:255 gives 5 and 15 (255 − 240), and 10:60 gives 0:00.
TEST(StatusTexts, ClockAndScoreTemplates) {
  struct Clock {
    int Minutes, Seconds;
    const char* Text;
  } clocks[] = {{4, 7, "4:07"},
                {0, 0, "0:00"},
                {9, 59, "9:59"},
                // beyond what the server sends: still one digit, then two below 60
                {10, 60, "0:00"},
                {255, 255, "5:15"}};
  for (const Clock& c : clocks) {
    char text[5];
    FormatClock(c.Minutes, c.Seconds, text);
    EXPECT_STREQ(text, c.Text);
  }
  // FormatScore writes a sign ('-' or a space) and two digits, clamped to ±99: 127 gives " 99" and
  // −128 gives "-99".
  struct Score {
    int Score;
    const char* Text;
  } scores[] = {{-3, "-03"}, {12, " 12"},  {0, " 00"},   {-7, "-07"},
                {99, " 99"}, {-99, "-99"}, {127, " 99"}, {-128, "-99"}};
  for (const Score& s : scores) {
    char text[4];
    FormatScore(s.Score, text);
    EXPECT_STREQ(text, s.Text) << s.Score;
  }
}

// The bar fills rows 0 to 19. The tile 0 icon covers (8..23, 2..17). The icon for slot s starts at
// x = 56 + 35s and is 18 wide; for slot 2 that is x = 126. After setup, every view has DrawRow
// 255, which is hidden.
TEST_F(Render, SetUpDrawsStatusBarIconsAndArenaBackground) {
  EXPECT_EQ(Frame(0, 0), Bar);
  EXPECT_EQ(Frame(239, 19), Bar);
  EXPECT_EQ(Frame(8, 2), TileColour(0));
  EXPECT_EQ(Frame(23, 17), TileColour(0));
  for (int s = 0; s < SlotCount; ++s) {
    const int x = 56 + 35 * s;
    EXPECT_EQ(Frame(x, 2), SlotColour(s)) << s;
    EXPECT_EQ(Frame(x + 17, 17), SlotColour(s)) << s;
    EXPECT_EQ(Frame(x, 18), Bar) << "only the icon's top 16 rows show";
    EXPECT_EQ(Frame(x - 1, 2), Bar);
    EXPECT_EQ(state.Views[s].DrawRow, 255);
  }
  // Cell (c, r) covers pixels 16c to 16c+15. Floor is tile 12, and pillars are tile 2 at cells
  // such as (2, 2) and (12, 10). Border is tile 1 on columns 0 and 14 and rows 0 and 12.
  EXPECT_EQ(Arena(16, 16), TileColour(12)) << "inner cell (1, 1): floor";
  EXPECT_EQ(Arena(13 * 16 + 15, 11 * 16 + 15), TileColour(12));
  EXPECT_EQ(Arena(2 * 16, 2 * 16), TileColour(2)) << "pillar";
  EXPECT_EQ(Arena(2 * 16 + 15, 2 * 16), TileColour(12)) << "floor through the pillar's gap";
  EXPECT_EQ(Arena(12 * 16, 10 * 16), TileColour(2));
  // Probes the centre pixel (16c+8, 16r+8) of border cells on all four edges.
  for (auto [c, r] : {std::pair{0, 0}, {14, 12}, {7, 0}, {0, 6}, {14, 3}, {5, 12}})
    EXPECT_EQ(Arena(16 * c + 8, 16 * r + 8), TileColour(1)) << c << "," << r;
}

// Pixel (0, 80) lies in column 0, row 5, so the test expects CellOverride to be indexed column
// first. The opaque scenery also covers the pillar's transparent right column at x = 79.
TEST_F(Render, SetUpShowsSceneryOverrides) {
  assets.SceneryImages[3] = Sprite(16, 16, SceneryColour);
  assets.HasScenery = true;
  assets.CellOverride[0][5] = 3;  // a border cell
  assets.CellOverride[4][4] = 3;  // a pillar cell
  SetUpFrame(state, assets);
  EXPECT_EQ(Arena(0, 5 * 16), SceneryColour);
  EXPECT_EQ(Arena(4 * 16 + 15, 4 * 16), SceneryColour);
  EXPECT_EQ(Arena(0, 6 * 16), TileColour(1));
}

// The record holds column 3, row 5 and tile 13. The cell spans x 48 to 63 and y 80 to 95; x 47, x
// 64 and y 96 are the neighbouring cells.
TEST_F(Render, TilesDrawOverTheCellAndLetTransparentPixelsShowTheOldPicture) {
  EXPECT_EQ(Apply({RecTile, 3, 5, 13, RecEnd}), ReadResult::Done);
  EXPECT_EQ(Arena(48, 80), TileColour(13));
  EXPECT_EQ(Arena(63, 95), TileColour(13));
  EXPECT_EQ(Arena(47, 80), TileColour(12)) << "neighbour cell untouched";
  EXPECT_EQ(Arena(64, 80), TileColour(12));
  EXPECT_EQ(Arena(48, 96), TileColour(12));

  // Tile 20 is transparent from column 8, so x = 56 still shows tile 13. The cell is drawn over,
  // not cleared first.
  EXPECT_EQ(Apply({RecTile, 3, 5, 20, RecEnd}), ReadResult::Done);
  EXPECT_EQ(Arena(48, 80), TileColour(20));
  EXPECT_EQ(Arena(56, 80), TileColour(13)) << "transparent half keeps the old tile";

  // Arena pixel (48, 80) appears at frame pixel (48, 100).
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(48, 100), TileColour(20)) << "arena lies 20 rows down the frame";
  EXPECT_EQ(Frame(56, 100), TileColour(13));
  EXPECT_EQ(Frame(8, 2), TileColour(0)) << "the status bar stays";
}

// Each RecPlayer record holds slot, x, y and frame, and DrawRow is y + 20. The rows are: slot 2 at
// 50, slots 1 and 3 at 80, slot 4 at 120, slot 0 at 130. Sorting by row, with ties by slot, gives
// {2, 1, 3, 4, 0}; later entries are drawn on top.
TEST_F(Render, FiguresFollowTheDrawOrder) {
  const Bytes datagram = {
      RecPlayer, 1, 50,        60, 0,  // equal rows: slot 3 goes on top of slot 1
      RecPlayer, 3, 50,        60, 0,   RecPlayer, 4, 100,
      100,       0, RecPlayer, 0,  100, 110,       0,  // lower on the screen: covers slot 4
      RecPlayer, 2, 150,       30, 5,   RecEnd};
  ASSERT_EQ(Apply(datagram), ReadResult::Done);
  EXPECT_EQ(state.Views[0].X, 100);
  EXPECT_EQ(state.Views[0].DrawRow, 130);
  int order[SlotCount];
  EXPECT_EQ(BuildDrawOrder(state, order), 5);
  EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 1, 3, 4, 0}));

  ComposeFrame(state, assets);
  // Slot 3 covers slot 1 at (50, 80). Slot 4 spans frame rows 120 to 143, but slot 0 starts at row
  // 130 and covers it. Slot 2 spans x 150 to 167.
  EXPECT_EQ(Frame(51, 81), SlotColour(3));
  EXPECT_EQ(Frame(101, 121), SlotColour(4));
  EXPECT_EQ(Frame(101, 131), SlotColour(0));
  EXPECT_EQ(Frame(150, 50), SpecialFrame) << "slot 2 shows its frame 5";
  EXPECT_EQ(Frame(167, 73), SpecialFrame);
  EXPECT_EQ(Frame(168, 73), TileColour(12)) << "18 x 24 figure ends here";

  // y 255 hides slot 3; slot 4 moves away and leaves no trace.
  ASSERT_EQ(Apply({RecPlayer, 3, 50, 255, 0, RecPlayer, 4, 200, 0, 0, RecEnd}), ReadResult::Done);
  EXPECT_EQ(BuildDrawOrder(state, order), 4);
  EXPECT_EQ(order[4], 3);
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(51, 81), SlotColour(1));
  // Slot 4's old spot now equals the arena pixel 20 rows up, so each composition starts from the
  // arena, and the arena never holds figures.
  EXPECT_EQ(Frame(101, 121), Arena(101, 101));
  EXPECT_EQ(Frame(201, 21), SlotColour(4));
}

// DrawRow is y + 20. A figure is visible only while its row is below 255: y = 234 is shown, y =
// 235 is hidden. y = 207 reaches row 227, the frame's last row, so the figure is clipped there.
TEST_F(Render, RowsNearTheBottomShowOrHide) {
  struct Case {
    std::uint8_t Y;
    int DrawRow;
    int Visible;
  } cases[] = {{234, 254, 1}, {235, 255, 0}, {255, 275, 0}, {207, 227, 1}, {0, 20, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(Apply({RecPlayer, 1, 30, c.Y, 0, RecEnd}), ReadResult::Done);
    EXPECT_EQ(state.Views[1].DrawRow, c.DrawRow);
    int order[SlotCount];
    EXPECT_EQ(BuildDrawOrder(state, order), c.Visible) << int{c.Y};
    if (c.Visible) {
      EXPECT_EQ(order[0], 1);
    }
    ComposeFrame(state, assets);  // clipped at the frame's bottom edge
  }
  Apply({RecPlayer, 1, 30, 207, 0, RecEnd});
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(30, 227), SlotColour(1)) << "the figure's top row on the frame's last row";
}

// The colour key makes the whole overlay transparent except a 4 by 4 spot at arena (100..103,
// 100..103), which is frame rows 120 to 123. Slot 0 at (95, 95) covers frame columns 95 to 112 and
// rows 115 to 138. The overlay goes on after the figures, so the spot wins; (96, 116) lies outside
// the spot and shows the figure.
TEST_F(Render, OverlayCoversFigures) {
  assets.OverlaySurface = WindowLike(240, 208);
  Fill(assets.OverlaySurface, {255, 198, 255});
  SDL_SetColorKey(assets.OverlaySurface, SDL_SRCCOLORKEY,
                  SDL_MapRGB(assets.OverlaySurface->format, 255, 198, 255));
  SDL_Rect spot{100, 100, 4, 4};
  SDL_FillRect(assets.OverlaySurface, &spot,
               SDL_MapRGB(assets.OverlaySurface->format, 123, 45, 67));
  Apply({RecPlayer, 0, 95, 95, 0, RecEnd});
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(101, 121), OverlayColour);
  EXPECT_EQ(Frame(96, 116), SlotColour(0));
}

// Dirt everywhere makes any pixel the score records did not write easy to spot. Slot 5 is the
// clock (minutes, then seconds); other slots carry one score byte, read signed, so 253 means −3.
// Slot s's score sits at x = 72 + 35s: 72, 107 and 212 for slots 0, 1 and 4.
TEST_F(Render, ClockAndScoresAreDrawnInTheirClearedAreas) {
  Fill(state.FrameSurface, Dirt);
  ASSERT_EQ(Apply({RecScore, 5, 4, 7, RecScore, 0, static_cast<std::uint8_t>(-3), RecScore, 1, 12,
                   RecScore, 4, 0, RecEnd}),
            ReadResult::Done);
  ExpectText(26, 6, "4:07");
  ExpectText(72, 6, "-03");
  ExpectText(107, 6, " 12");
  ExpectText(212, 6, " 00");
  // Each cleared area is bar colour where no glyph is, its surroundings untouched.
  struct Area {
    // The clock has width 28 and text width 16; a score has width 20 and text width 12 (four
    // pixels per character). The cleared band spans rows 6 to 15; rows 5 and 16 stay Dirt.
    int X, W, TextWidth;
  } areas[] = {{26, 28, 16}, {72, 20, 12}, {107, 20, 12}, {212, 20, 12}};
  for (const Area& a : areas) {
    EXPECT_EQ(Frame(a.X + a.TextWidth + 1, 6), Bar) << a.X;
    EXPECT_EQ(Frame(a.X + a.W - 1, 15), Bar) << a.X;
    EXPECT_EQ(Frame(a.X, 15), Bar) << "below the glyphs";
    EXPECT_EQ(Frame(a.X - 1, 10), Dirt) << a.X;
    EXPECT_EQ(Frame(a.X + a.W, 10), Dirt) << a.X;
    EXPECT_EQ(Frame(a.X + 3, 5), Dirt) << a.X;
    EXPECT_EQ(Frame(a.X + 3, 16), Dirt) << a.X;
  }
  // Slot 2's area would start at 72 + 70 = 142.
  EXPECT_EQ(Frame(142 + 5, 10), Dirt) << "slots 2 and 3 had no record";

  // A later record replaces the text completely.
  ASSERT_EQ(Apply({RecScore, 5, 0, 0, RecEnd}), ReadResult::Done);
  ExpectText(26, 6, "0:00");
}

// The text length of 4 swallows the four bytes RecTile, 2, 1, 14, so cell (2, 1) stays floor.
// RecRange takes one argument byte here, and the last tile lands at arena (16, 48).
TEST_F(Render, SkippedRecordsAndEmptyDatagrams) {
  // Text bytes that look like a tile record are skipped with the text.
  ASSERT_EQ(Apply({RecTile, 1, 1, 13, RecText, 5, 4, RecTile, 2, 1, 14, RecRange, 3, RecTile, 1, 3,
                   15, RecEnd}),
            ReadResult::Done);
  EXPECT_EQ(Arena(16, 16), TileColour(13));
  EXPECT_EQ(Arena(32, 16), TileColour(12)) << "came from inside the text";
  EXPECT_EQ(Arena(16, 48), TileColour(15));

  const auto arena = Snapshot(state.ArenaSurface);
  const auto frame = Snapshot(state.FrameSurface);
  // Bytes after RecEnd are never read, even a whole tile record or an unknown type such as 200.
  for (const Bytes& d : {Bytes{RecEnd}, Bytes{RecEnd, RecTile, 1, 1, 14}, Bytes{RecEnd, 200}}) {
    EXPECT_EQ(Apply(d), ReadResult::Done);
    EXPECT_TRUE(SamePixels(state.ArenaSurface, arena));
    EXPECT_TRUE(SamePixels(state.FrameSurface, frame));
  }
  // The earlier tile at arena (16, 16) shows at frame (16, 36).
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(16, 36), TileColour(13)) << "a RecEnd-only datagram still composes a frame";
}

// RecSound carries one sound index; RecMusic carries nothing. With both switches on, cues arrive
// in datagram order. With both off, no cue is passed on, and a null cues pointer is accepted.
TEST_F(Render, SoundAndMusicCues) {
  state.SoundEffectsOn = true;
  state.MusicOn = true;
  Bytes d = {RecSound, 0, RecSound, 3, RecMusic, RecSound, 1, RecSound, 2, RecEnd};
  ASSERT_EQ(Apply(d), ReadResult::Done);
  EXPECT_EQ(cues.Effects, (std::vector<int>{0, 3, 1, 2}));
  EXPECT_EQ(cues.Restarts, 1);

  state.SoundEffectsOn = false;
  state.MusicOn = false;
  ASSERT_EQ(Apply(d), ReadResult::Done);
  EXPECT_EQ(cues.Effects.size(), 4u);
  EXPECT_EQ(cues.Restarts, 1);
  EXPECT_EQ(ApplyRecords(state, assets, d.data(), d.size(), nullptr), ReadResult::Done);
}

// Every unknown type byte tested ends the datagram: the tile before it is drawn, and the tile
// after it is not.
TEST_F(Render, BadTypeStopsTheDatagram) {
  for (std::uint8_t type : {0, 4, 13, 255}) {
    EXPECT_EQ(Apply({RecTile, 1, 1, 16, type, RecTile, 1, 1, 14, RecEnd}), ReadResult::BadType);
    EXPECT_EQ(Arena(16, 16), TileColour(16)) << "records before it are applied";
  }
}

// The threadsafe style re-runs the test binary to execute the death statement. Only the low 8 bits
// of an exit code reach the parent, hence the & 0xFF. After the death check, the same fixture
// accepts a good datagram.
TEST_F(Render, BadTypeEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes d = {RecTile, 1, 1, 16, 13, RecEnd};
  EXPECT_EXIT(HandleDatagram(state, assets, d.data(), d.size(), &cues),
              ::testing::ExitedWithCode(ExitBadRecord & 0xFF), "");
  const Bytes good = {RecTile, 1, 1, 16, RecEnd};
  HandleDatagram(state, assets, good.data(), good.size(), &cues);
  EXPECT_EQ(Frame(16, 36), TileColour(16)) << "a good datagram is applied and composed";
}

TEST_F(Render, HostileRecordsChangeNothing) {
  state.SoundEffectsOn = true;
  // Twenty-four two-byte RecRange records take exactly 48 bytes with no RecEnd among them, so the
  // datagram is expected to end as Truncated.
  Bytes tooLong;  // 24 RecRange records fill the 48 bytes; what follows is never read
  for (int i = 0; i < 24; ++i) tooLong.insert(tooLong.end(), {RecRange, 1});
  tooLong.insert(tooLong.end(), {13, 13, RecEnd});
  struct Case {
    const char* What;
    ::Bytes Bytes;
    ReadResult Result;
  } cases[] = {
      {"player slot 5", {RecPlayer, 5, 10, 10, 0, RecEnd}, ReadResult::Done},
      {"player slot 255", {RecPlayer, 255, 10, 10, 0, RecEnd}, ReadResult::Done},
      {"tile index 59", {RecTile, 1, 1, 59, RecEnd}, ReadResult::Done},
      {"tile index 255", {RecTile, 1, 1, 255, RecEnd}, ReadResult::Done},
      {"column 15", {RecTile, 15, 1, 13, RecEnd}, ReadResult::Done},
      {"row 13", {RecTile, 1, 13, 13, RecEnd}, ReadResult::Done},
      {"cell 255, 255", {RecTile, 255, 255, 13, RecEnd}, ReadResult::Done},
      {"score slot 6", {RecScore, 6, 1, RecEnd}, ReadResult::Done},
      {"score slot 255", {RecScore, 255, 1, RecEnd}, ReadResult::Done},
      {"sound 4", {RecSound, 4, RecEnd}, ReadResult::Done},
      {"sound 255", {RecSound, 255, RecEnd}, ReadResult::Done},
      {"text past the end", {RecText, 5, 200, 'x', RecEnd}, ReadResult::Truncated},
      {"text length missing", {RecText, 5}, ReadResult::Truncated},
      {"tile cut short", {RecTile, 1, 1}, ReadResult::Truncated},
      {"clock cut short", {RecScore, 5, 1}, ReadResult::Truncated},
      {"no RecEnd", {RecRange, 1}, ReadResult::Truncated},
      {"empty", {}, ReadResult::Truncated},
      {"longer than 48 bytes", tooLong, ReadResult::Truncated},
  };
  // The snapshots are taken once, so every case must leave the pixels, the views and the cues as
  // they were. Out-of-range slots, tiles, cells and sounds still return Done; only cut-short input
  // returns Truncated.
  const auto arena = Snapshot(state.ArenaSurface);
  const auto frame = Snapshot(state.FrameSurface);
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(c.Bytes), c.Result) << c.What;
    EXPECT_TRUE(SamePixels(state.ArenaSurface, arena)) << c.What;
    EXPECT_TRUE(SamePixels(state.FrameSurface, frame)) << c.What;
    for (const PlayerView& v : state.Views) EXPECT_EQ(v.DrawRow, 255) << c.What;
    EXPECT_TRUE(cues.Effects.empty()) << c.What;
  }
}

// Frames 37 and 255 update X and DrawRow (40 and 30 + 20 = 50) but keep frame 5. The figure is
// drawn from frame pixel (40, 50), so (41, 51) shows SpecialFrame.
TEST_F(Render, HostileFramesAndClockValues) {
  // A frame beyond 36 moves the figure but keeps its previous picture.
  ASSERT_EQ(Apply({RecPlayer, 2, 10, 10, 5, RecPlayer, 2, 40, 30, 37, RecEnd}), ReadResult::Done);
  EXPECT_EQ(state.Views[2].X, 40);
  EXPECT_EQ(state.Views[2].DrawRow, 50);
  EXPECT_EQ(state.Views[2].Frame, 5);
  ASSERT_EQ(Apply({RecPlayer, 2, 40, 30, 255, RecEnd}), ReadResult::Done);
  EXPECT_EQ(state.Views[2].Frame, 5);
  ComposeFrame(state, assets);
  EXPECT_EQ(Frame(41, 51), SpecialFrame);

  // A clock and a score beyond the server's ranges still draw digits only.
  ASSERT_EQ(Apply({RecScore, 5, 255, 255, RecScore, 3, 128, RecEnd}), ReadResult::Done);
  ExpectText(26, 6, "5:15");
  ExpectText(72 + 35 * 3, 6, "-99");
}

// A present is due when Now − Last, taken as a signed 32-bit difference, exceeds 50; only a due
// call stores Now. Across a wrap, 0xFFFFFFF0 to 0x30 is 16 + 48 = 64 ms. 1000 to 900 gives −100,
// which is not due.
TEST(PresentDue, MoreThanFiftyMillisecondsAsASignedDifference) {
  struct Case {
    Uint32 Last, Now;
    bool Due;
  } cases[] = {
      {0, 50, false},
      {0, 51, true},
      {1000, 1050, false},
      {1000, 1051, true},
      {0xFFFFFFF0u, 0x30, true},   // the tick count wrapped: 64 ms
      {0xFFFFFFF0u, 0x20, false},  // 48 ms
      {1000, 900, false},          // a clock that went back is not due
  };
  for (const Case& c : cases) {
    RenderState state;
    state.LastPresent = c.Last;
    EXPECT_EQ(PresentDue(state, c.Now), c.Due) << c.Last << " " << c.Now;
    EXPECT_EQ(state.LastPresent, c.Due ? c.Now : c.Last);
  }
  // A fresh state is due at tick 100. Tick 130 is 30 ms later and not due; tick 151 is 51 ms later
  // and due.
  RenderState state;
  EXPECT_TRUE(PresentDue(state, 100));
  EXPECT_FALSE(PresentDue(state, 130)) << "30 ms later: composed, not presented";
  EXPECT_TRUE(PresentDue(state, 151));
}

}  // namespace

namespace {
// The vector starts filled with RecEnd, so after the header (type, slot, length) and the text, the
// last byte stays RecEnd.
Bytes TextRecord(std::uint8_t slot, const std::string& text) {
  Bytes d(3 + text.size() + 1, RecEnd);
  d[0] = RecText;
  d[1] = slot;
  d[2] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), d.begin() + 3);
  return d;
}
}  // namespace

// With messages on, text records for everyone show over the foot of the
// arena on bands of the bar's colour: three at most, newest at the bottom,
// each for MessageShowMs; name records only name.
TEST_F(Render, MessagesAtTheFootNewestAtTheBottom) {
  state.MessagesOn = true;
  // The top row of the bottom message line.
  const int foot = 228 - MessageLineHeight;
  // The slot 0 record is a name; the test expects only the slot 5 text "#1" on screen.
  ASSERT_EQ(Apply(TextRecord(0, "ann")), ReadResult::Done);
  ASSERT_EQ(Apply(TextRecord(5, "#1")), ReadResult::Done);
  // The test expects ExpireMessages to stamp messages that have no time yet with the given time.
  // Here #1 gets 1000.
  ExpireMessages(state.Messages, 1000);
  ComposeFrame(state, assets);
  ExpectText(2, foot + 1, "#1");
  EXPECT_EQ(Frame(200, foot), Bar);
  EXPECT_NE(Frame(200, foot - 1), Bar) << "one line, one band";

  // Four messages arrive, and only the newest three show, stacked upward one MessageLineHeight
  // apart.
  for (const char* text : {"#2", "#3", "#4"})
    ASSERT_EQ(Apply(TextRecord(5, text)), ReadResult::Done);
  ExpireMessages(state.Messages, 2000);
  ComposeFrame(state, assets);
  ExpectText(2, foot + 1, "#4");
  ExpectText(2, foot - MessageLineHeight + 1, "#3");
  ExpectText(2, foot - 2 * MessageLineHeight + 1, "#2");
  EXPECT_NE(Frame(200, foot - 2 * MessageLineHeight - 1), Bar) << "three lines at most";

  // #2 and #3 came at 2000 ms like #4; all go together.
  ExpireMessages(state.Messages, 2000 + MessageShowMs - 1);
  EXPECT_EQ(state.Messages.Count, 3);
  ExpireMessages(state.Messages, 2000 + MessageShowMs);
  EXPECT_EQ(state.Messages.Count, 0);
  ComposeFrame(state, assets);
  EXPECT_NE(Frame(200, foot), Bar);
}

// The draft takes the bottom line, and messages move up one line. The test scans x 0 to 59 on row
// foot + 4 for glyph '2'.
TEST_F(Render, ChatLineAtTheVeryFootBelowTheMessages) {
  state.MessagesOn = true;
  const int foot = 228 - MessageLineHeight;
  ASSERT_EQ(Apply(TextRecord(5, "#1")), ReadResult::Done);
  ExpireMessages(state.Messages, 0);
  const std::string draft = "12";
  ComposeFrame(state, assets, &draft);
  bool typed = false;  // the test font has digits but no '>': look for the draft along the line
  for (int x = 0; x < 60; ++x) typed |= Frame(x, foot + 4) == GlyphColour('2' - '!');
  EXPECT_TRUE(typed) << "the draft is not on the bottom line";
  EXPECT_EQ(Frame(200, foot), Bar);
  ExpectText(2, foot - MessageLineHeight + 1, "#1");
}

// The ping figure sits on its own band in the arena's top right corner,
// and only with messages on: without them the frame is as it always was.
TEST_F(Render, PingFigureInTheTopRightCornerOnlyWithMessages) {
  // With messages off, PingLine changes nothing. With them on, a band as wide as the text plus 4
  // sits at the frame's right edge, just below the bar, with the text inset 2 pixels right and 1
  // pixel down. At four pixels per glyph, "#1" measures 8, so the band starts at x = 228.
  ComposeFrame(state, assets);
  const std::vector<std::uint8_t> plain = Snapshot(state.FrameSurface);
  state.PingLine = "#1";
  ComposeFrame(state, assets);
  EXPECT_TRUE(SamePixels(state.FrameSurface, plain));

  state.MessagesOn = true;
  ComposeFrame(state, assets);
  const int left = 240 - (MeasureDefaultText("#1") + 4);
  ExpectText(left + 2, BarHeight + 1, "#1");
  EXPECT_EQ(Frame(239, BarHeight), Bar);
  EXPECT_EQ(Frame(left, BarHeight + MessageLineHeight - 1), Bar);
  EXPECT_NE(Frame(left - 1, BarHeight), Bar) << "the band is as wide as its text";
  EXPECT_NE(Frame(239, BarHeight + MessageLineHeight), Bar) << "one line high";
  state.PingLine.clear();
  ComposeFrame(state, assets);
  EXPECT_TRUE(SamePixels(state.FrameSurface, plain));
}

TEST_F(Render, MessagesOffSkipTextRecordsAsAlways) {
  // With messages off, text records are not stored and the draft is not drawn, so no band appears
  // at the foot.
  ASSERT_EQ(Apply(TextRecord(5, "#1")), ReadResult::Done);
  EXPECT_EQ(state.Messages.Count, 0);
  const std::string draft = "ab";
  ComposeFrame(state, assets, &draft);
  EXPECT_NE(Frame(200, 228 - MessageLineHeight), Bar);
}
