// The browser's key names as the desktop's key codes: the default bindings
// and the chat line must read a browser's keys as they read the desktop's.
#include <gtest/gtest.h>

#include "client/input.h"
#include "web/keys.h"

using bg::web::TranslateKey;

TEST(WebKeys, BrowserKeysReadAsTheDesktopsKeys) {
  const struct {
    const char* Code;
    SDLKey Key;
  } cases[] = {
      {"ArrowUp", SDLK_UP},
      {"ArrowDown", SDLK_DOWN},
      {"ArrowLeft", SDLK_LEFT},
      {"ArrowRight", SDLK_RIGHT},
      {"ControlRight", SDLK_RCTRL},
      {"KeyT", SDLK_t},
      {"KeyA", SDLK_a},
      {"KeyZ", SDLK_z},
      {"Digit0", SDLK_0},
      {"Digit9", SDLK_9},
      {"Numpad7", static_cast<SDLKey>(SDLK_KP0 + 7)},
      {"Enter", SDLK_RETURN},
      {"NumpadEnter", SDLK_KP_ENTER},
      {"Escape", SDLK_ESCAPE},
      {"Backspace", SDLK_BACKSPACE},
      {"F11", SDLK_F11},
      {"Space", SDLK_SPACE},
      {"Key", SDLK_UNKNOWN},
      {"Keya", SDLK_UNKNOWN},
      {"KeyAA", SDLK_UNKNOWN},
      {"Digit", SDLK_UNKNOWN},
      {"MetaLeft", SDLK_UNKNOWN},
      {"", SDLK_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateKey(c.Code), c.Key) << c.Code;
  // Every default binding has a browser key that reads as it.
  const bg::KeyBindings defaults;
  const char* codes[bg::ActionCount] = {"ArrowUp",    "ArrowDown",    "ArrowLeft",
                                        "ArrowRight", "ControlRight", "KeyT"};
  for (int a = 0; a < bg::ActionCount; ++a) EXPECT_EQ(TranslateKey(codes[a]), defaults.Keys[a]);
}
