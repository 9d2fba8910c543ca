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

#include "font.h"
#include "sprites.h"

namespace bgtest {

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

inline constexpr Rgba Key = {255, 198, 255, 255};

// A plain 32-bit surface without alpha, filled with one colour.
inline SDL_Surface* NewRgbSurface(int w, int h, Rgba fill) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, fill.r, fill.g, fill.b));
  return s;
}

inline void Put(SDL_Surface* s, int x, int y, Rgba c) {
  SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), 1, 1};
  SDL_FillRect(s, &r, SDL_MapRGB(s->format, c.r, c.g, c.b));
}

// The colour and alpha at (x, y) of any 1- to 4-byte surface.
inline Rgba At(SDL_Surface* s, int x, int y) {
  const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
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
    dir_ = std::filesystem::path(BG_TEST_TMP) /
           (std::string(info->test_suite_name()) + "." + info->name() + "." +
            std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    bg::FreeAssets(assets_);
    if (bg::DefaultFont().image != nullptr) SDL_FreeSurface(bg::DefaultFont().image);
    bg::ResetDefaultFont();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Save(SDL_Surface* s, const std::string& name) {
    ASSERT_EQ(SDL_SaveBMP(s, Path(name).c_str()), 0) << SDL_GetError();
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
  bg::Assets assets_;
};

}  // namespace bgtest
