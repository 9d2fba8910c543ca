/*
 * Drives the client's window handling on SDL's dummy video driver: resizing to the frame's
 * proportion, falling back when a video mode is refused, the farewell screen, and fullscreen
 * letterboxing with a frame presented into it. ResizeWindow and ToggleFullscreen accept a
 * mode-setting function in place of SDL_SetVideoMode, which the tests use to refuse chosen modes.
 * Each fixture test starts SDL with a 480 × 456 window in a fresh ClientState and ends with
 * SDL_Quit, so no state carries between tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/client.h"
#include "client/window.h"
#include "tests/client_sdl_leaks.h"

using namespace bg;

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dummy driver has to be chosen before SDL_Init, so no display is needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    client_ = std::make_unique<ClientState>();
    client_->WindowSurface = SDL_SetVideoMode(480, 456, 32, SDL_ANYFORMAT | SDL_RESIZABLE);
    ASSERT_NE(client_->WindowSurface, nullptr);
  }
  void TearDown() override {
    // Only the fallback surface is freed here. The window surface belongs to SDL and is released
    // by SDL_Quit.
    if (client_->FallbackSurface) SDL_FreeSurface(client_->FallbackSurface);
    SDL_Quit();
  }
  void ExpectSize(int width, int height) {
    EXPECT_EQ(client_->WindowWidth, width);
    EXPECT_EQ(client_->WindowHeight, height);
    ASSERT_NE(client_->WindowSurface, nullptr);
    // For a width of 0, only the recorded size and the existence of some surface are checked.
    if (width > 0) {
      EXPECT_EQ(client_->WindowSurface->w, width);
      EXPECT_EQ(client_->WindowSurface->h, height);
      EXPECT_EQ(client_->WindowSurface->format->BitsPerPixel, 32);
    }
  }
  std::unique_ptr<ClientState> client_;
};

// Sets any mode but one 1000 pixels wide.
SDL_Surface* RefuseWidth1000(int width, int height, int bits, Uint32 flags) {
  return width == 1000 ? nullptr : SDL_SetVideoMode(width, height, bits, flags);
}
SDL_Surface* RefuseAll(int, int, int, Uint32) { return nullptr; }

}  // namespace

// In these cases odd widths drop by one and negative widths become 0. Height is width × 228 / 240
// rounded down, so 641 gives 640 × 608 and 3 gives 2 × 1.
TEST_F(Window, ResizeKeepsTheFramesProportion) {
  struct Case {
    int Asked, Width, Height;
  } cases[] = {{641, 640, 608}, {500, 500, 475}, {240, 240, 228}, {3, 2, 1},
               {1, 0, 0},       {-7, 0, 0},      {480, 480, 456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Asked);
    ResizeWindow(*client_, c.Asked);
    ExpectSize(c.Width, c.Height);
  }
}

// A zero-size window still keeps a surface. The farewell draws into it without failing, and a
// later resize works normally.
TEST_F(Window, WidthZeroKeepsASurfaceAndDrawsNothing) {
  ResizeWindow(*client_, 1);
  ExpectSize(0, 0);
  ShowFarewell(*client_);  // an empty rectangle: nothing filled, no crash
  EXPECT_EQ(client_->LogRow, 30);
  ResizeWindow(*client_, 300);
  ExpectSize(300, 285);
}

// RefuseWidth1000 turns down the 1000 request. The client sets the previous 640 × 608 mode again
// and points at SDL's new video surface.
TEST_F(Window, FailedModeFallsBackToThePreviousSize) {
  ResizeWindow(*client_, 641);
  ResizeWindow(*client_, 1000, RefuseWidth1000);
  ExpectSize(640, 608);
  EXPECT_EQ(client_->WindowSurface, SDL_GetVideoSurface());
}

// With every mode refused, a 240 × 228 fallback surface takes the window's place so the farewell
// has somewhere to draw. It is reused on the next refusal and dropped once a real mode succeeds.
TEST_F(Window, NoModeAtAllStillLeavesASurfaceForTheFarewell) {
  ResizeWindow(*client_, 1000, RefuseAll);
  ExpectSize(240, 228);
  SDL_Surface* unseen = client_->WindowSurface;
  EXPECT_EQ(unseen, client_->FallbackSurface);
  SDL_FillRect(unseen, nullptr, 0xFFFFFF);
  ShowFarewell(*client_);
  EXPECT_EQ(static_cast<Uint32*>(unseen->pixels)[unseen->w * 100 + 200], 0u) << "filled black";
  ResizeWindow(*client_, 1000, RefuseAll);
  EXPECT_EQ(client_->WindowSurface, unseen) << "one stand-in, not one per resize";
  ResizeWindow(*client_, 480);
  ExpectSize(480, 456);
  EXPECT_EQ(client_->FallbackSurface, nullptr);
}

// For 1920 × 1080 the height fits: width 1080 × 240 / 228 ≈ 1136.8 becomes 1137, and x = (1920 −
// 1137) / 2 = 391. For 480 × 1000 the width fits: height 456 and y = (1000 − 456) / 2 = 272.
TEST(Letterbox, LargestFrameOfTheProportionCentred) {
  struct Case {
    int W, H;
    SDL_Rect Area;
  } cases[] = {
      {1920, 1080, {391, 0, 1137, 1080}},  // wide: full height, bars left and right
      {1280, 720, {261, 0, 758, 720}},
      {1024, 768, {108, 0, 808, 768}},
      {800, 600, {84, 0, 632, 600}},
      {240, 228, {0, 0, 240, 228}},     // the frame's own size
      {480, 1000, {0, 272, 480, 456}},  // tall: full width, bars above and below
      {3840, 3648, {0, 0, 3840, 3648}},
      {1, 1, {0, 0, 1, 1}},
      {0, 600, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H);
    const SDL_Rect a = LetterboxArea(c.W, c.H);
    EXPECT_EQ(a.x, c.Area.x);
    EXPECT_EQ(a.y, c.Area.y);
    EXPECT_EQ(a.w, c.Area.w);
    EXPECT_EQ(a.h, c.Area.h);
  }
}

namespace {
// The dummy driver has no desktop: "the desktop's size" is 800 x 600 here.
SDL_Surface* Desktop800x600(int width, int height, int bits, Uint32 flags) {
  // A 0 × 0 request means the desktop's size.
  if (width == 0 && height == 0) return SDL_SetVideoMode(800, 600, bits, flags);
  return SDL_SetVideoMode(width, height, bits, flags);
}
SDL_Surface* NoFullscreen(int width, int height, int bits, Uint32 flags) {
  // Only requests carrying SDL_FULLSCREEN are refused, so windowed modes still work.
  return (flags & SDL_FULLSCREEN) ? nullptr : SDL_SetVideoMode(width, height, bits, flags);
}
Uint32 PixelOf(SDL_Surface* s, int x, int y) {
  // The pitch is in bytes, so it is divided by 4 to index 32-bit pixels.
  return static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x];
}
}  // namespace

// The windowed size survives fullscreen: 640 × 608 before, 800 × 600 letterboxed, then 640 × 608
// again after.
TEST_F(Window, FullscreenLetterboxesTheFrameAndTheWindowSizeComesBack) {
  ResizeWindow(*client_, 641);
  ToggleFullscreen(*client_, Desktop800x600);
  EXPECT_TRUE(client_->Fullscreen);
  ExpectSize(800, 600);

  SDL_Surface* frame = SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 228, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_FillRect(frame, nullptr, 0x00FFFFFF);
  // Smoothing off keeps the white frame exactly white; a blend would clear the low bit of every
  // byte.
  client_->Settings.SmoothingOn = false;
  PresentFrameInWindow(*client_, frame);
  SDL_Surface* screen = client_->WindowSurface;
  const Uint32 white = SDL_MapRGB(screen->format, 255, 255, 255);
  // 632 x 600 at x 84: black bars on both sides, the frame between.
  EXPECT_EQ(PixelOf(screen, 83, 300) & 0xFFFFFF, 0u);
  // The frame spans x 84 to 715 (632 pixels) over all 600 rows.
  EXPECT_EQ(PixelOf(screen, 84, 0), white);
  EXPECT_EQ(PixelOf(screen, 715, 599), white);
  // The mask drops the top byte, so only the three colour channels must be black.
  EXPECT_EQ(PixelOf(screen, 716, 300) & 0xFFFFFF, 0u);
  SDL_FreeSurface(frame);

  ToggleFullscreen(*client_, Desktop800x600);
  EXPECT_FALSE(client_->Fullscreen);
  ExpectSize(640, 608);
}

// When fullscreen is refused, the flag stays off and the 480 × 456 window is kept.
TEST_F(Window, NoFullscreenModeLeavesTheWindowAsItWas) {
  ToggleFullscreen(*client_, NoFullscreen);
  EXPECT_FALSE(client_->Fullscreen);
  ExpectSize(480, 456);
}
