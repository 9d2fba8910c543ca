// The browser's names of keys (KeyboardEvent.code) as the desktop's SDL 1.2
// key codes, so the shared input and chat code and the default bindings
// read a browser's keys as they read the desktop's.
#pragma once

#include <SDL.h>

#include <string_view>

namespace bg::web {

// SDLK_UNKNOWN for a key the game has no use for.
SDLKey TranslateKey(std::string_view code);

}  // namespace bg::web
