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
// server watch and the Esc question).
ClientPreferences ReadPreferences(const Settings& settings, std::vector<std::string>& problems,
                                  bool launched = false);

// Loads the file at path (a missing one is no problem) and reads it.
ClientPreferences LoadPreferences(const std::string& path, std::vector<std::string>& problems,
                                  bool launched = false);

}  // namespace bg
