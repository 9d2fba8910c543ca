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

// What a server told of its game in answer to the info query.
struct GameFacts {
  std::string Address;  // dotted
  int Port = 0;
  int Players = -1;  // -1: no answer (yet)
  int PingMs = -1;
  std::string Theme;  // anyone's text: shown through PrintableText
  std::string Names;  // the players' names, comma-separated; anyone's text
  int Minutes = 0, Seconds = 0;
};

// A game kept under "Join by address" (a favourite, or one joined lately).
struct SavedGame {
  std::string Where;    // "HOST" or "HOST:PORT", as typed: joining looks the host up again
  std::string Address;  // the dotted address it had when last joined: what the info query asks
  int Port = 0;
  std::string Label;  // its name on the network, or "" for a typed address
  bool operator==(const SavedGame&) const = default;
};
inline constexpr std::size_t MaxFavourites = 8, MaxRecent = 5;

// What the settings screen shows and edits.
struct Preferences {
  std::string Name;
  std::vector<std::string> Themes;  // installed theme folders; "" is the default look
  int Theme = 0;                    // index into themes
  bool Sound = true, Music = false, Smoothing = true, Fullscreen = false, Messages = false;
  std::string Keys;  // the bindings, for show
  // Players at this computer: how many, and each seat's name and keys (for
  // show). The first seat's name is Name above; SeatNames[0] is unused.
  int Seats = 1;
  std::string SeatNames[SlotCount];
  std::string SeatKeys[SlotCount];
};

// A recorded match, as the Replays screen lists it.
struct ReplayItem {
  std::string Line;  // date, players, winner, length
  std::string Path;
  bool operator==(const ReplayItem&) const = default;
};

// Internet: the router's answer to "open to the internet", before the
// hosted match starts. Name: asked once, before the first game of a player
// who has no name yet.
// Players: how many play at this computer, their names and keys; from the
// Settings screen, and before every game while more than one is chosen.
enum class Screen { Main, Network, Host, Join, Replays, Settings, Internet, Name, Players };

struct MenuState {
  launcher::Screen Screen = launcher::Screen::Main;
  int Row = 0;
  std::vector<Game> Games;
  std::vector<ReplayItem> Replays;  // newest first
  std::string LanNote;              // e.g. that LAN search needs the Avahi daemon
  int Bots = 2;
  std::string PortText = std::to_string(DefaultServerPort);
  bool Internet = false;           // open the port on the home router when hosting
  bool Web = false;                // let players in browsers join the hosted game
  std::vector<std::string> Notes;  // the Internet screen's lines: what to share, or what to do
  std::string JoinText;
  // The typed address the launcher is asking (Act::Check) until its answer
  // or silence comes back through Checked; empty when none.
  std::string Checking;
  // A typed address that did not answer: Enter on it again joins anyway
  // (a server without -info never answers).
  std::string Unanswered;
  std::vector<GameFacts> Facts;  // what games on the list and typed addresses said
  // Under "Join by address", newest first; SavedChanged: to be written to
  // the settings file.
  std::vector<SavedGame> Favourites, Recent;
  bool SavedChanged = false;
  // Whether a game waits for the Name screen while the name is empty (the
  // shell sets it for a player who has none), and what that screen offers:
  // the account's name, see SuggestName.
  bool AskName = false;
  std::string SuggestedName;
  launcher::Screen NameFrom = launcher::Screen::Main;  // where Enter was pressed
  int NameRow = 0;
  // The Players screen shown before a game: where Enter was pressed, and
  // whether its Start has let the game go ahead.
  bool PlayersBeforeGame = false;
  launcher::Screen PlayersFrom = launcher::Screen::Main;
  int PlayersRow = 0;
  bool PlayersConfirmed = false;
  Preferences Prefs;
  bool PrefsChanged = false;
  std::string Message;  // one line at the foot: the last error or news
};

// Claim: a seat's bomb key, pressed on the Players screen, takes that seat.
enum class Input { Up, Down, Left, Right, Enter, Escape, Backspace, Text, Click, Claim };

struct MenuEvent {
  launcher::Input Input = launcher::Input::Enter;
  char Text = 0;     // Text: one printable character
  int X = 0, Y = 0;  // Click: frame coordinates (240 x 228)
  int Seat = 0;      // Claim: 0 .. SlotCount - 1
};

// Host with internet asks the router first; Play then starts the match and
// Unmap gives the port back without playing. Watch: spectate the game at
// Address, Port (its spectators' port). ListReplays: fill Replays. Replay:
// show the recording whose path is Address. Check: ask the typed address
// what it is (Checked gives the answer).
enum class Act {
  None,
  Quit,
  Host,
  Join,
  SavePreferences,
  Play,
  Unmap,
  Watch,
  ListReplays,
  Replay,
  Check
};

struct MenuAction {
  launcher::Act Act = launcher::Act::None;
  int Bots = 0;
  int Port = 0;
  std::string Address;
  bool SaveFirst = false;  // the preferences changed (a name was given): save them too
  bool Internet = false;
  bool Web = false;
  bool operator==(const MenuAction&) const = default;
};

// Rows of a screen as drawn, top to bottom, from RowTop, RowHeight apart.
inline constexpr int FrameWidth = 240, FrameHeight = 228;
inline constexpr int RowTop = 44, RowHeight = 14;
inline constexpr int MaxRowsShown = 11;
std::vector<std::string> Rows(const MenuState& state);
// The first row drawn: long lists scroll so that the chosen row is shown.
int FirstRowShown(const MenuState& state);
// Whether rows lie above or below those shown (the "more" marks).
bool MoreAbove(const MenuState& state);
bool MoreBelow(const MenuState& state);
const char* Title(Screen screen);
// The title drawn: the opening screen of a game only for browsers is named so.
const char* Title(const MenuState& state);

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
// The bridge that lets browsers into the hosted game: its TCP port (none:
// not started), and the host's certificate and key when the page goes over
// HTTPS.
struct WebPlan {
  int Port = -1;
  std::string Certificate, Key;
  bool Secure() const { return !Certificate.empty(); }
};

// What the host is told of players in browsers before the game: the link
// to share (address: this computer's on the LAN), or that the page is not
// built and the game goes on without it.
std::vector<std::string> WebNotes(const std::string& address, const WebPlan& web, bool pageBuilt);

// A new list of games; the selection stays on the same game where it can.
void SetGames(MenuState& state, std::vector<Game> games);
// What the info query learnt of the games (and of a typed address).
void SetFacts(MenuState& state, std::vector<GameFacts> facts);
const GameFacts* FindFacts(const MenuState& state, const std::string& address, int port);

// How long a typed address is given to answer before the menu says so.
inline constexpr int CheckMs = 1500;
// The answer (facts non-null) or the silence of the address being checked:
// an answer joins, silence is said at the foot of the screen and what was
// typed stays.
MenuAction Checked(MenuState& state, const GameFacts* facts);

// The favourite or recent game on the chosen row of "Join by address", or
// null; favourites come first, under the Address and Join rows.
const SavedGame* SavedOnRow(const MenuState& state);
// A game is being joined at address:port (dotted): it goes to the top of
// the recent games (a favourite stays where it is, with the address
// brought up to date), named as the screen it was chosen on knows it.
void RememberJoin(MenuState& state, const std::string& address, int port);

// A saved game as one settings item and back ("WHERE ADDRESS NAME"); an
// item that does not read as one is refused.
std::string SavedGameText(const SavedGame& game);
bool ReadSavedGame(const std::string& text, SavedGame& out);

// The name offered to a player who has none: the first word of the
// account's full name (the GECOS field up to its first comma), else the
// login, cut to the length a client sends; only printable ASCII, so a
// word with other characters gives way to the login.
std::string SuggestName(const std::string& fullName, const std::string& login);

}  // namespace bg::launcher
