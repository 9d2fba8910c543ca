// The held keys and the input sender thread: every 100 ms the command that
// the keys select goes to the server, and the leave goes once at the end.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace bg {

struct KeyState {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool bomb = false;
};

// Sets or clears the flag of one of the five keys (SDLK_UP, SDLK_DOWN,
// SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL) for SDL_KEYDOWN or SDL_KEYUP.
void ApplyKeyEvent(KeyState& keys, int eventType, int keyCode);
// The key-state update of the event loop: ApplyKeyEvent under keyMutex.
void UpdateKeyState(SDL_mutex* keyMutex, KeyState& keys, int eventType, int keyCode);

// The first held direction in the order up, down, left, right, else
// CmdIdle; BombBit or-ed in while the bomb key is held.
std::uint8_t ChooseCommand(const KeyState& keys);

// Thread routine; client is the ClientState. Returns 0 after sending the leave.
int RunInputSender(void* client);

}  // namespace bg
