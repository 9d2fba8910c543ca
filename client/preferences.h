// What the client reads from the player's settings file for itself:
// fullscreen, messages on screen, the key bindings and the gamepad. Values
// it cannot use give one line each and their defaults; nothing here stops
// the client. With no file everything is as without settings.
#pragma once

#include <string>
#include <vector>

#include "client/input.h"
#include "client/seats.h"
#include "settings/settings.h"

namespace bg {

struct ClientPreferences {
  bool Fullscreen = false;
  bool Messages = false;
  bool PingAlways = false;  // the ping figure even on a good line (with messages)
  KeyBindings Keys;
  PadSettings Pad;
  bool PadIndexGiven = false;  // only a pad named in the file is missed aloud
  // On by default only when the launcher started this client.
  bool ServerWatch = false;
  bool AskBeforeLeaving = false;
  // Players at this computer. With more than one, each seat's keys and pad
  // as the file names them (bound once the pads are counted) and its name
  // (the first seat's comes from -n).
  int SeatCount = 1;
  std::vector<SeatRequest> Seats;
  std::vector<std::string> SeatNames;
};

// launched: whether the launcher started this client (the defaults of the
// server watch and the Esc question). seatsAsked (1..MaxSeats; else none):
// the number of seats the launcher asked for this run, in place of the
// file's count.
ClientPreferences ReadPreferences(const Settings& settings, std::vector<std::string>& problems,
                                  bool launched = false, int seatsAsked = 0);

// Loads the file at path (a missing one is no problem) and reads it.
ClientPreferences LoadPreferences(const std::string& path, std::vector<std::string>& problems,
                                  bool launched = false, int seatsAsked = 0);

// What the file asks of one seat: seat 0 reads [keys] (its pad is the
// [gamepad] one, set by ReadPreferences), the others [seat2] .. [seat5].
SeatRequest ReadSeatRequest(const Settings& settings, int seat, std::vector<std::string>& problems);
// The name of seat 1..4 as the file gives it, else DefaultSeatName.
std::string SeatNameSetting(const Settings& settings, int seat);
inline std::string DefaultSeatName(int seat) { return "Player " + std::to_string(seat + 1); }

// The launcher's PlayersVariable as a seat count: 1..MaxSeats, or 0 for
// anything else (unset, empty, not one digit in range).
int SeatsAsked(const char* text);

}  // namespace bg
