// SDL's video for tests that draw into surfaces: the dummy driver unless the
// environment names another, started before a program's first test and shut
// down after its last.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace bg::testing {

struct SdlVideo : ::testing::Environment {
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

}  // namespace bg::testing
