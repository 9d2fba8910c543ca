#include "launcher/menu.h"

#include "launcher/command_line.h"
#include "protocol/protocol.h"
#include "settings/settings.h"

#include <algorithm>

namespace bg::launcher {
namespace {

constexpr const char* kMainRows[] = {"Play on this network", "Host a game", "Join by address",
                                     "Settings", "Quit"};
constexpr int kMainCount = 5;
constexpr std::size_t kMaxAddressText = 21;  // 255.255.255.255:65535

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
// Host rows.
enum HostRow { RowBots, RowPort, RowStart, HostRows };

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::string ThemeName(const Preferences& p) {
  if (p.theme < 0 || p.theme >= static_cast<int>(p.themes.size()) || p.themes[p.theme].empty())
    return "standard";
  return ShownText(p.themes[p.theme], 20);
}

int RowCount(const MenuState& state) { return static_cast<int>(Rows(state).size()); }

void Go(MenuState& state, Screen screen, int row = 0) {
  state.screen = screen;
  state.row = row;
}

bool* Toggle(Preferences& p, int row) {
  switch (row) {
    case RowSound: return &p.sound;
    case RowMusic: return &p.music;
    case RowSmoothing: return &p.smoothing;
    case RowFullscreen: return &p.fullscreen;
    case RowMessages: return &p.messages;
    default: return nullptr;
  }
}

// The text field the selected row edits, with its length limit.
std::string* Field(MenuState& state, std::size_t& limit) {
  if (state.screen == Screen::Settings && state.row == RowName) {
    limit = MaxClientName;
    return &state.prefs.name;
  }
  if (state.screen == Screen::Host && state.row == RowPort) {
    limit = 5;
    return &state.portText;
  }
  if (state.screen == Screen::Join) {
    limit = kMaxAddressText;
    return &state.joinText;
  }
  return nullptr;
}

void Sideways(MenuState& state, int step) {
  if (state.screen == Screen::Host && state.row == RowBots) {
    state.bots = std::max(0, std::min(kMaxBots, state.bots + step));
  } else if (state.screen == Screen::Settings) {
    Preferences& p = state.prefs;
    if (state.row == RowTheme && !p.themes.empty()) {
      const int n = static_cast<int>(p.themes.size());
      p.theme = ((p.theme + step) % n + n) % n;
      state.prefsChanged = true;
    } else if (bool* flag = Toggle(p, state.row)) {
      *flag = !*flag;
      state.prefsChanged = true;
    }
  }
}

MenuAction Back(MenuState& state) {
  MenuAction action;
  switch (state.screen) {
    case Screen::Main: action.act = Act::Quit; break;
    case Screen::Settings:
      if (state.prefsChanged) action.act = Act::SavePreferences;
      state.prefsChanged = false;
      Go(state, Screen::Main, 3);
      break;
    case Screen::Network: Go(state, Screen::Main, 0); break;
    case Screen::Host: Go(state, Screen::Main, 1); break;
    case Screen::Join: Go(state, Screen::Main, 2); break;
  }
  state.message.clear();
  return action;
}

MenuAction Choose(MenuState& state) {
  MenuAction action;
  switch (state.screen) {
    case Screen::Main:
      state.message.clear();
      switch (state.row) {
        case 0: Go(state, Screen::Network); break;
        case 1: Go(state, Screen::Host, RowStart); break;
        case 2: Go(state, Screen::Join); break;
        case 3: Go(state, Screen::Settings); break;
        default: action.act = Act::Quit; break;
      }
      break;
    case Screen::Network:
      if (state.row < static_cast<int>(state.games.size())) {
        const Game& g = state.games[state.row];
        action = {Act::Join, 0, g.port, g.address};
      }
      break;
    case Screen::Host: {
      if (state.row == RowBots) {
        Sideways(state, 1);
        break;
      }
      int port = 0;
      if (!ParsePort(state.portText, port, &state.message)) {
        state.row = RowPort;
        break;
      }
      state.message.clear();
      action = {Act::Host, state.bots, port, ""};
      break;
    }
    case Screen::Join: {
      std::string address;
      int port = DefaultServerPort;
      if (!ParseAddressAndPort(state.joinText, address, port, &state.message)) break;
      state.message.clear();
      action = {Act::Join, 0, port, address};
      break;
    }
    case Screen::Settings:
      if (state.row == RowBack) return Back(state);
      Sideways(state, 1);
      break;
  }
  return action;
}

}  // namespace

std::string ShownText(const std::string& text, std::size_t limit) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= limit) break;
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

const char* Title(Screen screen) {
  switch (screen) {
    case Screen::Main: return "BLASTGRID";
    case Screen::Network: return "Games on this network";
    case Screen::Host: return "Host a game";
    case Screen::Join: return "Join by address";
    case Screen::Settings: return "Settings";
  }
  return "";
}

std::vector<std::string> Rows(const MenuState& state) {
  std::vector<std::string> rows;
  const Preferences& p = state.prefs;
  switch (state.screen) {
    case Screen::Main: rows.assign(kMainRows, kMainRows + kMainCount); break;
    case Screen::Network:
      for (const Game& g : state.games)
        rows.push_back(ShownText(g.name, 22) + "  " + g.address + ":" + std::to_string(g.port));
      break;
    case Screen::Host:
      rows = {"Computer players: < " + std::to_string(state.bots) + " >", "Port: " + state.portText,
              "Start"};
      break;
    case Screen::Join: rows = {"Address: " + state.joinText, "Join"}; break;
    case Screen::Settings:
      rows = {"Name: " + p.name,
              "Theme: < " + ThemeName(p) + " >",
              std::string("Sound effects: ") + OnOff(p.sound),
              std::string("Music: ") + OnOff(p.music),
              std::string("Smoothing: ") + OnOff(p.smoothing),
              std::string("Fullscreen: ") + OnOff(p.fullscreen),
              std::string("Messages and chat: ") + OnOff(p.messages),
              "Keys: " + p.keys,
              "Back"};
      break;
  }
  return rows;
}

void SetGames(MenuState& state, std::vector<Game> games) {
  if (state.screen == Screen::Network && state.row < static_cast<int>(state.games.size())) {
    const Game chosen = state.games[state.row];
    state.row = 0;
    for (std::size_t i = 0; i < games.size(); ++i)
      if (games[i] == chosen) state.row = static_cast<int>(i);
  }
  state.games = std::move(games);
  if (state.screen == Screen::Network && state.row >= static_cast<int>(state.games.size()))
    state.row = 0;
}

MenuAction Step(MenuState& state, const MenuEvent& event) {
  const int count = RowCount(state);
  std::size_t limit = 0;
  std::string* field = Field(state, limit);
  switch (event.input) {
    case Input::Up:
      if (count > 0) state.row = (state.row + count - 1) % count;
      break;
    case Input::Down:
      if (count > 0) state.row = (state.row + 1) % count;
      break;
    case Input::Left: Sideways(state, -1); break;
    case Input::Right: Sideways(state, 1); break;
    case Input::Escape: return Back(state);
    case Input::Enter: return Choose(state);
    case Input::Backspace:
      if (field && !field->empty()) {
        field->pop_back();
        if (state.screen == Screen::Settings) state.prefsChanged = true;
      }
      break;
    case Input::Text:
      if (field && field->size() < limit && event.text >= 0x20 && event.text < 0x7F) {
        field->push_back(event.text);
        if (state.screen == Screen::Settings) state.prefsChanged = true;
      }
      break;
    case Input::Click: {
      if (event.y < RowTop) break;
      const int row = (event.y - RowTop) / RowHeight;
      if (row >= count || row >= MaxRowsShown) break;
      state.row = row;
      return Choose(state);
    }
  }
  return {};
}

bool PadToInput(const PadEvent& event, const std::vector<int>& chooseButtons, int deadZone,
                PadState& state, Input& out) {
  switch (event.kind) {
    case PadKind::Button:
      out =
          std::find(chooseButtons.begin(), chooseButtons.end(), event.number) != chooseButtons.end()
              ? Input::Enter
              : Input::Escape;
      return true;
    case PadKind::Hat:
      // One direction at a time: diagonals are ignored.
      switch (event.value) {
        case 1: out = Input::Up; return true;
        case 2: out = Input::Right; return true;
        case 4: out = Input::Down; return true;
        case 8: out = Input::Left; return true;
        default: return false;
      }
    case PadKind::Axis: {
      if (event.number < 0 || event.number > 1) return false;
      const int direction = event.value > deadZone ? 1 : event.value < -deadZone ? -1 : 0;
      int& held = state.direction[event.number];
      const bool moved = direction != 0 && direction != held;
      held = direction;
      if (!moved) return false;
      if (event.number == 0) out = direction < 0 ? Input::Left : Input::Right;
      else out = direction < 0 ? Input::Up : Input::Down;
      return true;
    }
  }
  return false;
}

}  // namespace bg::launcher
