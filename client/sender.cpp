#include "client/sender.h"

#include "client/client.h"

namespace bg {

int RunInputSender(void* client) {
  ClientState& state = *static_cast<ClientState*>(client);
  while (!state.QuitFlag.load()) {
    SDL_mutexP(state.KeyMutex);
    const std::uint8_t command = ChooseCommand(state.Keys, state.Pad, state.Chat.Open);
    SDL_mutexV(state.KeyMutex);
    state.Link.SendCommand(command);
    SDL_Delay(100);
  }
  state.Link.SendLeave();
  return 0;
}

}  // namespace bg
