#include <gtest/gtest.h>

#include <memory>

#include "client.h"
#include "client_sdl_leaks.h"
#include "window.h"

using namespace bg;

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    client_ = std::make_unique<ClientState>();
    client_->WindowSurface = SDL_SetVideoMode(480, 456, 32, SDL_ANYFORMAT | SDL_RESIZABLE);
    ASSERT_NE(client_->WindowSurface, nullptr);
  }
  void TearDown() override {
    if (client_->FallbackSurface) SDL_FreeSurface(client_->FallbackSurface);
    SDL_Quit();
  }
  void ExpectSize(int width, int height) {
    EXPECT_EQ(client_->WindowWidth, width);
    EXPECT_EQ(client_->WindowHeight, height);
    ASSERT_NE(client_->WindowSurface, nullptr);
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

TEST_F(Window, ResizeKeepsTheFramesProportion) {
  struct Case {
    int asked, width, height;
  } cases[] = {{641, 640, 608}, {500, 500, 475}, {240, 240, 228}, {3, 2, 1}, {1, 0, 0}, {-7, 0, 0}, {480, 480, 456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    ResizeWindow(*client_, c.asked);
    ExpectSize(c.width, c.height);
  }
}

TEST_F(Window, WidthZeroKeepsASurfaceAndDrawsNothing) {
  ResizeWindow(*client_, 1);
  ExpectSize(0, 0);
  ShowFarewell(*client_);  // an empty rectangle: nothing filled, no crash
  EXPECT_EQ(client_->LogRow, 30);
  ResizeWindow(*client_, 300);
  ExpectSize(300, 285);
}

TEST_F(Window, FailedModeFallsBackToThePreviousSize) {
  ResizeWindow(*client_, 641);
  ResizeWindow(*client_, 1000, RefuseWidth1000);
  ExpectSize(640, 608);
  EXPECT_EQ(client_->WindowSurface, SDL_GetVideoSurface());
}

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
