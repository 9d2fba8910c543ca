/*
 * Reads the settings file into Loaded at start-up and writes the menu's choices back to it.
 * LoadSettings reads the preferences and host options one key at a time, printing each problem and
 * putting out-of-range values back to their defaults. It builds the key and seat texts by binding
 * keys the way the client does. SaveGames writes only the saved-game lists, and only to an
 * undamaged file, while SaveSettings always attempts the save, so a damaged file gives way only
 * there.
 */
#include "launcher/settings_file.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "client/input.h"
#include "client/preferences.h"
#include "client/seats.h"
#include "launcher/shell.h"
#include "protocol/protocol.h"
#include "protocol/text.h"
#include "protocol/utf8.h"

namespace bg::launcher {
namespace {

// The bindings as the client will take them: a name it would refuse, or a
// key bound twice, shows as the key it falls back to.
std::string KeysText(const Settings& s) {
  // Reads every action's key name, empty when unset, and lets BindKeys settle refused or repeated
  // names as the client would; the problems it collects are not shown here.
  std::string names[KeySettingCount];
  for (int a = 0; a < KeySettingCount; ++a)
    names[a] = s.GetString(GroupKeys, KeySettings[a].Key, "");
  std::vector<std::string> problems;
  const KeyBindings bound = BindKeys(names, problems);
  const KeyBindings defaults;
  std::string shown[KeySettingCount];
  bool arrows = true;  // the four walking keys as they come
  for (int a = 0; a < KeySettingCount; ++a) {
    shown[a] = SDL_GetKeyName(bound.Keys[a]);
    // Only the first four actions are walking keys; when all four match the defaults they are
    // shown as the single word.
    if (a < 4) arrows = arrows && bound.Keys[a] == defaults.Keys[a];
  }
  const std::string walking =
      arrows ? "arrows" : shown[0] + " " + shown[1] + " " + shown[2] + " " + shown[3];
  // Changed walking keys read as four names, then " / " and the fifth name, then " / " and the
  // sixth; PrintableText limits the whole line to 40.
  return PrintableText(walking + " / " + shown[4] + " / " + shown[5], 40, ShownOn::Font);
}

// The items that read as saved games, at most `cap` of them.
std::vector<SavedGame> ReadSavedGames(const Settings& s, const char* key, std::size_t cap) {
  std::vector<SavedGame> games;
  for (const std::string& item : s.GetStringList(GroupJoin, key)) {
    SavedGame game;
    // Every item is read, but one is kept only while fewer than cap are kept, so unreadable items
    // do not use up the cap.
    if (games.size() < cap && ReadSavedGame(item, game)) games.push_back(game);
  }
  return games;
}

std::vector<std::string> SavedGameTexts(const std::vector<SavedGame>& games) {
  std::vector<std::string> texts;
  for (const SavedGame& g : games) texts.push_back(SavedGameText(g));
  return texts;
}

// Each seat's walking and bomb keys, as the client binds them for seats
// played together (seats 4 and 5 have none of their own by default).
void SeatsText(const Settings& s, Loaded& loaded) {
  // The problems are collected only because the binding calls need somewhere to put them.
  std::vector<SeatRequest> requests;
  std::vector<std::string> problems;  // the client reports them
  for (int seat = 0; seat < MaxSeats; ++seat)
    requests.push_back(ReadSeatRequest(s, seat, problems));
  // The pads are counted by the client: here every named one is taken as there.
  const std::vector<SeatBindings> bound = BindSeats(requests, MaxSeats, problems);
  // Each line gives the walking keys ("arrows" for the arrow keys, four names when an up key is
  // bound, nothing otherwise), then " / " and the bomb key, then the pad; a seat with only pad 1
  // reads "pad 1".
  for (int seat = 0; seat < MaxSeats; ++seat) {
    const SDLKey* k = bound[seat].Keys.Keys;
    // Kept apart from the text so the Players screen can let this key claim the seat.
    loaded.SeatBomb[seat] = k[ActionBomb];
    std::string text;
    if (k[ActionUp] == SDLK_UP && k[ActionDown] == SDLK_DOWN && k[ActionLeft] == SDLK_LEFT &&
        k[ActionRight] == SDLK_RIGHT)
      text = "arrows";
    else if (k[ActionUp] != SDLK_UNKNOWN)
      text = std::string(SDL_GetKeyName(k[ActionUp])) + " " + SDL_GetKeyName(k[ActionDown]) + " " +
             SDL_GetKeyName(k[ActionLeft]) + " " + SDL_GetKeyName(k[ActionRight]);
    if (k[ActionBomb] != SDLK_UNKNOWN) text += std::string(" / ") + SDL_GetKeyName(k[ActionBomb]);
    if (bound[seat].Pad != NoPad)
      text += (text.empty() ? "pad " : " / pad ") + std::to_string(bound[seat].Pad);
    // A seat with no keys and no pad still gets a line saying where to set one.
    if (text.empty()) text = "a pad (set in the settings file)";
    loaded.Prefs.SeatKeys[seat] = PrintableText(text, 30, ShownOn::Font);
  }
}

// [host] web_port, web_certificate and web_key: a port out of range, or one
// of the two files without the other, gives one line and the default.
void ReadWebPlan(const Settings& s, const std::string& path, WebPlan& web) {
  std::string problem;
  web.Port = s.GetInt(GroupHost, KeyWebPort, DefaultWebPort, &problem);
  // A malformed value is reported as GetInt describes it, and the range check below then catches
  // whatever it returned.
  if (!problem.empty()) Say(problem);
  if (web.Port < 1 || web.Port > 65535) {
    Say(path + ": [host] web_port: ports go from 1 to 65535; using " +
        std::to_string(DefaultWebPort));
    web.Port = DefaultWebPort;
  }
  web.Certificate = s.GetString(GroupHost, KeyWebCertificate, "");
  web.Key = s.GetString(GroupHost, KeyWebKey, "");
  // When exactly one of the two is set, both are dropped and the player is told.
  if (web.Certificate.empty() != web.Key.empty()) {
    Say(path + ": [host] web_certificate and web_key go together; the page goes over plain HTTP");
    web.Certificate.clear();
    web.Key.clear();
  }
}

}  // namespace

void LoadSettings(Loaded& loaded, const Places& places, bool createForNewPlayer) {
  const std::string path = SettingsPath();
  Settings& s = loaded.File;
  // Checked before loading, because a new player's file is created below only when nothing was
  // there.
  const bool existed = access(path.c_str(), F_OK) == 0;
  // An unreadable file leaves the defaults in force; any other failure leaves the file untouched
  // until the player saves settings.
  if (!s.Load(path))
    Say(s.Error() + (s.Unreadable() ? " (using the defaults; the file is left as it is)"
                                    : " (the file is left as it is until you save settings)"));
  std::string problem;
  // Prints and clears the last problem, so each key read with &problem reports at most once and no
  // problem carries over to the next key.
  auto report = [&] {
    if (!problem.empty()) Say(problem);
    problem.clear();
  };
  Preferences& p = loaded.Prefs;
  // The client sends at most MaxClientName bytes: cut where a character ends.
  p.Name = Utf8Cut(s.GetString(GroupPlayer, KeyName, ""), MaxClientName);
  p.Sound = s.GetBool(GroupPlayer, KeySound, DefaultSound, &problem);
  report();
  p.Music = s.GetBool(GroupPlayer, KeyMusic, DefaultMusic, &problem);
  report();
  p.Smoothing = s.GetBool(GroupPlayer, KeySmoothing, DefaultSmoothing, &problem);
  report();
  p.Fullscreen = s.GetBool(GroupClient, KeyFullscreen, DefaultFullscreen, &problem);
  report();
  p.Messages = s.GetBool(GroupClient, KeyMessages, DefaultMessages, &problem);
  report();
  p.Keys = KeysText(s);
  p.Seats = s.GetInt(GroupSeats, KeySeatCount, DefaultSeatCount, &problem);
  report();
  // A count outside 1 to MaxSeats falls back to the default without a message.
  if (p.Seats < 1 || p.Seats > MaxSeats) p.Seats = DefaultSeatCount;  // the client says so
  // Seat 0's name is the player name read above, so only the other seats get names here.
  for (int seat = 1; seat < MaxSeats; ++seat)
    p.SeatNames[seat] = Utf8Cut(SeatNameSetting(s, seat), MaxClientName);
  SeatsText(s, loaded);
  // Index 0, the empty name, is the standard look; installed themes follow in the order found.
  p.Themes = {""};
  for (const std::string& t : InstalledThemes(places.Data)) p.Themes.push_back(t);
  const std::string theme = s.GetString(GroupPlayer, KeyTheme, "");
  p.Theme = 0;
  for (std::size_t i = 0; i < p.Themes.size(); ++i)
    if (p.Themes[i] == theme) p.Theme = static_cast<int>(i);
  // The setting names a theme that was not found, so the index stays 0 and the player is told.
  if (!theme.empty() && p.Theme == 0)
    Say("theme \"" + PrintableText(theme, 40, ShownOn::Font) + "\" is not installed in " +
        places.Data + "/themes; using the standard look");
  loaded.Bots = s.GetInt(GroupHost, KeyBots, DefaultBots, &problem);
  report();
  if (loaded.Bots < 0 || loaded.Bots > MaxBots) {
    Say(path + ": [host] bots: choose 0 to 4; using " + std::to_string(DefaultBots));
    loaded.Bots = DefaultBots;
  }
  loaded.Internet = s.GetBool(GroupHost, KeyInternet, DefaultInternet, &problem);
  report();
  loaded.Web = s.GetBool(GroupHost, KeyWeb, DefaultWeb, &problem);
  report();
  ReadWebPlan(s, path, loaded.WebBridge);
  loaded.Port = s.GetInt(GroupHost, KeyPort, DefaultPort, &problem);
  report();
  if (loaded.Port < 1 || loaded.Port > 65535) {
    Say(path + ": [host] port: ports go from 1 to 65535; using " + std::to_string(DefaultPort));
    loaded.Port = DefaultPort;
  }
  // The client reports bad pad settings itself; the menu quietly takes the defaults.
  loaded.PadIndex = std::max(0, s.GetInt(GroupGamepad, KeyPadIndex, DefaultPadIndex));
  loaded.PadChoose = s.GetIntList(GroupGamepad, KeyPadBomb, DefaultPadBomb);
  // A dead zone below 0 or above MaxDeadZone is pulled to the nearer end.
  loaded.DeadZone =
      std::clamp(s.GetInt(GroupGamepad, KeyDeadZone, DefaultDeadZone), 0, MaxDeadZone);
  loaded.Favourites = ReadSavedGames(s, KeyFavourites, MaxFavourites);
  loaded.Recent = ReadSavedGames(s, KeyRecent, MaxRecent);
  // Only a run that found no file at all, and a file not marked damaged, gets one written with
  // messages turned on.
  if (createForNewPlayer && !existed && !s.Damaged()) {
    s.SetBool(GroupClient, KeyMessages, true);
    p.Messages = true;
    std::string error;
    if (!s.Save(&error)) Say(error);
  }
}

std::string AccountName() {
  const passwd* account = getpwuid(getuid());
  const char* login = std::getenv("USER");
  // Passes the account's full-name field and login name, falling back to the USER variable when
  // the account gives no login; SuggestName turns these into the name offered.
  return SuggestName(account && account->pw_gecos ? account->pw_gecos : "",
                     account && account->pw_name ? account->pw_name
                     : login                     ? login
                                                 : "");
}

void SaveGames(Loaded& loaded, const MenuState& state) {
  // Loaded's copies follow the menu even when the file cannot be written, so later saves start
  // from them.
  loaded.Favourites = state.Favourites;
  loaded.Recent = state.Recent;
  Settings& s = loaded.File;
  s.SetStringList(GroupJoin, KeyFavourites, SavedGameTexts(state.Favourites));
  s.SetStringList(GroupJoin, KeyRecent, SavedGameTexts(state.Recent));
  std::string error;
  // A damaged file is left alone here, and a failure to save an undamaged one is only printed.
  if (!s.Damaged() && !s.Save(&error)) Say(error);
}

void SaveSettings(Loaded& loaded, const MenuState& state, std::string& message) {
  Settings& s = loaded.File;
  const Preferences& p = state.Prefs;
  s.SetString(GroupPlayer, KeyName, p.Name);
  // An index outside the theme list saves the standard look as an empty name.
  s.SetString(GroupPlayer, KeyTheme,
              p.Theme >= 0 && p.Theme < static_cast<int>(p.Themes.size()) ? p.Themes[p.Theme] : "");
  s.SetBool(GroupPlayer, KeySound, p.Sound);
  s.SetBool(GroupPlayer, KeyMusic, p.Music);
  s.SetBool(GroupPlayer, KeySmoothing, p.Smoothing);
  s.SetBool(GroupClient, KeyFullscreen, p.Fullscreen);
  s.SetBool(GroupClient, KeyMessages, p.Messages);
  // Players at this computer: written once more than one has played here.
  if (p.Seats > 1 || s.Has(GroupSeats, KeySeatCount)) s.SetInt(GroupSeats, KeySeatCount, p.Seats);
  // Only seats in use are written, and a seat's name only when the file already has one or it
  // differs from the default, so untouched seats add nothing to the file.
  for (int seat = 1; seat < p.Seats && seat < MaxSeats; ++seat)
    if (s.Has(SeatGroup(seat).c_str(), KeyName) || p.SeatNames[seat] != DefaultSeatName(seat))
      s.SetString(SeatGroup(seat).c_str(), KeyName, p.SeatNames[seat]);
  std::string error;
  // This is the save that lets a damaged file give way; Kept() then names where the former file
  // was put aside.
  if (s.Save(&error, true)) {
    message = "settings saved";
    if (!s.Kept().empty()) {
      Say("the settings file as it was is kept as " + s.Kept());
      // The message keeps only the part after the last slash: a kept path "a/b/c" shows as "c".
      message += "; the old file is kept as " + s.Kept().substr(s.Kept().rfind('/') + 1);
    }
  } else {
    Say(error);
    // The window has room for the reason, not for the path.
    const std::string prefix = s.Path() + ": ";
    message = "settings not saved: " +
              (error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
  }
  // Stored whether or not the save worked, so the launcher carries on with what the player chose.
  loaded.Prefs = p;
}

}  // namespace bg::launcher
