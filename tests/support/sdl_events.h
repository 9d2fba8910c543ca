// SDL events as a keyboard or a pad would queue them, for the client's
// input tests.
#pragma once

#include <SDL.h>

namespace bg::testing {

inline SDL_Event Key(bool down, SDLKey key) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  return e;
}

inline SDL_Event Hat(int pad, Uint8 value) {
  SDL_Event e{};
  e.type = SDL_JOYHATMOTION;
  e.jhat.which = static_cast<Uint8>(pad);
  e.jhat.value = value;
  return e;
}

inline SDL_Event Axis(int pad, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = static_cast<Uint8>(pad);
  e.jaxis.axis = static_cast<Uint8>(axis);
  e.jaxis.value = static_cast<Sint16>(value);
  return e;
}

inline SDL_Event Button(int pad, int button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
  e.jbutton.which = static_cast<Uint8>(pad);
  e.jbutton.button = static_cast<Uint8>(button);
  return e;
}

}  // namespace bg::testing
