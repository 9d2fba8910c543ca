/*
 * Runs as one thread until QuitFlag is set, about every 100 ms turning each seat's held keys, pad
 * and chat state into a command and sending it on that seat's link. A seat marked Leaving sends
 * its leave once and stops playing. When the loop ends, every seat still playing sends its leave.
 */
#include "client/sender.h"

#include "client/client.h"

namespace bg {

int RunInputSender(void* client) {
  ClientState& state = *static_cast<ClientState*>(client);
  std::uint8_t commands[MaxSeats] = {};
  while (!state.QuitFlag.load()) {
    // Commands are chosen under KeyMutex and sent after it is released, so network sends never
    // hold up the event loop.
    SDL_mutexP(state.KeyMutex);
    for (int s = 0; s < state.SeatCount; ++s) {
      const Seat& seat = state.Seats[s];
      commands[s] = ChooseCommand(seat.Held.Keys, seat.Held.Pad, seat.Chat.Open);
    }
    SDL_mutexV(state.KeyMutex);
    for (int s = 0; s < state.SeatCount; ++s) {
      Seat& seat = state.Seats[s];
      if (!seat.Playing) continue;
      // A seat that leaves frees its slot; the others play on.
      if (seat.Leaving) {
        seat.Link.SendLeave();
        seat.Playing = false;
      } else {
        seat.Link.SendCommand(commands[s]);
      }
    }
    SDL_Delay(100);
  }
  for (int s = 0; s < state.SeatCount; ++s)
    if (state.Seats[s].Playing) state.Seats[s].Link.SendLeave();
  return 0;
}

}  // namespace bg
