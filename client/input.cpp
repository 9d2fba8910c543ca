#include "client/input.h"

#include <cstring>

#include "client/client.h"
#include "protocol/protocol.h"
#include "protocol/udp.h"

namespace bg {

namespace {

constexpr const char* ActionNames[ActionCount] = {"up", "down", "left", "right", "bomb", "chat"};

// A stick inside the dead zone rests, so a worn pad does not creep.
int OutsideDeadZone(int value, int deadZone) {
  return value > deadZone || value < -deadZone ? value : 0;
}

}  // namespace

SDLKey KeyFromName(const std::string& name) {
  if (name.empty()) return SDLK_UNKNOWN;
  for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
    const char* known = SDL_GetKeyName(static_cast<SDLKey>(k));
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
      problems.push_back("key \"" + names[a] + "\" for " + ActionNames[a] + " is no key; using \"" +
                         SDL_GetKeyName(defaults.keys[a]) + "\"");
      continue;
    }
    bound.keys[a] = key;
  }
  for (int a = 1; a < ActionCount; ++a)
    for (int b = 0; b < a; ++b)
      if (bound.keys[a] == bound.keys[b]) {
        problems.push_back(std::string("key \"") + SDL_GetKeyName(bound.keys[a]) +
                           "\" is bound to " + ActionNames[b] + " and " + ActionNames[a] + "; " +
                           ActionNames[a] + " keeps \"" + SDL_GetKeyName(defaults.keys[a]) + "\"");
        bound.keys[a] = defaults.keys[a];
        break;
      }
  return bound;
}

void ApplyKeyEvent(KeyState& keys, int eventType, int keyCode, const KeyBindings& bindings) {
  if (eventType != SDL_KEYDOWN && eventType != SDL_KEYUP) return;
  const bool held = eventType == SDL_KEYDOWN;
  bool* flags[] = {&keys.up, &keys.down, &keys.left, &keys.right, &keys.bomb};
  for (int a = ActionUp; a <= ActionBomb; ++a)
    if (keyCode == bindings.keys[a]) *flags[a] = held;
}

void UpdateKeyState(SDL_mutex* keyMutex, KeyState& keys, int eventType, int keyCode,
                    const KeyBindings& bindings) {
  SDL_mutexP(keyMutex);
  ApplyKeyEvent(keys, eventType, keyCode, bindings);
  SDL_mutexV(keyMutex);
}

void ApplyPadEvent(PadState& pad, const SDL_Event& event, const PadSettings& settings) {
  switch (event.type) {
    case SDL_JOYHATMOTION:
      if (event.jhat.which == settings.index && event.jhat.hat == 0) pad.hat = event.jhat.value;
      break;
    case SDL_JOYAXISMOTION:
      if (event.jaxis.which != settings.index) break;
      if (event.jaxis.axis == 0) pad.stickX = OutsideDeadZone(event.jaxis.value, settings.deadZone);
      if (event.jaxis.axis == 1) pad.stickY = OutsideDeadZone(event.jaxis.value, settings.deadZone);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (event.jbutton.which != settings.index) break;
      for (int b : settings.bombButtons)
        if (b >= 0 && b < 256 && b == event.jbutton.button)
          pad.bombButtonsDown[b] = event.type == SDL_JOYBUTTONDOWN;
      break;
    default: break;
  }
}

std::uint8_t ChooseCommand(const KeyState& keys, const PadState& pad, bool typing) {
  if (typing) return CmdIdle;
  const bool up = keys.up || (pad.hat & SDL_HAT_UP) || pad.stickY < 0;
  const bool down = keys.down || (pad.hat & SDL_HAT_DOWN) || pad.stickY > 0;
  const bool left = keys.left || (pad.hat & SDL_HAT_LEFT) || pad.stickX < 0;
  const bool right = keys.right || (pad.hat & SDL_HAT_RIGHT) || pad.stickX > 0;
  std::uint8_t command = up ? CmdUp : down ? CmdDown : left ? CmdLeft : right ? CmdRight : CmdIdle;
  if (keys.bomb || pad.bombButtonsDown.any()) command |= BombBit;
  return command;
}

int RunInputSender(void* client) {
  ClientState& state = *static_cast<ClientState*>(client);
  std::uint8_t datagram[MaxDatagram];
  while (!state.QuitFlag.load()) {
    SDL_mutexP(state.KeyMutex);
    std::uint8_t command = ChooseCommand(state.Keys, state.Pad, state.Chat.open);
    SDL_mutexV(state.KeyMutex);
    std::size_t len = BuildInputDatagram(datagram, command, state.OwnSlot);
    udp::Send(state.Socket, state.ServerAddress, datagram, len);
    SDL_Delay(100);
  }
  std::size_t len = BuildInputDatagram(datagram, CmdQuit, state.OwnSlot);
  udp::Send(state.Socket, state.ServerAddress, datagram, len);
  return 0;
}

}  // namespace bg
