// The launcher's screens as drawn with the game's own font and sheet (SDL's
// dummy video driver): rows stay inside the panel, and messages wider than
// it are wrapped so that they are read whole.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/assets/font.h"
#include "client/assets/sprites.h"
#include "launcher/menu.h"
#include "launcher/screen.h"
#include "tests/client_sdl_leaks.h"
#include "tests/support/child_process.h"

using namespace bg::launcher;

namespace {

constexpr int PanelRight = 224;  // the panel's right edge in the frame

class LauncherScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bg::testing::GameDataPresent()) GTEST_SKIP() << "the game's data files are not built";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(FrameWidth, FrameHeight, 32, SDL_SWSURFACE), nullptr);
    const std::string dir = BG_GAME_DIR;
    const std::string sheet = dir + "/Blastgrid.bmp", font = dir + "/Arial_10.bmp";
    bg::LoadAssets(assets_, sheet.c_str(), font.c_str(), sheet.c_str());
    frame_ = bg::NewWindowSurface(FrameWidth, FrameHeight);
  }
  void TearDown() override {
    if (frame_) SDL_FreeSurface(frame_);
    bg::FreeAssets(assets_);
    SDL_FreeSurface(bg::DefaultFont().Image);
    bg::ResetDefaultFont();
    SDL_Quit();
  }
  // The frame's pixels of columns [x0, x1) and rows [y0, y1).
  std::string Pixels(const MenuState& state, int x0, int x1, int y0, int y1) {
    DrawMenu(state, assets_, {}, 0, frame_);
    std::string out;
    SDL_LockSurface(frame_);
    for (int y = y0; y < y1; ++y)
      out.append(static_cast<const char*>(frame_->pixels) + y * frame_->pitch + x0 * 4,
                 static_cast<std::size_t>(x1 - x0) * 4);
    SDL_UnlockSurface(frame_);
    return out;
  }
  bg::Assets assets_;
  SDL_Surface* frame_ = nullptr;
};

}  // namespace

TEST_F(LauncherScreen, RowsNeverRunPastThePanel) {
  MenuState state;
  state.Screen = Screen::Network;
  const MenuState empty = state;
  std::string wide(40, 'W');
  std::string accents;
  for (int i = 0; i < 31; ++i) accents += "\xc3\xa9";
  SetGames(state, {{wide, "255.255.255.254", 65535}, {accents, "192.168.100.200", 1033}});
  EXPECT_EQ(Pixels(state, PanelRight, FrameWidth, RowTop, RowTop + 2 * RowHeight),
            Pixels(empty, PanelRight, FrameWidth, RowTop, RowTop + 2 * RowHeight));
  // The address stays whole; the name gives way.
  const std::string row = Rows(state)[0];
  const std::string fitted = FitText(row.substr(0, row.rfind("  ")), 60);
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
  EXPECT_LE(bg::MeasureDefaultText(fitted.c_str()), 60);
}

TEST_F(LauncherScreen, AMessageWiderThanTheFrameIsWrappedAndReadWhole) {
  const std::string messages[] = {
      "\"abc\" is not a dotted address such as 192.168.1.20",
      "the server did not start (is port 65535 in use?)",
      "settings not saved: cannot be written (No space left on device)",
  };
  for (const std::string& m : messages) {
    const std::vector<std::string> lines = WrapText(m, 200, 3);
    std::string joined;
    for (const std::string& l : lines) {
      EXPECT_LE(bg::MeasureDefaultText(l.c_str()), 200) << l;
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, m);
    MenuState state;
    state.Screen = Screen::Join;
    const MenuState quiet = state;
    state.Message = m;
    // Nothing of it lands outside the panel, on either side.
    EXPECT_EQ(Pixels(state, 0, 18, 150, 212), Pixels(quiet, 0, 18, 150, 212)) << m;
    EXPECT_EQ(Pixels(state, PanelRight, FrameWidth, 150, 212),
              Pixels(quiet, PanelRight, FrameWidth, 150, 212))
        << m;
  }
  // A word wider than the frame is broken; past three lines the rest is marked.
  const std::vector<std::string> lines = WrapText(std::string(300, 'x'), 200, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 3), "...");
}
