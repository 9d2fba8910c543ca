// Small helpers shared by the asset tests: a dummy video mode, a private
// temporary directory per test, and pixel access on RGB(A) surfaces.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/assets/font.h"
#include "client/assets/sprites.h"

namespace bgtest {

struct Rgba {
  int R, G, B, A;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.R << "," << c.G << "," << c.B << "," << c.A << ")";
}

inline constexpr Rgba Key = {255, 198, 255, 255};

// A plain 32-bit surface without alpha, filled with one colour.
inline SDL_Surface* NewRgbSurface(int w, int h, Rgba fill) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, fill.R, fill.G, fill.B));
  return s;
}

inline void Put(SDL_Surface* s, int x, int y, Rgba c) {
  SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), 1, 1};
  SDL_FillRect(s, &r, SDL_MapRGB(s->format, c.R, c.G, c.B));
}

// The colour and alpha at (x, y) of any 1- to 4-byte surface.
inline Rgba At(SDL_Surface* s, int x, int y) {
  const Uint8* p =
      static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  Uint32 v = 0;
  switch (s->format->BytesPerPixel) {
    case 1: v = *p; break;
    case 2: v = *reinterpret_cast<const Uint16*>(p); break;
    case 3: v = p[0] | (p[1] << 8) | (p[2] << 16); break;
    default: v = *reinterpret_cast<const Uint32*>(p); break;
  }
  Uint8 r, g, b, a;
  SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
  return {r, g, b, a};
}

// The test sheet. Every cell pixel tells its row (0 figures, 1 tiles,
// 2 scenery), cell and position apart; pixel (0, 0) of every cell is the key.
// Figure cells also carry the four body colours at (1..4, 1), each one step
// off at (5..7, 1), another colour at (8, 1) and (255, 197, 255) at (9, 1).
// Scenery image n has a second key pixel at (n % 16, 15).
inline constexpr Rgba BodyColour[4] = {
    {255, 247, 231, 255}, {156, 189, 173, 255}, {140, 107, 239, 255}, {90, 49, 181, 255}};

inline Rgba SheetPixel(int row, int cell, int x, int y) {
  if (x == 0 && y == 0) return Key;
  if (row == 2 && x == cell % 16 && y == 15) return Key;
  if (row == 0 && y == 1 && x >= 1 && x <= 9) {
    switch (x) {
      case 5: return {254, 247, 231, 255};
      case 6: return {156, 190, 173, 255};
      case 7: return {90, 49, 180, 255};
      case 8: return {12, 34, 56, 255};
      case 9: return {255, 197, 255, 255};
      default: return BodyColour[x - 1];
    }
  }
  return {(row == 0 ? 1 : row == 1 ? 100 : 200) + cell, 10 + 10 * x, 10 + 10 * y, 255};
}

// What a sprite holds: the key becomes alpha 0.
inline Rgba SpritePixel(int row, int cell, int x, int y) {
  const Rgba c = SheetPixel(row, cell, x, y);
  return c == Key ? Rgba{255, 198, 255, 0} : c;
}

// A sheet of the given size with as much of the layout as fits.
inline SDL_Surface* SheetImage(int w, int h) {
  SDL_Surface* s = NewRgbSurface(w, h, {7, 7, 7, 255});
  struct Row {
    int Top, CellW, CellH, Pitch, Cells;
  } rows[] = {{0, 18, 24, 19, 24}, {25, 16, 16, 17, 35}, {42, 16, 16, 17, 35}};
  for (int r = 0; r < 3; ++r)
    for (int n = 0; n < rows[r].Cells; ++n)
      for (int y = 0; y < rows[r].CellH; ++y)
        for (int x = 0; x < rows[r].CellW; ++x) {
          const int sx = rows[r].Pitch * n + x, sy = rows[r].Top + y;
          if (sx < w && sy < h) Put(s, sx, sy, SheetPixel(r, n, x, y));
        }
  return s;
}

// Sprite pixels compare equal when both are transparent, whatever their colour.
inline bool SamePixel(const Rgba& a, const Rgba& b) { return (a.A == 0 && b.A == 0) || a == b; }

// Every test gets the dummy video mode in 32 bits and an empty directory of
// its own. The video mode is set once per process and kept: SDL_Quit of the
// compatibility layer does not free the video surface, which the leak checker
// would report.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SDL_GetVideoSurface() == nullptr) {
      setenv("SDL_VIDEODRIVER", "dummy", 0);
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
      ASSERT_NE(SDL_SetVideoMode(240, 228, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(BG_TEST_TMP) / (std::string(info->test_suite_name()) + "." +
                                                 info->name() + "." + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Release();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Frees what LoadAssets made, the default font's image included.
  void Release() {
    bg::FreeAssets(assets_);
    if (bg::DefaultFont().Image != nullptr) SDL_FreeSurface(bg::DefaultFont().Image);
    bg::ResetDefaultFont();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Save(SDL_Surface* s, const std::string& name) {
    ASSERT_EQ(SDL_SaveBMP(s, Path(name).c_str()), 0) << SDL_GetError();
  }

  // Saves and frees the image.
  void SaveImage(SDL_Surface* s, const std::string& name) {
    Save(s, name);
    SDL_FreeSurface(s);
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
  bg::Assets assets_;
};

}  // namespace bgtest
