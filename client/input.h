// The held keys and the gamepad: bindings from names, events to held state
// and held state to the command that the input sender sends. Pure, so tests
// drive it with tables; the event loop (events.h) and the sender thread
// (sender.h) are the shells around it.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace bg {

// The actions a key can be bound to, in the order of the settings' keys.
enum Action { ActionUp, ActionDown, ActionLeft, ActionRight, ActionBomb, ActionChat, ActionCount };

// Besides the actions, a seat has a key that shows this computer's names
// while held (seats.h).
inline constexpr int ActionShow = ActionCount;

// The one table of default keys: for each of the first three seats at one
// computer, a key per action and the show key. The first row is the one
// player's. Modifier keys have lines of their own in a keyboard's matrix, so
// a bomb key there is never lost however many letters are held; the arrows,
// the letters and the keypad sit in separate areas of the matrix, so two or
// three people on one keyboard do not block each other's keys.
inline constexpr int DefaultKeySetCount = 3;
inline constexpr SDLKey DefaultKeySets[DefaultKeySetCount][ActionCount + 1] = {
    {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t, SDLK_RSHIFT},
    {SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_LCTRL, SDLK_TAB, SDLK_LSHIFT},
    {SDLK_KP8, SDLK_KP5, SDLK_KP4, SDLK_KP6, SDLK_KP0, SDLK_KP_PLUS, SDLK_KP_PERIOD},
};

// One key per action; the defaults are the first row of the table.
struct KeyBindings {
  SDLKey Keys[ActionCount] = {DefaultKeySets[0][ActionUp],   DefaultKeySets[0][ActionDown],
                              DefaultKeySets[0][ActionLeft], DefaultKeySets[0][ActionRight],
                              DefaultKeySets[0][ActionBomb], DefaultKeySets[0][ActionChat]};
};

// The key whose SDL_GetKeyName is name; SDLK_UNKNOWN when there is none.
SDLKey KeyFromName(const std::string& name);

// Binds names[action] (empty: keep the default) to each action. A name that
// is no key, or a key already bound to an earlier action, leaves the action
// its default and adds one line to problems.
KeyBindings BindKeys(const std::string names[ActionCount], std::vector<std::string>& problems);

// Which pad is read and how.
struct PadSettings {
  int Index = DefaultPadIndex;
  std::vector<int> BombButtons = DefaultPadBomb;
  int DeadZone = DefaultDeadZone;  // stick values within +-DeadZone count as centred
};

// What the pad holds: hat directions, the left stick, the bomb buttons down.
struct GamepadState {
  Uint8 Hat = SDL_HAT_CENTERED;
  int StickX = 0;  // 0 inside the dead zone
  int StickY = 0;
  std::bitset<256> BombButtonsDown;
};

struct KeyState {
  bool Up = false;
  bool Down = false;
  bool Left = false;
  bool Right = false;
  bool Bomb = false;
};

// Sets or clears the flag of one of the five bound keys for SDL_KEYDOWN or
// SDL_KEYUP.
void ApplyKeyEvent(KeyState& keys, int eventType, int keyCode,
                   const KeyBindings& bindings = KeyBindings());

// Follows hat, axis and button events of the pad settings.index; events of
// other pads change nothing. Axis 0 is the stick's x, axis 1 its y.
void ApplyPadEvent(GamepadState& pad, const SDL_Event& event, const PadSettings& settings);

// The first held direction in the order up, down, left, right (key or pad),
// else CmdIdle; BombBit or-ed in while a bomb key or button is held. While
// the chat line is open (typing), CmdIdle alone.
std::uint8_t ChooseCommand(const KeyState& keys, const GamepadState& pad = GamepadState(),
                           bool typing = false);

}  // namespace bg
