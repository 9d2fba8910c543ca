#include "launcher/menu.h"

#include "launcher/command_line.h"
#include "launcher/resolve.h"
#include "protocol/protocol.h"
#include "protocol/text.h"
#include "protocol/utf8.h"
#include "settings/settings.h"

#include <algorithm>

namespace bg::launcher {
namespace {

constexpr const char* MainRows[] = {
    "Play on this network", "Host a game", "Join by address", "Replays", "Settings", "Quit"};
constexpr int MainCount = 6;
constexpr const char* NetworkHint = "Enter joins a game, W watches it";
constexpr std::size_t MaxAddressText = 70;    // a host name and a port
constexpr std::size_t ShownAddressText = 28;  // what fits the row; longer text shows its end

// Settings rows, in order.
enum PrefRow {
  RowName,
  RowTheme,
  RowSound,
  RowMusic,
  RowSmoothing,
  RowFullscreen,
  RowMessages,
  RowKeys,
  RowBack,
  PrefRows
};
// Host rows: the choices above Start.
enum HostRow { RowInternet, RowBots, RowPort, RowStart, HostRows };
// Internet rows.
enum InternetRow { RowPlay, RowStop };

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::string ThemeName(const Preferences& p) {
  if (p.Theme < 0 || p.Theme >= static_cast<int>(p.Themes.size()) || p.Themes[p.Theme].empty())
    return "standard";
  return PrintableText(p.Themes[p.Theme], 20, ShownOn::Font);
}

int RowCount(const MenuState& state) { return static_cast<int>(Rows(state).size()); }

void Go(MenuState& state, Screen screen, int row = 0) {
  state.Screen = screen;
  state.Row = row;
}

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
    limit = 5;
    return &state.PortText;
  }
  if (state.Screen == Screen::Join) {
    limit = MaxAddressText;
    return &state.JoinText;
  }
  if (state.Screen == Screen::Name && state.Row == 0) {
    limit = MaxClientName;
    return &state.Prefs.Name;
  }
  return nullptr;
}

void Sideways(MenuState& state, int step) {
  if (state.Screen == Screen::Host && state.Row == RowBots) {
    state.Bots = std::max(0, std::min(MaxBots, state.Bots + step));
  } else if (state.Screen == Screen::Host && state.Row == RowInternet) {
    state.Internet = !state.Internet;
  } else if (state.Screen == Screen::Settings) {
    Preferences& p = state.Prefs;
    if (state.Row == RowTheme && !p.Themes.empty()) {
      const int n = static_cast<int>(p.Themes.size());
      p.Theme = ((p.Theme + step) % n + n) % n;
      state.PrefsChanged = true;
    } else if (bool* flag = Toggle(p, state.Row)) {
      *flag = !*flag;
      state.PrefsChanged = true;
    }
  }
}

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
      state.Prefs.Name.clear();
      Go(state, state.NameFrom, state.NameRow);
      break;
    case Screen::Internet:
      action.Act = Act::Unmap;
      Go(state, Screen::Host, RowStart);
      break;
  }
  state.Message.clear();
  return action;
}

// A player without a name is asked for one before the first game; the game
// chosen goes ahead once it is given.
MenuAction AskNameFirst(MenuState& state, const MenuAction& action) {
  const bool game = action.Act == Act::Host || action.Act == Act::Join || action.Act == Act::Check;
  if (!game || !state.AskName || !state.Prefs.Name.empty()) return action;
  state.Checking.clear();
  state.NameFrom = state.Screen;
  state.NameRow = state.Row;
  state.Prefs.Name = state.SuggestedName;
  state.Message = "the name the others will see";
  Go(state, Screen::Name);
  return {};
}

MenuAction Choose(MenuState& state);

MenuAction ChooseName(MenuState& state) {
  if (state.Prefs.Name.empty()) {
    state.Message = "type a name first";
    return {};
  }
  Go(state, state.NameFrom, state.NameRow);
  state.Message.clear();
  MenuAction next = Choose(state);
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
        case 2: Go(state, Screen::Join); break;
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
        action = {Act::Join, 0, g.Port, g.Address};
      }
      break;
    case Screen::Host: {
      // Enter starts the game from any row but the internet's, which it
      // turns on or off; the bots row is set sideways.
      if (state.Row == RowInternet) {
        Sideways(state, 1);
        break;
      }
      int port = 0;
      if (!ParsePort(state.PortText, port, &state.Message)) {
        state.Row = RowPort;
        break;
      }
      state.Message.clear();
      action = {Act::Host, state.Bots, port, "", state.Internet};
      break;
    }
    case Screen::Internet:
      if (state.Row == RowStop) return Back(state);
      action.Act = Act::Play;
      break;
    case Screen::Replays:
      if (state.Row < static_cast<int>(state.Replays.size()))
        action = {Act::Replay, 0, 0, state.Replays[state.Row].Path};
      break;
    case Screen::Join: {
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
      state.Checking = state.JoinText;
      state.Message = "asking " + address + ":" + std::to_string(port) + "...";
      action = {Act::Check, 0, port, address};
      break;
    }
    case Screen::Settings:
      if (state.Row == RowBack) return Back(state);
      Sideways(state, 1);
      break;
    case Screen::Name: return ChooseName(state);
  }
  return action;
}

MenuAction Choose(MenuState& state) { return AskNameFirst(state, ChooseOnScreen(state)); }

}  // namespace

std::string SuggestName(const std::string& fullName, const std::string& login) {
  auto usable = [](const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
      if (c <= 0x20 || c >= 0x7F) return false;
    return true;
  };
  const std::string full = fullName.substr(0, fullName.find(','));
  const std::size_t start = full.find_first_not_of(' ');
  std::string first =
      start == std::string::npos ? "" : full.substr(start, full.find(' ', start) - start);
  if (!usable(first)) first = login;
  if (!usable(first)) return "";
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
  }
  return "";
}

std::vector<std::string> Rows(const MenuState& state) {
  std::vector<std::string> rows;
  const Preferences& p = state.Prefs;
  switch (state.Screen) {
    case Screen::Main: rows.assign(MainRows, MainRows + MainCount); break;
    case Screen::Network:
      for (const Game& g : state.Games) {
        const GameFacts* f = FindFacts(state, g.Address, g.Port);
        if (f && f->Players >= 0)
          rows.push_back(PrintableText(g.Name, 14, ShownOn::Font) + "  " +
                         std::to_string(f->Players) + "/" + std::to_string(SlotCount) + " " +
                         std::to_string(f->PingMs) + "ms " +
                         PrintableText(f->Theme, 8, ShownOn::Font));
        else
          rows.push_back(PrintableText(g.Name, 22, ShownOn::Font) + "  " + g.Address + ":" +
                         std::to_string(g.Port));
      }
      break;
    case Screen::Host:
      rows = {std::string("Open to the internet: ") + OnOff(state.Internet),
              "Computer players: < " + std::to_string(state.Bots) + " >", "Port: " + state.PortText,
              "Start"};
      break;
    case Screen::Name: rows = {"Name: " + p.Name, "Play"}; break;
    case Screen::Join: {
      const std::string& text = state.JoinText;
      rows = {"Address: " + (text.size() > ShownAddressText
                                 ? ".." + text.substr(text.size() - ShownAddressText + 2)
                                 : text),
              "Join"};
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
              "Back"};
      break;
  }
  return rows;
}

void ShowOpening(MenuState& state, std::vector<std::string> notes) {
  Go(state, Screen::Internet, RowPlay);
  state.Notes = std::move(notes);
  state.Message.clear();
}

void LeaveOpening(MenuState& state) {
  Go(state, Screen::Host, RowStart);
  state.Notes.clear();
}

int FirstRowShown(const MenuState& state) { return std::max(0, state.Row - (MaxRowsShown - 1)); }

bool MoreAbove(const MenuState& state) { return FirstRowShown(state) > 0; }

bool MoreBelow(const MenuState& state) {
  return FirstRowShown(state) + MaxRowsShown < RowCount(state);
}
void SetFacts(MenuState& state, std::vector<GameFacts> facts) { state.Facts = std::move(facts); }

const GameFacts* FindFacts(const MenuState& state, const std::string& address, int port) {
  for (const GameFacts& f : state.Facts)
    if (f.Address == address && f.Port == port) return &f;
  return nullptr;
}

MenuAction Checked(MenuState& state, const GameFacts* facts) {
  MenuAction action;
  if (state.Checking.empty()) return action;
  std::string address;
  int port = DefaultServerPort;
  const bool typed = ParseHostAndPort(state.Checking, address, port, nullptr);
  const std::string where = address + ":" + std::to_string(port);
  state.Checking.clear();
  if (!typed) return action;
  if (facts && facts->Players >= 0) {
    state.Message.clear();
    state.Unanswered.clear();
    return {Act::Join, 0, port, address};
  }
  state.Unanswered = state.JoinText;
  state.Message = "no answer from " + where + ": Enter tries to join anyway";
  return action;
}

void SetGames(MenuState& state, std::vector<Game> games) {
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
  std::string* field = Field(state, limit);
  switch (event.Input) {
    case Input::Up:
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
      if (field && !field->empty()) {
        // A whole character: a name read from the file may hold several bytes.
        while (field->size() > 1 && (static_cast<unsigned char>(field->back()) & 0xC0) == 0x80)
          field->pop_back();
        field->pop_back();
        if (state.Screen == Screen::Settings) state.PrefsChanged = true;
      }
      break;
    case Input::Text:
      // W on a game of the network: watch it as a spectator.
      if (state.Screen == Screen::Network && (event.Text == 'w' || event.Text == 'W') &&
          state.Row < static_cast<int>(state.Games.size())) {
        const Game& g = state.Games[state.Row];
        return {Act::Watch, 0, g.Port + SpectatorPortOffset, g.Address};
      }
      if (field && field->size() < limit && event.Text >= 0x20 && event.Text < 0x7F) {
        field->push_back(event.Text);
        if (state.Screen == Screen::Settings) state.PrefsChanged = true;
      }
      break;
    case Input::Click: {
      if (event.Y < RowTop) break;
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
      out =
          std::find(chooseButtons.begin(), chooseButtons.end(), event.Number) != chooseButtons.end()
              ? Input::Enter
              : Input::Escape;
      return true;
    case PadKind::Hat:
      // One direction at a time: diagonals are ignored.
      switch (event.Value) {
        case 1: out = Input::Up; return true;
        case 2: out = Input::Right; return true;
        case 4: out = Input::Down; return true;
        case 8: out = Input::Left; return true;
        default: return false;
      }
    case PadKind::Axis: {
      if (event.Number < 0 || event.Number > 1) return false;
      const int direction = event.Value > deadZone ? 1 : event.Value < -deadZone ? -1 : 0;
      int& held = state.Direction[event.Number];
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
