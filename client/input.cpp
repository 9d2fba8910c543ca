/*
 * Maps key names to SDL keys, folds key and pad events into held state, and turns that state into
 * one command byte. BindKeys checks names against SDL's key names. ApplyKeyEvent and ApplyPadEvent
 * update KeyState and GamepadState, and ChooseCommand reads both.
 */
#include "client/input.h"

#include <cstring>

#include "protocol/protocol.h"
#include "protocol/text.h"

namespace bg {

namespace {

// Indexed by Action, so the order must follow the enum; the names appear only in the problem
// lines.
constexpr const char* ActionNames[ActionCount] = {"up", "down", "left", "right", "bomb", "chat"};

// A stick inside the dead zone rests, so a worn pad does not creep.
int OutsideDeadZone(int value, int deadZone) {
  // With deadZone 8000, -8000 rests at 0 while -8001 passes unchanged.
  return value > deadZone || value < -deadZone ? value : 0;
}

}  // namespace

SDLKey KeyFromName(const std::string& name) {
  if (name.empty()) return SDLK_UNKNOWN;
  for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
    const char* known = SDL_GetKeyName(static_cast<SDLKey>(k));
    // The "unknown key" name is refused, so it never binds to any code.
    if (known != nullptr && name == known && std::strcmp(known, "unknown key") != 0)
      return static_cast<SDLKey>(k);
  }
  return SDLK_UNKNOWN;
}

KeyBindings BindKeys(const std::string names[ActionCount], std::vector<std::string>& problems) {
  const KeyBindings defaults;
  KeyBindings bound;
  for (int a = 0; a < ActionCount; ++a) {
    if (names[a].empty()) continue;
    const SDLKey key = KeyFromName(names[a]);
    if (key == SDLK_UNKNOWN) {
      // The name comes from the settings file: shown, never echoed as it is.
      problems.push_back("key \"" + PrintableText(names[a], 40) + "\" for " + ActionNames[a] +
                         " is no key; using \"" + SDL_GetKeyName(defaults.Keys[a]) + "\"");
      continue;
    }
    bound.Keys[a] = key;
  }
  // A later action that repeats an earlier one's key goes back to its default: up "w" and down "w"
  // leave down on SDLK_DOWN. Only its first clash is reported.
  for (int a = 1; a < ActionCount; ++a)
    for (int b = 0; b < a; ++b)
      if (bound.Keys[a] == bound.Keys[b]) {
        problems.push_back(std::string("key \"") + SDL_GetKeyName(bound.Keys[a]) +
                           "\" is bound to " + ActionNames[b] + " and " + ActionNames[a] + "; " +
                           ActionNames[a] + " keeps \"" + SDL_GetKeyName(defaults.Keys[a]) + "\"");
        bound.Keys[a] = defaults.Keys[a];
        break;
      }
  return bound;
}

void ApplyKeyEvent(KeyState& keys, int eventType, int keyCode, const KeyBindings& bindings) {
  if (eventType != SDL_KEYDOWN && eventType != SDL_KEYUP) return;
  const bool held = eventType == SDL_KEYDOWN;
  // Indexed by Action, which relies on ActionUp..ActionBomb being 0..4; the chat key sets no flag.
  bool* flags[] = {&keys.Up, &keys.Down, &keys.Left, &keys.Right, &keys.Bomb};
  for (int a = ActionUp; a <= ActionBomb; ++a)
    if (keyCode == bindings.Keys[a]) *flags[a] = held;
}

void ApplyPadEvent(GamepadState& pad, const SDL_Event& event, const PadSettings& settings) {
  switch (event.type) {
    case SDL_JOYHATMOTION:
      // Only hat 0 of the configured pad steers.
      if (event.jhat.which == settings.Index && event.jhat.hat == 0) pad.Hat = event.jhat.value;
      break;
    case SDL_JOYAXISMOTION:
      if (event.jaxis.which != settings.Index) break;
      if (event.jaxis.axis == 0) pad.StickX = OutsideDeadZone(event.jaxis.value, settings.DeadZone);
      if (event.jaxis.axis == 1) pad.StickY = OutsideDeadZone(event.jaxis.value, settings.DeadZone);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (event.jbutton.which != settings.Index) break;
      // Button numbers outside 0..255 fit no bit of the bitset and are skipped.
      for (int b : settings.BombButtons)
        if (b >= 0 && b < 256 && b == event.jbutton.button)
          pad.BombButtonsDown[b] = event.type == SDL_JOYBUTTONDOWN;
      break;
    default: break;
  }
}

std::uint8_t ChooseCommand(const KeyState& keys, const GamepadState& pad, bool typing) {
  if (typing) return CmdIdle;
  // Keys and pad are or-ed together, and a negative stick y counts as up.
  const bool up = keys.Up || (pad.Hat & SDL_HAT_UP) || pad.StickY < 0;
  const bool down = keys.Down || (pad.Hat & SDL_HAT_DOWN) || pad.StickY > 0;
  const bool left = keys.Left || (pad.Hat & SDL_HAT_LEFT) || pad.StickX < 0;
  const bool right = keys.Right || (pad.Hat & SDL_HAT_RIGHT) || pad.StickX > 0;
  // Up and right held together give CmdUp, because the chain takes the first match.
  std::uint8_t command = up ? CmdUp : down ? CmdDown : left ? CmdLeft : right ? CmdRight : CmdIdle;
  // The bomb bit rides on any direction, or on CmdIdle alone.
  if (keys.Bomb || pad.BombButtonsDown.any()) command |= BombBit;
  return command;
}

}  // namespace bg
