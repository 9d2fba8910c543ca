// Fuzz target: the font's glyph scan on arbitrary images, then drawing and
// measuring every byte value with the glyph map it built.
//
// Input layout
//   byte 0     bits 0..1 depth (8, 16, 24, 32 bits per pixel); bit 2 picks the
//              second layout of that depth (16: 5-5-5 instead of 5-6-5,
//              32: with an alpha mask)
//   bytes 1-2  width - 1, big-endian, modulo 700
//   byte 3     height - 1, modulo 16
//   the rest   the pixels row by row in the surface's own layout (w x bytes
//              per pixel per row, little-endian words); missing bytes are 0
// Eight-bit images get a fixed 3-3-2 palette, which holds exact magenta.
//
// Checked: the marker table equals an independent scan of the top row
// (runs as the font defines them, at most 256), the height, and that drawing
// and measuring stay within what the table allows (ASan watches the blits'
// sources through the font routines' own reads).
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/assets/font.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr int MaxWidth = 700;
constexpr int MaxHeight = 16;

SDL_Surface* Destinations[2] = {};

SDL_Surface* NewImage(int depthChoice, bool second, int w, int h) {
  switch (depthChoice) {
    case 0: {
      SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
      if (s == nullptr) return nullptr;
      SDL_Color colours[256];
      for (int i = 0; i < 256; ++i) {
        colours[i].r = static_cast<Uint8>((i >> 5) * 255 / 7);
        colours[i].g = static_cast<Uint8>(((i >> 2) & 7) * 255 / 7);
        colours[i].b = static_cast<Uint8>((i & 3) * 255 / 3);
        colours[i].unused = 0;
      }
      SDL_SetColors(s, colours, 0, 256);
      return s;
    }
    case 1:
      return second ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0x7C00, 0x03E0, 0x001F, 0)
                    : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    case 2: return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    default:
      return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF,
                                  second ? 0xFF000000u : 0u);
  }
}

// The top-row pixel at x compared with magenta, read independently of GetPixel.
bool IsMagenta(SDL_Surface* s, int x) {
  const SDL_PixelFormat* f = s->format;
  const Uint8* p = static_cast<const Uint8*>(s->pixels) + x * f->BytesPerPixel;
  const Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
  Uint32 v = 0;
  switch (f->BytesPerPixel) {
    case 1: v = p[0]; break;
    case 2: v = static_cast<Uint32>(p[0] | p[1] << 8); break;
    case 3: v = SDL_MapRGB(s->format, p[f->Rshift / 8], p[f->Gshift / 8], p[f->Bshift / 8]); break;
    default:
      v = static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<Uint32>(p[3]) << 24;
      break;
  }
  return v == magenta;
}

// Runs of magenta along the top row: first column, and the first column
// after the run (the last column itself for a run that reaches it).
std::vector<std::int32_t> ExpectedMarkers(SDL_Surface* s) {
  std::vector<std::int32_t> m;
  const int w = s->w;
  for (int x = 0; x < w && m.size() < 512; ++x) {
    if (!IsMagenta(s, x)) continue;
    m.push_back(x);
    while (x < w - 1 && IsMagenta(s, x)) ++x;
    m.push_back(x);
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();
  Destinations[0] = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  Destinations[1] = SDL_CreateRGBSurface(SDL_SWSURFACE, 30, 12, 16, 0xF800, 0x07E0, 0x001F, 0);
  if (Destinations[0] == nullptr || Destinations[1] == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  const std::uint8_t layout = in.Byte();
  const int wHigh = in.Byte();
  const int w = ((wHigh << 8) | in.Byte()) % MaxWidth + 1;
  const int h = in.Byte() % MaxHeight + 1;
  SDL_Surface* image = NewImage(layout & 3, layout & 4, w, h);
  FUZZ_CHECK(image != nullptr, "no surface of %d x %d", w, h);

  SDL_LockSurface(image);
  const int rowBytes = w * image->format->BytesPerPixel;
  for (int y = 0; y < h; ++y) {
    Uint8* row = static_cast<Uint8*>(image->pixels) + y * image->pitch;
    in.Take(row, static_cast<std::size_t>(rowBytes));
  }
  const std::vector<std::int32_t> expected = ExpectedMarkers(image);
  SDL_UnlockSurface(image);

  bg::BitmapFont font;
  font.Image = image;
  bg::BuildGlyphMap(font);

  FUZZ_CHECK(font.Height == h, "height %d of a %d-high image", font.Height, h);
  FUZZ_CHECK(font.Runs == static_cast<int>(expected.size() / 2), "%d runs found, %zu expected",
             font.Runs, expected.size() / 2);
  for (int i = 0; i < 512; ++i) {
    const std::int32_t want = i < static_cast<int>(expected.size()) ? expected[i] : 0;
    FUZZ_CHECK(font.Markers[i] == want, "markers[%d] = %d, expected %d", i, font.Markers[i], want);
  }
  for (int i = 1; i < 2 * font.Runs; ++i)
    FUZZ_CHECK(font.Markers[i] >= font.Markers[i - 1] && font.Markers[i] < w,
               "markers out of order or past the width at %d", i);
  FUZZ_CHECK(image->flags & SDL_SRCCOLORKEY, "the font image got no colour key");

  // Every byte value, each alone and all together, at places in and around
  // the destinations.
  char all[256];
  for (int c = 1; c < 256; ++c) all[c - 1] = static_cast<char>(c);
  all[255] = '\0';
  const int total = bg::MeasureText(font, all);
  int sum = 0;
  for (int c = 1; c < 256; ++c) {
    const char one[2] = {static_cast<char>(c), '\0'};
    const int advance = bg::MeasureText(font, one);
    FUZZ_CHECK(advance >= 0 && advance < w, "byte %d advances %d in a %d-wide image", c, advance,
               w);
    sum += advance;
  }
  FUZZ_CHECK(total == sum, "MeasureText of all bytes %d, the sum of their advances %d", total, sum);

  const int places[][2] = {{0, 0}, {-7, -3}, {20, 5}, {60, 14}};
  for (SDL_Surface* destination : Destinations) {
    for (const auto& at : places) bg::DrawText(destination, font, at[0], at[1], all);
    for (int c = 1; c < 256; c += 37) {
      const char one[2] = {static_cast<char>(c), '\0'};
      bg::DrawText(destination, font, 3, 2, one);
    }
    bg::DrawTextCentred(destination, font, 1, all);
  }

  SDL_FreeSurface(image);
  return 0;
}
