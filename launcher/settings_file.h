// The launcher's side of the settings file: what it reads at the start and
// what the Settings screen writes back.
#pragma once

#include <string>
#include <vector>

#include "launcher/menu.h"
#include "launcher/processes.h"
#include "settings/settings.h"

namespace bg::launcher {

struct Loaded {
  Settings File;
  Preferences Prefs;
  int Bots = DefaultBots;
  int Port = DefaultPort;
  bool Internet = DefaultInternet;
  bool Web = DefaultWeb;
  WebPlan WebBridge{DefaultWebPort, {}, {}};
  // The client's gamepad settings; the menu answers the same pad.
  int PadIndex = DefaultPadIndex;
  std::vector<int> PadChoose = DefaultPadBomb;
  int DeadZone = DefaultDeadZone;
  std::vector<SavedGame> Favourites, Recent;
  // Each seat's bomb key as the client binds it: on the Players screen it
  // takes that seat (SDLK_UNKNOWN: none).
  int SeatBomb[SlotCount] = {};
};

// Reads the file, reporting each problem once; a new player's file is made
// with messages on.
void LoadSettings(Loaded& loaded, const Places& places, bool createForNewPlayer);
// The name offered to a player who has none, from this account (SuggestName).
std::string AccountName();

// The favourites and recent games as the menu has them now. Quietly kept
// out of a damaged file (the Settings screen is where it gives way).
void SaveGames(Loaded& loaded, const MenuState& state);

// The player chose to save: this is the moment a damaged file gives way.
void SaveSettings(Loaded& loaded, const MenuState& state, std::string& message);

}  // namespace bg::launcher
