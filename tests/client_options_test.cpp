/*
 * Checks how the client's command-line words become `ClientSettings` and how `SheetPathOf` joins
 * the theme directory with the sheet's file name. `ReadOptions` fills a default-constructed
 * settings value. The table compares every field against defaults changed by a small lambda. It
 * also checks that `SetSdlDefaults` sets only environment variables the user left unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "client/client_options.h"
#include "client/sdl_defaults.h"

using namespace bg;

namespace {

// `argv` points into `words`, which lives until the function returns, so the pointers stay valid
// for the whole `ReadOptions` call. The program name goes first, as in a real `argv`.
ClientSettings Read(std::vector<std::string> words) {
  std::vector<const char*> argv = {"blastgridclient"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  ClientSettings settings;
  ReadOptions(static_cast<int>(argv.size()), argv.data(), settings);
  return settings;
}

}  // namespace

TEST(ClientOptions, Defaults) {
  ClientSettings s = Read({});
  EXPECT_EQ(s.LocalPort, 1034);
  EXPECT_EQ(s.ServerPort, 1033);
  EXPECT_EQ(s.ServerAddressText, "");
  EXPECT_EQ(s.PlayerName, "");
  EXPECT_TRUE(s.SoundEffectsOn);
  EXPECT_FALSE(s.MusicOn);
  EXPECT_TRUE(s.SmoothingOn);
  EXPECT_EQ(s.ThemeDirectory, ".");
  EXPECT_EQ(SheetPathOf(s), "./Blastgrid.bmp");
}

TEST(ClientOptions, Table) {
  struct Case {
    std::vector<std::string> Words;
    ClientSettings Expected;
  };
  // Builds each expected value from a default `ClientSettings`, so a row states only the fields
  // its words should change.
  auto with = [](auto change) {
    ClientSettings s;
    change(s);
    return s;
  };
  // 241 characters is the longest theme accepted. With 242 the earlier `-t` value stays and
  // `RefusedThemes` becomes 1.
  const std::string longTheme(242, 'd');
  const std::string longestTheme(241, 'd');
  // Port values keep their leading digits and then wrap to 16 bits. "70000" gives 4464, "12ab"
  // gives 12, "x12" and "-5" give 0, and 4294967297, which is 2^32 + 1, gives 1.
  const Case cases[] = {
      {{"-p", "2000"}, with([](ClientSettings& s) { s.LocalPort = 2000; })},
      {{"-port", "70000"}, with([](ClientSettings& s) { s.LocalPort = 70000 & 0xFFFF; })},
      {{"-p", "12ab"}, with([](ClientSettings& s) { s.LocalPort = 12; })},
      {{"-p", "x12"}, with([](ClientSettings& s) { s.LocalPort = 0; })},
      {{"-p", "-5"}, with([](ClientSettings& s) { s.LocalPort = 0; })},
      {{"-s", "4294967297"}, with([](ClientSettings& s) { s.ServerPort = 1; })},
      {{"-h", "10.0.0.7"}, with([](ClientSettings& s) { s.ServerAddressText = "10.0.0.7"; })},
      {{"-name", "Rosalind"}, with([](ClientSettings& s) { s.PlayerName = "Rosalind"; })},
      // The value word is not examined as an option.
      {{"-n", "-q"}, with([](ClientSettings& s) { s.PlayerName = "-q"; })},
      {{"-quiet"}, with([](ClientSettings& s) { s.SoundEffectsOn = false; })},
      {{"-music", "-g"}, with([](ClientSettings& s) {
         s.MusicOn = true;
         s.SmoothingOn = false;
       })},
      {{"-theme", "themes/winter"},
       with([](ClientSettings& s) { s.ThemeDirectory = "themes/winter"; })},
      {{"-t", longestTheme}, with([&](ClientSettings& s) { s.ThemeDirectory = longestTheme; })},
      {{"-t", "first", "-t", longTheme}, with([](ClientSettings& s) {
         s.ThemeDirectory = "first";
         s.RefusedThemes = 1;
       })},
      {{"-i", "-icon"}, with([](ClientSettings& s) { s.IconifyRequests = 2; })},
      // -a takes one word and does nothing with it but ask for its log line.
      {{"-a", "-q"}, with([](ClientSettings& s) { s.AiRequests = 1; })},
      // For a value the last one counts.
      {{"-n", "first", "-n", "second", "-s", "9", "-s", "10"}, with([](ClientSettings& s) {
         s.PlayerName = "second";
         s.ServerPort = 10;
       })},
      // Words matching nothing are ignored, single characters included.
      {{"-", "", "p", "-x", "--p", "-Q"}, ClientSettings{}},
      // A value option standing last is ignored.
      {{"-q", "-n"}, with([](ClientSettings& s) { s.SoundEffectsOn = false; })},
      {{"-p"}, ClientSettings{}},
  };
  for (const Case& c : cases) {
    std::string words;
    // Each word is trimmed to 20 characters, so the 242-character theme does not flood the trace.
    for (const std::string& w : c.Words) words += "'" + w.substr(0, 20) + "' ";
    SCOPED_TRACE(words);
    ClientSettings s = Read(c.Words);
    const ClientSettings& e = c.Expected;
    // Fields are compared one by one, so a failure names the field that differs.
    EXPECT_EQ(s.LocalPort, e.LocalPort);
    EXPECT_EQ(s.ServerAddressText, e.ServerAddressText);
    EXPECT_EQ(s.ServerPort, e.ServerPort);
    EXPECT_EQ(s.PlayerName, e.PlayerName);
    EXPECT_EQ(s.SoundEffectsOn, e.SoundEffectsOn);
    EXPECT_EQ(s.MusicOn, e.MusicOn);
    EXPECT_EQ(s.SmoothingOn, e.SmoothingOn);
    EXPECT_EQ(s.ThemeDirectory, e.ThemeDirectory);
    EXPECT_EQ(s.IconifyRequests, e.IconifyRequests);
    EXPECT_EQ(s.AiRequests, e.AiRequests);
    EXPECT_EQ(s.RefusedThemes, e.RefusedThemes);
  }
}

// A 241-character theme plus "/Blastgrid.bmp", 14 characters, makes exactly 255.
TEST(ClientOptions, SheetPathStaysWithin255) {
  ClientSettings s = Read({"-t", std::string(241, 'd')});
  EXPECT_EQ(SheetPathOf(s).size(), 255u);
}

// SDL's software path is the client's default; whatever the user has set,
// even an empty value, stays as it is.
TEST(SdlDefaults, FillOnlyWhatTheUserLeftUnset) {
  // Saves each variable's value and whether it was set, so the loop at the end restores the
  // caller's environment, unsetting what was unset.
  const char* names[] = {"SDL_FRAMEBUFFER_ACCELERATION", "SDL_RENDER_DRIVER"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(value ? value : "", value != nullptr);
  }
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  // A value the user set, here "opengl", must survive `SetSdlDefaults`.
  setenv("SDL_RENDER_DRIVER", "opengl", 1);
  SetSdlDefaults();
  EXPECT_STREQ(std::getenv("SDL_FRAMEBUFFER_ACCELERATION"), "0");
  EXPECT_STREQ(std::getenv("SDL_RENDER_DRIVER"), "opengl");

  // A variable set to the empty string counts as set and stays empty.
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "", 1);
  unsetenv("SDL_RENDER_DRIVER");
  SetSdlDefaults();
  EXPECT_STREQ(std::getenv("SDL_FRAMEBUFFER_ACCELERATION"), "");
  EXPECT_STREQ(std::getenv("SDL_RENDER_DRIVER"), "software");

  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second) setenv(names[i], saved[i].first.c_str(), 1);
    else unsetenv(names[i]);
  }
}
