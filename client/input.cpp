#include "input.h"

#include "client.h"
#include "protocol/udp.h"
#include "protocol.h"

namespace bg {

void ApplyKeyEvent(KeyState& keys, int eventType, int keyCode) {
  if (eventType != SDL_KEYDOWN && eventType != SDL_KEYUP) return;
  bool held = eventType == SDL_KEYDOWN;
  switch (keyCode) {
    case SDLK_UP: keys.up = held; break;
    case SDLK_DOWN: keys.down = held; break;
    case SDLK_LEFT: keys.left = held; break;
    case SDLK_RIGHT: keys.right = held; break;
    case SDLK_RCTRL: keys.bomb = held; break;
    default: break;
  }
}

void UpdateKeyState(SDL_mutex* keyMutex, KeyState& keys, int eventType, int keyCode) {
  SDL_mutexP(keyMutex);
  ApplyKeyEvent(keys, eventType, keyCode);
  SDL_mutexV(keyMutex);
}

std::uint8_t ChooseCommand(const KeyState& keys) {
  std::uint8_t command = keys.up ? CmdUp : keys.down ? CmdDown : keys.left ? CmdLeft : keys.right ? CmdRight : CmdIdle;
  if (keys.bomb) command |= BombBit;
  return command;
}

int RunInputSender(void* client) {
  ClientState& state = *static_cast<ClientState*>(client);
  std::uint8_t datagram[MaxDatagram];
  while (!state.QuitFlag.load()) {
    SDL_mutexP(state.KeyMutex);
    std::uint8_t command = ChooseCommand(state.Keys);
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
