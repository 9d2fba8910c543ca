// The launcher's menu as a core: a state and an event in, the new state and
// one action out. The window, Avahi and the processes are shells around it,
// so tests walk every screen without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace bg::launcher {

// A game announced on the LAN.
struct Game {
  std::string Name;     // hostile text: shown through PrintableText
  std::string Address;  // dotted
  int Port = 0;
  bool operator==(const Game&) const = default;
};

// What the settings screen shows and edits.
struct Preferences {
  std::string Name;
  std::vector<std::string> Themes;  // installed theme folders; "" is the default look
  int Theme = 0;                    // index into themes
  bool Sound = true, Music = false, Smoothing = true, Fullscreen = false, Messages = false;
  std::string Keys;  // the bindings, for show
};

// A recorded match, as the Replays screen lists it.
struct ReplayItem {
  std::string Line;  // date, players, winner, length
  std::string Path;
  bool operator==(const ReplayItem&) const = default;
};

// Internet: the router's answer to "open to the internet", before the
// hosted match starts.
enum class Screen { Main, Network, Host, Join, Replays, Settings, Internet };

struct MenuState {
  launcher::Screen Screen = launcher::Screen::Main;
  int Row = 0;
  std::vector<Game> Games;
  std::vector<ReplayItem> Replays;  // newest first
  std::string LanNote;              // e.g. that LAN search needs the Avahi daemon
  int Bots = 2;
  std::string PortText = std::to_string(DefaultServerPort);
  bool Internet = false;           // open the port on the home router when hosting
  std::vector<std::string> Notes;  // the Internet screen's lines: what to share, or what to do
  std::string JoinText;
  Preferences Prefs;
  bool PrefsChanged = false;
  std::string Message;  // one line at the foot: the last error or news
};

enum class Input { Up, Down, Left, Right, Enter, Escape, Backspace, Text, Click };

struct MenuEvent {
  launcher::Input Input = launcher::Input::Enter;
  char Text = 0;     // Text: one printable character
  int X = 0, Y = 0;  // Click: frame coordinates (240 x 228)
};

// Host with internet asks the router first; Play then starts the match and
// Unmap gives the port back without playing. Watch: spectate the game at
// Address, Port (its spectators' port). ListReplays: fill Replays. Replay:
// show the recording whose path is Address.
enum class Act { None, Quit, Host, Join, SavePreferences, Play, Unmap, Watch, ListReplays, Replay };

struct MenuAction {
  launcher::Act Act = launcher::Act::None;
  int Bots = 0;
  int Port = 0;
  std::string Address;
  bool Internet = false;
  bool operator==(const MenuAction&) const = default;
};

// Rows of a screen as drawn, top to bottom, from RowTop, RowHeight apart.
inline constexpr int FrameWidth = 240, FrameHeight = 228;
inline constexpr int RowTop = 44, RowHeight = 14;
inline constexpr int MaxRowsShown = 11;
std::vector<std::string> Rows(const MenuState& state);
// The first row drawn: long lists scroll so that the chosen row is shown.
int FirstRowShown(const MenuState& state);
const char* Title(Screen screen);

MenuAction Step(MenuState& state, const MenuEvent& event);

// A gamepad, for the couch: the hat and the left stick move, the bomb
// buttons choose, any other button goes back.
enum class PadKind { Hat, Axis, Button };
struct PadEvent {
  PadKind Kind = PadKind::Button;
  int Number = 0;  // axis or button number
  int Value = 0;   // hat: SDL's bits (up 1, right 2, down 4, left 8); axis: -32768..32767
};
struct PadState {
  int Direction[2] = {0, 0};  // of axes 0 (across) and 1 (up and down): -1, 0 or 1
};
// A stick pushed past the dead zone moves once per push.
bool PadToInput(const PadEvent& event, const std::vector<int>& chooseButtons, int deadZone,
                PadState& state, Input& out);

// The router's answer to "open to the internet": its screen, with these
// lines; and back to Host a game once the match is over.
void ShowOpening(MenuState& state, std::vector<std::string> notes);
void LeaveOpening(MenuState& state);

// A new list of games; the selection stays on the same game where it can.
void SetGames(MenuState& state, std::vector<Game> games);

}  // namespace bg::launcher
