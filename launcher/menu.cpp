/*
 * Step turns one input event into changes of MenuState (screen, selected row, text fields,
 * preferences, saved games) and at most one MenuAction for the caller to carry out. Enter goes
 * through Choose, which runs the selected row through ChooseOnScreen and then AskPlayersFirst and
 * AskNameFirst; these may turn a chosen game aside to the Players or Name screen, remember where
 * it came from, and re-run Choose there once confirmed. Rows builds the text of every row for the
 * current screen, and its count drives moving, scrolling and clicking. Saved games are keyed by a
 * canonical "HOST:PORT" Where beside a dotted address, and are written and read as one text line.
 */
#include "launcher/menu.h"

#include "launcher/command_line.h"
#include "launcher/resolve.h"
#include "protocol/protocol.h"
#include "protocol/text.h"
#include "protocol/udp.h"
#include "protocol/utf8.h"
#include "settings/settings.h"

#include <algorithm>
#include <utility>

namespace bg::launcher {
namespace {

// The order here is the order of cases in ChooseOnScreen's Main switch (0 to 5) and of the rows
// Back returns to (Network 0, Host 1, Join 2, Replays 3, Settings 4).
constexpr const char* MainRows[] = {
    "Play on this network", "Host a game", "Join by address", "Replays", "Settings", "Quit"};
// Rows copies exactly this many entries from MainRows, so it must equal that array's length.
constexpr int MainCount = 6;
constexpr const char* NetworkHint = "Enter joins a game, W watches it";
constexpr std::size_t MaxAddressText = 70;    // a host name and a port
// Longer text is shown as ".." plus its last 26 characters, 28 in all: a 30-character address
// shows from its fifth character on.
constexpr std::size_t ShownAddressText = 28;  // what fits the row; longer text shows its end
// Applied by KeepGame, RememberJoin and ReadSavedGame through PrintableText.
constexpr std::size_t MaxLabel = 22;          // a saved game's name, as kept
constexpr const char* JoinHint = "Enter joins, F keeps a favourite, Backspace forgets";
// Join rows: the saved games follow these.
enum JoinRow { RowAddress, RowJoin, JoinRows };

// Settings rows, in order.
enum PrefRow {
  // The values index the list that Rows builds for Settings, and Toggle and Field select by them,
  // so the enum and that list must stay in the same order.
  RowName,
  RowTheme,
  RowSound,
  RowMusic,
  RowSmoothing,
  RowFullscreen,
  RowMessages,
  RowKeys,
  RowPlayers,
  RowBack,
  PrefRows
};
// Host rows: the choices around Start.
enum HostRow { RowInternet, RowBots, RowPort, RowStart, RowWeb, HostRows };
// Internet rows.
enum InternetRow { RowPlay, RowStop };

const char* OnOff(bool on) { return on ? "on" : "off"; }

// A Theme index outside Themes, or an empty theme word, shows as "standard"; other names are cut
// to 20 characters.
std::string ThemeName(const Preferences& p) {
  if (p.Theme < 0 || p.Theme >= static_cast<int>(p.Themes.size()) || p.Themes[p.Theme].empty())
    return "standard";
  return PrintableText(p.Themes[p.Theme], 20, ShownOn::Font);
}

// Builds every row's text only to count it; Step, Forget and MoreBelow rely on this count.
int RowCount(const MenuState& state) { return static_cast<int>(Rows(state).size()); }

void Go(MenuState& state, Screen screen, int row = 0) {
  state.Screen = screen;
  state.Row = row;
}

// Sideways flips the flag this points at; rows that are not on/off switches give nullptr and are
// left alone.
bool* Toggle(Preferences& p, int row) {
  switch (row) {
    case RowSound: return &p.Sound;
    case RowMusic: return &p.Music;
    case RowSmoothing: return &p.Smoothing;
    case RowFullscreen: return &p.Fullscreen;
    case RowMessages: return &p.Messages;
    default: return nullptr;
  }
}

// The text field the selected row edits, with its length limit.
std::string* Field(MenuState& state, std::size_t& limit) {
  if (state.Screen == Screen::Settings && state.Row == RowName) {
    limit = MaxClientName;
    return &state.Prefs.Name;
  }
  if (state.Screen == Screen::Host && state.Row == RowPort) {
    // Five characters hold any port up to 65535; whether the text is a valid port is decided by
    // ParsePort when Start is chosen.
    limit = 5;
    return &state.PortText;
  }
  // Both the Address row and the Join row edit JoinText, so typing with Join selected still edits
  // the address.
  if (state.Screen == Screen::Join && state.Row < JoinRows) {
    limit = MaxAddressText;
    return &state.JoinText;
  }
  if (state.Screen == Screen::Name && state.Row == 0) {
    limit = MaxClientName;
    return &state.Prefs.Name;
  }
  // A seat's row on the Players screen: the first seat's name is the player's.
  if (state.Screen == Screen::Players && state.Row >= 1 && state.Row <= state.Prefs.Seats) {
    limit = MaxClientName;
    // Row 2 edits SeatNames[1] and so on; the first seat's name lives in Prefs.Name rather than
    // SeatNames[0].
    return state.Row == 1 ? &state.Prefs.Name : &state.Prefs.SeatNames[state.Row - 1];
  }
  return nullptr;
}

// step is -1 or 1; Enter on a row calls this with 1. The internet and browser switches flip
// whatever the step.
void Sideways(MenuState& state, int step) {
  if (state.Screen == Screen::Host && state.Row == RowBots) {
    state.Bots = std::max(0, std::min(MaxBots, state.Bots + step));
  } else if (state.Screen == Screen::Host && state.Row == RowInternet) {
    state.Internet = !state.Internet;
  } else if (state.Screen == Screen::Host && state.Row == RowWeb) {
    state.Web = !state.Web;
  } else if ((state.Screen == Screen::Players && state.Row == 0) ||
             (state.Screen == Screen::Settings && state.Row == RowPlayers)) {
    // The number of seats stays between 1 and SlotCount.
    state.Prefs.Seats = std::clamp(state.Prefs.Seats + step, 1, SlotCount);
    state.PrefsChanged = true;
  } else if (state.Screen == Screen::Settings) {
    Preferences& p = state.Prefs;
    if (state.Row == RowTheme && !p.Themes.empty()) {
      const int n = static_cast<int>(p.Themes.size());
      // The second modulo keeps the index non-negative: with 3 themes, Theme 0 and step -1 give
      // (-1 % 3 + 3) % 3 = 2.
      p.Theme = ((p.Theme + step) % n + n) % n;
      state.PrefsChanged = true;
    } else if (bool* flag = Toggle(p, state.Row)) {
      *flag = !*flag;
      state.PrefsChanged = true;
    }
  }
}

// Each screen returns to the row that leads to it; only Settings and a Players screen shown before
// a game report changed preferences, as SavePreferences.
MenuAction Back(MenuState& state) {
  MenuAction action;
  switch (state.Screen) {
    case Screen::Main: action.Act = Act::Quit; break;
    case Screen::Settings:
      if (state.PrefsChanged) action.Act = Act::SavePreferences;
      state.PrefsChanged = false;
      Go(state, Screen::Main, 4);
      break;
    case Screen::Replays: Go(state, Screen::Main, 3); break;
    case Screen::Network: Go(state, Screen::Main, 0); break;
    case Screen::Host: Go(state, Screen::Main, 1); break;
    case Screen::Join: Go(state, Screen::Main, 2); break;
    case Screen::Name:
      // Clearing the name means the next game asks again through AskNameFirst; the screen that
      // asked gets its selection back.
      state.Prefs.Name.clear();
      Go(state, state.NameFrom, state.NameRow);
      break;
    case Screen::Internet:
      // Leaving the internet screen tells the caller to drop the router mapping, and the selection
      // returns to Start.
      action.Act = Act::Unmap;
      Go(state, Screen::Host, RowStart);
      break;
    case Screen::Players:
      if (!state.PlayersBeforeGame) {
        Go(state, Screen::Settings, RowPlayers);
        break;
      }
      // No game; what changed is kept all the same.
      if (state.PrefsChanged) action.Act = Act::SavePreferences;
      state.PrefsChanged = false;
      Go(state, state.PlayersFrom, state.PlayersRow);
      break;
  }
  // Every way back clears the message line.
  state.Message.clear();
  return action;
}

// With more than one player at this computer, each game waits for the
// Players screen's Start, so everybody sees their seat first.
MenuAction AskPlayersFirst(MenuState& state, const MenuAction& action) {
  // A Check counts as a game, because an answered check turns into a Join through Checked.
  const bool game = action.Act == Act::Host || action.Act == Act::Join || action.Act == Act::Check;
  // PlayersConfirmed is set only by ChoosePlayers around its own call to Choose, so the game it
  // lets through is not turned aside again.
  if (!game || state.Prefs.Seats <= 1 || state.PlayersConfirmed) return action;
  // With Checking empty, an answer to an earlier check does nothing in Checked.
  state.Checking.clear();
  state.PlayersBeforeGame = true;
  state.PlayersFrom = state.Screen;
  state.PlayersRow = state.Row;
  state.Message = "each player presses their bomb key to take a seat";
  // Rows are the seat count, one row per seat, then Start, so Seats + 1 selects Start: with 2
  // seats that is row 3.
  Go(state, Screen::Players, state.Prefs.Seats + 1);
  return {};
}

// A player without a name is asked for one before the first game; the game
// chosen goes ahead once it is given.
MenuAction AskNameFirst(MenuState& state, const MenuAction& action) {
  const bool game = action.Act == Act::Host || action.Act == Act::Join || action.Act == Act::Check;
  // This runs after AskPlayersFirst, so a game already sent to the Players screen arrives here as
  // an empty action and is not asked about twice.
  if (!game || !state.AskName || !state.Prefs.Name.empty()) return action;
  state.Checking.clear();
  state.NameFrom = state.Screen;
  state.NameRow = state.Row;
  // The name row starts filled with the suggested name, which the player may keep or edit.
  state.Prefs.Name = state.SuggestedName;
  state.Message = "the name the others will see";
  Go(state, Screen::Name);
  return {};
}

// ChoosePlayers and ChooseName call Choose again on the screen they return to.
MenuAction Choose(MenuState& state);

MenuAction ChoosePlayers(MenuState& state) {
  Preferences& p = state.Prefs;
  // Enter on the count row adds a seat, clamped to SlotCount like the arrow keys.
  if (state.Row == 0) {
    Sideways(state, 1);
    return {};
  }
  if (state.Row <= p.Seats) {
    ++state.Row;  // Enter after a name goes to the next seat
    return {};
  }
  // The first seat without a name is selected, so typing goes straight into it.
  for (int s = 0; s < p.Seats; ++s)
    if ((s == 0 ? p.Name : p.SeatNames[s]).empty()) {
      state.Message = "every player needs a name";
      state.Row = s + 1;
      return {};
    }
  if (!state.PlayersBeforeGame) return Back(state);
  // Back on the screen and row of the game that was chosen, Choose runs it again; if preferences
  // changed on the way, SaveFirst asks the caller to store them before the game.
  state.PlayersBeforeGame = false;
  Go(state, state.PlayersFrom, state.PlayersRow);
  state.Message.clear();
  const bool changed = std::exchange(state.PrefsChanged, false);
  state.PlayersConfirmed = true;
  MenuAction next = Choose(state);
  state.PlayersConfirmed = false;
  next.SaveFirst = next.SaveFirst || changed;
  return next;
}

MenuAction ChooseName(MenuState& state) {
  if (state.Prefs.Name.empty()) {
    state.Message = "type a name first";
    return {};
  }
  Go(state, state.NameFrom, state.NameRow);
  state.Message.clear();
  MenuAction next = Choose(state);
  // Always set, since the name was just typed or accepted here and must be stored before the game
  // starts.
  next.SaveFirst = true;
  return next;
}

MenuAction ChooseOnScreen(MenuState& state) {
  MenuAction action;
  switch (state.Screen) {
    case Screen::Main:
      state.Message.clear();
      switch (state.Row) {
        case 0:
          Go(state, Screen::Network);
          state.Message = NetworkHint;
          break;
        case 1: Go(state, Screen::Host, RowStart); break;
        case 2:
          Go(state, Screen::Join);
          if (!state.Favourites.empty() || !state.Recent.empty()) state.Message = JoinHint;
          break;
        case 3:
          Go(state, Screen::Replays);
          action.Act = Act::ListReplays;
          break;
        case 4: Go(state, Screen::Settings); break;
        default: action.Act = Act::Quit; break;
      }
      break;
    case Screen::Network:
      if (state.Row < static_cast<int>(state.Games.size())) {
        const Game& g = state.Games[state.Row];
        // On an empty list, or a row past its end, Enter does nothing.
        action = {Act::Join, 0, g.Port, g.Address};
      }
      break;
    case Screen::Host: {
      // Enter starts the game from any row but the internet's and the
      // browsers', which it turns on or off; the bots row is set sideways.
      if (state.Row == RowInternet || state.Row == RowWeb) {
        Sideways(state, 1);
        break;
      }
      int port = 0;
      // A bad port moves the selection to the Port row and leaves ParsePort's reason in the
      // message.
      if (!ParsePort(state.PortText, port, &state.Message)) {
        state.Row = RowPort;
        break;
      }
      state.Message.clear();
      // Named in full: SaveFirst lies between the port and these choices.
      action = {Act::Host, state.Bots, port, "", false, state.Internet, state.Web};
      break;
    }
    case Screen::Internet:
      // Stop hosting leaves as Escape does, which also asks for the mapping to be dropped.
      if (state.Row == RowStop) return Back(state);
      action.Act = Act::Play;
      break;
    case Screen::Replays:
      if (state.Row < static_cast<int>(state.Replays.size()))
        action = {Act::Replay, 0, 0, state.Replays[state.Row].Path};
      break;
    case Screen::Join: {
      // A saved game's Where is copied into the address text, so it takes the same path as a typed
      // address.
      if (const SavedGame* saved = SavedOnRow(state)) state.JoinText = saved->Where;
      std::string address;
      int port = DefaultServerPort;
      if (!ParseHostAndPort(state.JoinText, address, port, &state.Message)) break;
      // First ask whether anybody answers there; a second Enter on an
      // address that did not joins all the same.
      if (state.Unanswered == state.JoinText) {
        state.Message.clear();
        state.Unanswered.clear();
        action = {Act::Join, 0, port, address};
        break;
      }
      // Checking keeps the text being asked about so that Checked can act on the answer when it
      // comes.
      state.Checking = state.JoinText;
      state.Message = "asking " + address + ":" + std::to_string(port) + "...";
      action = {Act::Check, 0, port, address};
      break;
    }
    case Screen::Settings:
      if (state.Row == RowBack) return Back(state);
      if (state.Row == RowPlayers) {
        // Opened from Settings, the Players screen's last row reads Back and returns to Settings.
        state.PlayersBeforeGame = false;
        Go(state, Screen::Players);
        break;
      }
      // Other rows toggle a switch or move the theme forward; Name and Keys change nothing here.
      Sideways(state, 1);
      break;
    case Screen::Name: return ChooseName(state);
    case Screen::Players: break;  // Choose
  }
  return action;
}

MenuAction Choose(MenuState& state) {
  // Its Start asks nothing more of the game it lets go ahead.
  if (state.Screen == Screen::Players) return ChoosePlayers(state);
  return AskNameFirst(state, AskPlayersFirst(state, ChooseOnScreen(state)));
}

// "HOST:PORT" for what was typed (the port filled in), or "" when it is no address.
std::string CanonicalWhere(const std::string& typed) {
  std::string host;
  int port = DefaultServerPort;
  // ParseHostAndPort fills in the default port when none is typed, so "host" and "host:<default
  // port>" share one key.
  if (!ParseHostAndPort(typed, host, port, nullptr)) return "";
  return host + ":" + std::to_string(port);
}

std::vector<SavedGame>::iterator FindSaved(std::vector<SavedGame>& list, const std::string& where) {
  return std::find_if(list.begin(), list.end(),
                      [&](const SavedGame& g) { return g.Where == where; });
}

// Any entry with the same Where is removed before the new one goes first, so the list holds no
// duplicate Where, newest first, at most cap long.
void PutFirst(std::vector<SavedGame>& list, const SavedGame& game, std::size_t cap) {
  auto same = FindSaved(list, game.Where);
  if (same != list.end()) list.erase(same);
  list.insert(list.begin(), game);
  if (list.size() > cap) list.resize(cap);
}

std::string FactsText(const GameFacts* f) {
  // No answer, or an answer with a negative player count, shows "--"; otherwise players out of
  // SlotCount and the ping, as in "3/<SlotCount> 42ms".
  if (!f || f->Players < 0) return "--";
  return std::to_string(f->Players) + "/" + std::to_string(SlotCount) + " " +
         std::to_string(f->PingMs) + "ms";
}

// F on a saved game: a recent game becomes a favourite and a favourite goes
// back among the recent ones; the selection follows it.
void ToggleFavourite(MenuState& state) {
  const int index = state.Row - JoinRows;
  const int favourites = static_cast<int>(state.Favourites.size());
  if (index < favourites) {
    const SavedGame game = state.Favourites[index];
    state.Favourites.erase(state.Favourites.begin() + index);
    PutFirst(state.Recent, game, MaxRecent);
    // The unmarked game went first in Recent, which follows the one fewer favourites: with 3
    // favourites, unmarking one selects row JoinRows + 2.
    state.Row = JoinRows + favourites - 1;
    state.Message = "no longer a favourite";
  } else {
    // The cap applies only when adding; unmarking always works.
    if (state.Favourites.size() >= MaxFavourites) {
      state.Message = "at most " + std::to_string(MaxFavourites) + " favourites: forget one first";
      return;
    }
    const SavedGame game = state.Recent[index - favourites];
    state.Recent.erase(state.Recent.begin() + (index - favourites));
    state.Favourites.insert(state.Favourites.begin(), game);
    state.Row = JoinRows;
    state.Message = "kept as a favourite";
  }
  state.SavedChanged = true;
}

void Forget(MenuState& state) {
  const int index = state.Row - JoinRows;
  const int favourites = static_cast<int>(state.Favourites.size());
  // Step calls this only when SavedOnRow finds a game, so the index is inside one of the lists.
  if (index < favourites) state.Favourites.erase(state.Favourites.begin() + index);
  else state.Recent.erase(state.Recent.begin() + (index - favourites));
  // The row count is taken after the erase, so forgetting the last row selects the one above it.
  state.Row = std::min(state.Row, RowCount(state) - 1);
  state.Message = "forgotten";
  state.SavedChanged = true;
}

// F on a game of the network list keeps it as a favourite.
void KeepGame(MenuState& state, const Game& g) {
  // Here Where is built from the dotted address, whereas RememberJoin on the Join screen keys the
  // entry by the typed text.
  const SavedGame game{g.Address + ":" + std::to_string(g.Port), g.Address, g.Port,
                       PrintableText(g.Name, MaxLabel, ShownOn::Font)};
  if (FindSaved(state.Favourites, game.Where) != state.Favourites.end()) {
    state.Message = "already a favourite";
    return;
  }
  if (state.Favourites.size() >= MaxFavourites) {
    state.Message = "at most " + std::to_string(MaxFavourites) + " favourites";
    return;
  }
  auto recent = FindSaved(state.Recent, game.Where);
  // Taken out of Recent so that no game sits in both lists.
  if (recent != state.Recent.end()) state.Recent.erase(recent);
  state.Favourites.insert(state.Favourites.begin(), game);
  state.Message = "kept as a favourite under Join by address";
  state.SavedChanged = true;
}

}  // namespace

// Returns the first word of the full name, else the login, else ""; a word is usable only when
// every byte is printable ASCII other than space.
std::string SuggestName(const std::string& fullName, const std::string& login) {
  auto usable = [](const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
      if (c <= 0x20 || c >= 0x7F) return false;
    return true;
  };
  // Only the part before the first comma counts; without a comma the whole text is kept.
  const std::string full = fullName.substr(0, fullName.find(','));
  const std::size_t start = full.find_first_not_of(' ');
  // Leading spaces are skipped; with no later space, the find gives npos and the substr takes the
  // rest of the text.
  std::string first =
      start == std::string::npos ? "" : full.substr(start, full.find(' ', start) - start);
  if (!usable(first)) first = login;
  if (!usable(first)) return "";
  // Cut to MaxClientName bytes, which are all single-byte characters here.
  return first.substr(0, MaxClientName);
}

const char* Title(Screen screen) {
  switch (screen) {
    case Screen::Main: return "BLASTGRID";
    case Screen::Network: return "Games on this network";
    case Screen::Host: return "Host a game";
    case Screen::Join: return "Join by address";
    case Screen::Replays: return "Replays";
    case Screen::Settings: return "Settings";
    case Screen::Name: return "Your name";
    case Screen::Internet: return "Open to the internet";
    case Screen::Players: return "Players at this computer";
  }
  return "";
}

const char* Title(const MenuState& state) {
  // The internet screen also serves a host who opened only the browser bridge, with internet
  // hosting off.
  if (state.Screen == Screen::Internet && !state.Internet) return "Players in browsers";
  return Title(state.Screen);
}

std::vector<std::string> Rows(const MenuState& state) {
  std::vector<std::string> rows;
  const Preferences& p = state.Prefs;
  switch (state.Screen) {
    case Screen::Main: rows.assign(MainRows, MainRows + MainCount); break;
    case Screen::Network:
      for (const Game& g : state.Games) {
        const GameFacts* f = FindFacts(state, g.Address, g.Port);
        // With an answer, the name is cut to 14 to leave room for players, ping and theme; without
        // one, to 22 beside the address and port.
        if (f && f->Players >= 0)
          rows.push_back(PrintableText(g.Name, 14, ShownOn::Font) + "  " + FactsText(f) + " " +
                         PrintableText(f->Theme, 8, ShownOn::Font));
        else
          rows.push_back(PrintableText(g.Name, 22, ShownOn::Font) + "  " + g.Address + ":" +
                         std::to_string(g.Port));
      }
      break;
    case Screen::Host:
      // Listed in HostRow order, so Start sits above the browser switch.
      rows = {std::string("Open to the internet: ") + OnOff(state.Internet),
              "Computer players: < " + std::to_string(state.Bots) + " >", "Port: " + state.PortText,
              "Start", std::string("Players in browsers: ") + OnOff(state.Web)};
      break;
    case Screen::Name: rows = {"Name: " + p.Name, "Play"}; break;
    case Screen::Join: {
      const std::string& text = state.JoinText;
      // Shows the end of long text, where the port and the latest typing are.
      rows = {"Address: " + (text.size() > ShownAddressText
                                 ? ".." + text.substr(text.size() - ShownAddressText + 2)
                                 : text),
              "Join"};
      // The saved games, each with what it said to the info query.
      auto add = [&](const SavedGame& g, const char* mark) {
        const std::string name = g.Label.empty() ? g.Where : g.Label;
        rows.push_back(mark + PrintableText(name, 40, ShownOn::Font) + "  " +
                       FactsText(FindFacts(state, g.Address, g.Port)));
      };
      for (const SavedGame& g : state.Favourites) add(g, "* ");
      for (const SavedGame& g : state.Recent) add(g, "");
      break;
    }
    case Screen::Internet: rows = {"Play", "Stop hosting"}; break;
    case Screen::Replays:
      for (const ReplayItem& r : state.Replays) rows.push_back(r.Line);
      break;
    case Screen::Settings:
      rows = {"Name: " + PrintableText(p.Name, MaxClientName, ShownOn::Font),
              "Theme: < " + ThemeName(p) + " >",
              std::string("Sound effects: ") + OnOff(p.Sound),
              std::string("Music: ") + OnOff(p.Music),
              std::string("Smoothing: ") + OnOff(p.Smoothing),
              std::string("Fullscreen: ") + OnOff(p.Fullscreen),
              std::string("Messages and chat: ") + OnOff(p.Messages),
              "Keys: " + p.Keys,
              "Players at this computer: " + std::to_string(p.Seats),
              "Back"};
      break;
    case Screen::Players:
      rows.push_back("Players: < " + std::to_string(p.Seats) + " >");
      // The SlotCount bound keeps SeatNames and SeatKeys indexes inside their arrays.
      for (int s = 0; s < p.Seats && s < SlotCount; ++s)
        rows.push_back(
            std::to_string(s + 1) + " " +
            PrintableText(s == 0 ? p.Name : p.SeatNames[s], MaxClientName, ShownOn::Font) + ": " +
            p.SeatKeys[s]);
      rows.emplace_back(state.PlayersBeforeGame ? "Start" : "Back");
      break;
  }
  return rows;
}

void ShowOpening(MenuState& state, std::vector<std::string> notes) {
  // Opens on Play, with the notes (such as WebNotes' link) shown beneath.
  Go(state, Screen::Internet, RowPlay);
  state.Notes = std::move(notes);
  state.Message.clear();
}

std::vector<std::string> WebNotes(const std::string& address, const WebPlan& web, bool pageBuilt) {
  // Without the built page the host carries on without browsers, and this single note says so.
  if (!pageBuilt) return {"the page for browsers is not built: hosting without it"};
  return {std::string("browsers join at ") + (web.Secure() ? "https://" : "http://") + address +
          ":" + std::to_string(web.Port) + "/"};
}

void LeaveOpening(MenuState& state) {
  Go(state, Screen::Host, RowStart);
  state.Notes.clear();
}

// Scrolls only once the selection passes the window: the first row shown is Row - (MaxRowsShown -
// 1), never below 0, so the selected row stays the bottom one shown.
int FirstRowShown(const MenuState& state) { return std::max(0, state.Row - (MaxRowsShown - 1)); }

bool MoreAbove(const MenuState& state) { return FirstRowShown(state) > 0; }

bool MoreBelow(const MenuState& state) {
  return FirstRowShown(state) + MaxRowsShown < RowCount(state);
}
void SetFacts(MenuState& state, std::vector<GameFacts> facts) { state.Facts = std::move(facts); }

// The pointer points into state.Facts and lasts only until SetFacts replaces the list.
const GameFacts* FindFacts(const MenuState& state, const std::string& address, int port) {
  for (const GameFacts& f : state.Facts)
    if (f.Address == address && f.Port == port) return &f;
  return nullptr;
}

// The answer to a Check: nothing happens when no check is pending, for instance after
// AskPlayersFirst or AskNameFirst cleared it.
MenuAction Checked(MenuState& state, const GameFacts* facts) {
  MenuAction action;
  if (state.Checking.empty()) return action;
  std::string address;
  int port = DefaultServerPort;
  const bool typed = ParseHostAndPort(state.Checking, address, port, nullptr);
  const std::string where = address + ":" + std::to_string(port);
  state.Checking.clear();
  if (!typed) return action;
  // A non-negative player count means the server answered, so the join goes ahead at once.
  if (facts && facts->Players >= 0) {
    state.Message.clear();
    state.Unanswered.clear();
    return {Act::Join, 0, port, address};
  }
  // Remembering the text makes the next Enter on the same address join without asking again.
  state.Unanswered = state.JoinText;
  state.Message = "no answer from " + where + ": Enter tries to join anyway";
  return action;
}

const SavedGame* SavedOnRow(const MenuState& state) {
  if (state.Screen != Screen::Join || state.Row < JoinRows) return nullptr;
  const std::size_t index = static_cast<std::size_t>(state.Row - JoinRows);
  if (index < state.Favourites.size()) return &state.Favourites[index];
  // Favourites come before Recent, as in Rows; here index is at least Favourites.size(), so the
  // unsigned subtraction cannot wrap.
  if (index - state.Favourites.size() < state.Recent.size())
    return &state.Recent[index - state.Favourites.size()];
  return nullptr;
}

void RememberJoin(MenuState& state, const std::string& address, int port) {
  // The label starts empty; it is the network game's name when joined from that list.
  SavedGame game{address + ":" + std::to_string(port), address, port, ""};
  if (state.Screen == Screen::Network && state.Row < static_cast<int>(state.Games.size()))
    game.Label = PrintableText(state.Games[state.Row].Name, MaxLabel, ShownOn::Font);
  if (state.Screen == Screen::Join) {
    // Keying by the typed text makes the entry match what a later Join of the same text would
    // record.
    const std::string typed = CanonicalWhere(state.JoinText);
    if (!typed.empty()) game.Where = typed;
  }
  auto favourite = FindSaved(state.Favourites, game.Where);
  // A favourite keeps its place and only takes the address and port just used, and a fresh label
  // when there is one.
  if (favourite != state.Favourites.end()) {
    favourite->Address = address;
    favourite->Port = port;
    if (!game.Label.empty()) favourite->Label = game.Label;
  } else {
    auto known = FindSaved(state.Recent, game.Where);
    // Rejoining a recent game by address keeps the label it already had.
    if (known != state.Recent.end() && game.Label.empty()) game.Label = known->Label;
    PutFirst(state.Recent, game, MaxRecent);
  }
  state.SavedChanged = true;
}

std::string SavedGameText(const SavedGame& game) {
  // Where, address and label are separated by single spaces; the label may itself hold spaces,
  // since ReadSavedGame takes everything after the second one.
  return game.Where + " " + game.Address + (game.Label.empty() ? "" : " " + game.Label);
}

// Fails, leaving out untouched, without a space, with a Where that is no address, or with an
// address that is not a dotted quad; the port comes from Where.
bool ReadSavedGame(const std::string& text, SavedGame& out) {
  const std::size_t first = text.find(' ');
  if (first == std::string::npos) return false;
  const std::size_t second = text.find(' ', first + 1);
  SavedGame game;
  game.Where = CanonicalWhere(text.substr(0, first));
  // With no second space the count is npos and substr takes the rest of the text.
  game.Address = text.substr(first + 1, second == std::string::npos ? second : second - first - 1);
  std::uint32_t dotted = 0;
  std::string host;
  game.Port = DefaultServerPort;
  if (game.Where.empty() || !udp::ParseDottedQuad(game.Address, dotted) ||
      !ParseHostAndPort(game.Where, host, game.Port, nullptr))
    return false;
  if (second != std::string::npos)
    game.Label = PrintableText(text.substr(second + 1), MaxLabel, ShownOn::Font);
  out = game;
  return true;
}

void SetGames(MenuState& state, std::vector<Game> games) {
  // A refresh keeps the selection on the same game where it now stands in the new list, else on
  // the first row.
  if (state.Screen == Screen::Network && state.Row < static_cast<int>(state.Games.size())) {
    const Game chosen = state.Games[state.Row];
    state.Row = 0;
    for (std::size_t i = 0; i < games.size(); ++i)
      if (games[i] == chosen) state.Row = static_cast<int>(i);
  }
  state.Games = std::move(games);
  if (state.Screen == Screen::Network && state.Row >= static_cast<int>(state.Games.size()))
    state.Row = 0;
}

MenuAction Step(MenuState& state, const MenuEvent& event) {
  const int count = RowCount(state);
  std::size_t limit = 0;
  // The field is found before the event changes the row or screen, so it is the one the selection
  // was on.
  std::string* field = Field(state, limit);
  switch (event.Input) {
    case Input::Up:
      // Moving wraps around: with 6 rows, Up from row 0 selects row 5.
      if (count > 0) state.Row = (state.Row + count - 1) % count;
      break;
    case Input::Down:
      if (count > 0) state.Row = (state.Row + 1) % count;
      break;
    case Input::Left: Sideways(state, -1); break;
    case Input::Right: Sideways(state, 1); break;
    case Input::Escape: return Back(state);
    case Input::Enter: return Choose(state);
    case Input::Backspace:
      // On the Join screen's saved rows, Field gives nullptr, so this Backspace only forgets the
      // game.
      if (SavedOnRow(state)) Forget(state);
      if (field && !field->empty()) {
        // A whole character: a name read from the file may hold several bytes.
        while (field->size() > 1 && (static_cast<unsigned char>(field->back()) & 0xC0) == 0x80)
          field->pop_back();
        field->pop_back();
        if (state.Screen == Screen::Settings || state.Screen == Screen::Players)
          state.PrefsChanged = true;
      }
      break;
    case Input::Text:
      // W on a game of the network: watch it as a spectator.
      if (state.Screen == Screen::Network && (event.Text == 'w' || event.Text == 'W') &&
          state.Row < static_cast<int>(state.Games.size())) {
        const Game& g = state.Games[state.Row];
        // Spectators connect to the game's port plus SpectatorPortOffset.
        return {Act::Watch, 0, g.Port + SpectatorPortOffset, g.Address};
      }
      if ((event.Text == 'f' || event.Text == 'F') && state.Screen == Screen::Network &&
          state.Row < static_cast<int>(state.Games.size())) {
        KeepGame(state, state.Games[state.Row]);
        break;
      }
      if ((event.Text == 'f' || event.Text == 'F') && SavedOnRow(state)) {
        ToggleFavourite(state);
        break;
      }
      // Only printable ASCII is typed, and only up to the field's byte limit.
      if (field && field->size() < limit && event.Text >= 0x20 && event.Text < 0x7F) {
        field->push_back(event.Text);
        if (state.Screen == Screen::Settings || state.Screen == Screen::Players)
          state.PrefsChanged = true;
      }
      break;
    case Input::Claim:
      // Seat is 0-based, so seat 0 selects row 1, its name row.
      if (state.Screen != Screen::Players || event.Seat < 0 || event.Seat >= SlotCount) break;
      // Claiming a seat past the current count grows the count to include it.
      if (state.Prefs.Seats <= event.Seat) {
        state.Prefs.Seats = event.Seat + 1;
        state.PrefsChanged = true;
      }
      state.Row = event.Seat + 1;
      state.Message = "seat " + std::to_string(event.Seat + 1) + " taken: type a name";
      break;
    case Input::Click: {
      if (event.Y < RowTop) break;
      // The row under the pointer is found from its height below RowTop and shifted by the scroll
      // in FirstRowShown.
      const int place = (event.Y - RowTop) / RowHeight;
      const int row = FirstRowShown(state) + place;
      if (place >= MaxRowsShown || row >= count) break;
      state.Row = row;
      return Choose(state);
    }
  }
  return {};
}

bool PadToInput(const PadEvent& event, const std::vector<int>& chooseButtons, int deadZone,
                PadState& state, Input& out) {
  switch (event.Kind) {
    case PadKind::Button:
      // A button listed in chooseButtons is Enter; every other button is Escape.
      out =
          std::find(chooseButtons.begin(), chooseButtons.end(), event.Number) != chooseButtons.end()
              ? Input::Enter
              : Input::Escape;
      return true;
    case PadKind::Hat:
      // One direction at a time: diagonals are ignored.
      switch (event.Value) {
        // Values 1, 2, 4 and 8 are single directions; combinations such as 3 give no input.
        case 1: out = Input::Up; return true;
        case 2: out = Input::Right; return true;
        case 4: out = Input::Down; return true;
        case 8: out = Input::Left; return true;
        default: return false;
      }
    case PadKind::Axis: {
      // Only axes 0 (left and right) and 1 (up and down) steer the menu.
      if (event.Number < 0 || event.Number > 1) return false;
      const int direction = event.Value > deadZone ? 1 : event.Value < -deadZone ? -1 : 0;
      int& held = state.Direction[event.Number];
      // A move is reported only when the stick crosses into a new direction, so holding it gives
      // one step and it must come back inside deadZone before the same direction counts again.
      const bool moved = direction != 0 && direction != held;
      held = direction;
      if (!moved) return false;
      if (event.Number == 0) out = direction < 0 ? Input::Left : Input::Right;
      else out = direction < 0 ? Input::Up : Input::Down;
      return true;
    }
  }
  return false;
}

}  // namespace bg::launcher
