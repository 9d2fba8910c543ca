/*
 * Runs the launcher's menu window. RunMenu copies Loaded into a MenuState, opens the window and
 * loops: it polls LAN discovery, turns SDL events into MenuEvents for Step, and carries out each
 * returned MenuAction in the act lambda. A match runs in the client's own window, so the menu's
 * window is closed first and opened again afterwards. Each pass also points the info query at the
 * listed games and at any address being checked, feeds the answers back through SetFacts, and
 * redraws the 240 x 228 frame when something changed or 125 ms have passed.
 */
#include "launcher/window.h"

#include "launcher/asker.h"
#include "launcher/command_line.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/font.h"
#include "client/assets/sprites.h"
#include "client/scale.h"
#include "launcher/match.h"
#include "launcher/menu.h"
#include "launcher/replays.h"
#include "launcher/resolve.h"
#include "launcher/router.h"
#include "launcher/screen.h"
#include "launcher/shell.h"
#include "protocol/udp.h"
#include "settings/settings.h"

namespace bg::launcher {
namespace {

// Everything OpenWindow makes and CloseWindow releases; Surface is SDL's video surface, so only
// its pointer is cleared here.
struct Window {
  SDL_Surface* Surface = nullptr;
  SDL_Joystick* Pad = nullptr;
  SDL_Surface* Frame = nullptr;  // 240 x 228, scaled into the window
  bg::Assets Assets;
  std::vector<SDL_Surface*> Previews;
  bool Smoothing = true;
};

SDL_Surface* SetMode(int width) {
  // Rounds the width down to an even number of at least FrameWidth and keeps the frame's
  // proportions: 481 becomes 480, with a height of 480 * 228 / 240 = 456.
  width = std::max(FrameWidth, width & ~1);
  return SDL_SetVideoMode(width, width * FrameHeight / FrameWidth, 32,
                          SDL_ANYFORMAT | SDL_RESIZABLE);
}

bool OpenWindow(Window& w, const Places& places, const Preferences& prefs, int padIndex) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // The pad is the client's while a match runs, and the launcher's again after.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0 && padIndex < SDL_NumJoysticks())
    w.Pad = SDL_JoystickOpen(padIndex);
  // Opens at twice the frame's width.
  w.Surface = SetMode(480);
  if (!w.Surface) return false;
  SDL_WM_SetCaption("Blastgrid", "Blastgrid");
  SDL_EnableUNICODE(1);
  SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
  const std::string font = places.Data + "/Arial_10.bmp";
  const std::string sheet = places.Data + "/Blastgrid.bmp";
  // Each theme's tiles make its small picture; the standard sheet stays for the menu.
  for (const std::string& theme : prefs.Themes) {
    // The standard theme's slot stays null until the standard sheet is loaded below.
    if (theme.empty()) {
      w.Previews.push_back(nullptr);
      continue;
    }
    Assets themed;
    const std::string path = places.Data + "/themes/" + theme + "/Blastgrid.bmp";
    LoadAssets(themed, path.c_str(), font.c_str(), sheet.c_str());
    w.Previews.push_back(MakePreview(themed));
    FreeAssets(themed);
    // Loading assets also sets the default font, so its image is freed and reset after each theme;
    // the next load, and finally the menu's own, then sets it afresh.
    SDL_FreeSurface(DefaultFont().Image);
    ResetDefaultFont();
  }
  LoadAssets(w.Assets, sheet.c_str(), font.c_str(), sheet.c_str());
  w.Frame = NewWindowSurface(FrameWidth, FrameHeight);
  if (!w.Frame) return false;
  // Slot 0 is the standard look, drawn from the menu's own sheet.
  if (!w.Previews.empty()) w.Previews[0] = MakePreview(w.Assets);
  w.Smoothing = prefs.Smoothing;
  return true;
}

void CloseWindow(Window& w) {
  if (w.Pad) SDL_JoystickClose(w.Pad);
  w.Pad = nullptr;
  // The joystick subsystem is shut down even when no pad was opened.
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  for (SDL_Surface* p : w.Previews) SDL_FreeSurface(p);
  w.Previews.clear();
  FreeAssets(w.Assets);
  SDL_FreeSurface(w.Frame);
  w.Frame = nullptr;
  // The default font image goes as well, so a later OpenWindow starts without one.
  SDL_FreeSurface(DefaultFont().Image);
  ResetDefaultFont();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The video surface ends with the video subsystem; the cleared pointer is what RunMenu tests to
  // see that the window is gone.
  w.Surface = nullptr;
}

void Present(Window& w, const MenuState& state) {
  // The ticks go to DrawMenu so animated parts move even when nothing else changed.
  DrawMenu(state, w.Assets, w.Previews, SDL_GetTicks(), w.Frame);
  PresentScaled(w.Frame, w.Surface, w.Smoothing);
  SDL_Flip(w.Surface);
}

bool ToMenuEvent(const SDL_Event& e, const Window& w, const Loaded& loaded, Screen screen,
                 PadState& pad, MenuEvent& out) {
  PadEvent padEvent;
  switch (e.type) {
    case SDL_JOYHATMOTION: padEvent = {PadKind::Hat, e.jhat.hat, e.jhat.value}; break;
    case SDL_JOYAXISMOTION: padEvent = {PadKind::Axis, e.jaxis.axis, e.jaxis.value}; break;
    case SDL_JOYBUTTONDOWN: padEvent = {PadKind::Button, e.jbutton.button, 1}; break;
    default: break;
  }
  // Pad events go through PadToInput with the client's bomb buttons and dead zone, and PadState
  // carries what earlier pad events left; an event that maps to nothing returns false.
  if (e.type == SDL_JOYHATMOTION || e.type == SDL_JOYAXISMOTION || e.type == SDL_JOYBUTTONDOWN) {
    out = MenuEvent{};
    return PadToInput(padEvent, loaded.PadChoose, loaded.DeadZone, pad, out.Input);
  }
  if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && w.Surface) {
    // Maps the click from window pixels to frame pixels: in a 480 x 456 window, a click at (240,
    // 228) lands at (120, 114).
    out = {Input::Click, 0, e.button.x * FrameWidth / w.Surface->w,
           e.button.y * FrameHeight / w.Surface->h};
    return true;
  }
  if (e.type != SDL_KEYDOWN) return false;
  // On the Players screen a seat's bomb key takes that seat.
  for (int seat = 0; seat < SlotCount && screen == Screen::Players; ++seat)
    if (loaded.SeatBomb[seat] != SDLK_UNKNOWN && e.key.keysym.sym == loaded.SeatBomb[seat]) {
      // Tested before the fixed keys, so on this screen a seat whose bomb key is one of them
      // claims the seat instead of moving.
      out = {Input::Claim, 0, 0, 0, seat};
      return true;
    }
  switch (e.key.keysym.sym) {
    case SDLK_UP: out.Input = Input::Up; return true;
    case SDLK_DOWN: out.Input = Input::Down; return true;
    case SDLK_LEFT: out.Input = Input::Left; return true;
    case SDLK_RIGHT: out.Input = Input::Right; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: out.Input = Input::Enter; return true;
    case SDLK_ESCAPE: out.Input = Input::Escape; return true;
    case SDLK_BACKSPACE: out.Input = Input::Backspace; return true;
    default: break;
  }
  const Uint16 c = e.key.keysym.unicode;
  // Only printable ASCII becomes typed text; other characters, and keys with no character, are
  // dropped.
  if (c >= 0x20 && c < 0x7F) {
    out = {Input::Text, static_cast<char>(c), 0, 0};
    return true;
  }
  return false;
}

// Every game on the list and the address being checked.
std::vector<Endpoint> Watched(const MenuState& state) {
  std::vector<Endpoint> out;
  Endpoint e;
  auto add = [&](const std::string& address, int port) {
    // Addresses that do not parse as dotted quads, and ports outside 1 to 65535, are skipped.
    if (udp::ParseDotted(address, e.Address) && port > 0 && port < 65536) {
      e.Port = static_cast<std::uint16_t>(port);
      out.push_back(e);
    }
  };
  // Listed LAN games are always watched; saved games are watched only while the Join screen shows
  // them.
  for (const Game& g : state.Games) add(g.Address, g.Port);
  if (state.Screen == Screen::Join) {
    for (const SavedGame& g : state.Favourites) add(g.Address, g.Port);
    for (const SavedGame& g : state.Recent) add(g.Address, g.Port);
  }
  std::string address;
  // A checked address without a port uses the default server port.
  int port = DefaultServerPort;
  if (!state.Checking.empty() && ParseHostAndPort(state.Checking, address, port, nullptr))
    add(address, port);
  return out;
}

std::vector<GameFacts> FactsOf(const InfoBook& book) {
  std::vector<GameFacts> out;
  for (const Probe& p : book.Probes()) {
    GameFacts f;
    f.Address = DottedAddress(p.Where.Address);
    f.Port = p.Where.Port;
    // A probe that has not answered, or is marked silent, keeps only its address and port.
    if (p.Answered && !p.Silent) {
      f.Players = p.Info.Players;
      f.PingMs = p.PingMs;
      f.Theme = p.Info.Theme;
      f.Minutes = p.Info.Minutes;
      f.Seconds = p.Info.Seconds;
      // The names in occupied slots are joined with ", " in slot order.
      for (int i = 0; i < SlotCount; ++i)
        if (p.Info.Named[i]) f.Names += (f.Names.empty() ? "" : ", ") + p.Info.Names[i];
    }
    out.push_back(f);
  }
  return out;
}

const GameFacts* CheckedFacts(const MenuState& state) {
  std::string address;
  int port = DefaultServerPort;
  if (!ParseHostAndPort(state.Checking, address, port, nullptr)) return nullptr;
  return FindFacts(state, address, port);
}

}  // namespace

int RunMenu(const Places& places, Loaded& loaded, Discovery& discovery,
            const std::vector<std::string>& clientWords) {
  // SDL_Init(0) starts no subsystem; OpenWindow adds video and joystick, and every exit path below
  // calls SDL_Quit.
  if (SDL_Init(0) != 0) return ExitFailed;
  MenuState state;
  state.Prefs = loaded.Prefs;
  state.Bots = loaded.Bots;
  state.PortText = std::to_string(loaded.Port);
  state.Internet = loaded.Internet;
  state.Web = loaded.Web;
  state.Favourites = loaded.Favourites;
  state.Recent = loaded.Recent;
  // A player with no name is asked for one and offered a name built from the account.
  state.AskName = state.Prefs.Name.empty();
  state.SuggestedName = AccountName();
  if (loaded.File.Damaged()) state.Message = "settings file: " + loaded.File.Reason();
  Window window;
  PadState pad;
  if (!OpenWindow(window, places, state.Prefs, loaded.PadIndex)) {
    Say(std::string("no window: ") + SDL_GetError());
    SDL_Quit();
    return ExitFailed;
  }
  discovery.Browse();
  InfoAsker asker;
  std::int64_t checkStart = 0;
  const auto start = Clock::now();
  bool saidNoDaemon = false;
  bool quit = false;
  Uint32 lastDraw = 0;
  bool dirty = true;
  Match match;                         // the one chosen last
  std::unique_ptr<PortMapper> mapper;  // while the port is open for it

  // What an action does outside the menu. Played: a match ran in place of
  // the menu, whose window is back; Failed: it cannot come back.
  enum class After { Stay, Played, Failed };
  // Carries out an action's effects outside the menu: name lookups, saving the game lists,
  // starting a check, building a Match and running it.
  auto act = [&](MenuAction action) {
    if (action.Act == Act::Unmap) mapper.reset();
    // The recordings are listed afresh each time the list is asked for.
    if (action.Act == Act::ListReplays) state.Replays = ListReplays(RecordingsDirectory());
    if (action.Act == Act::ListReplays)
      state.Message = state.Replays.empty()
                          ? "no recordings yet: hosted games are recorded"
                          : "watching: bomb key pauses, up doubles the speed, right skips";
    if (action.Act == Act::Join || action.Act == Act::Check) {
      // The client and the info query take a dotted address only: a name
      // is looked up here.
      const Resolution found = ResolveHost(action.Address);
      // A failed lookup ends the action here, cancels any check in progress and shows the reason
      // at the foot of the screen.
      if (!found.Ok) {
        state.Checking.clear();
        state.Message = found.Problem;
        return After::Stay;
      }
      action.Address = found.Dotted;
    }
    // Remembered before the saved lists are written, so the join can go out with them just below.
    if (action.Act == Act::Join) RememberJoin(state, action.Address, action.Port);
    if (state.SavedChanged) {
      SaveGames(loaded, state);
      state.SavedChanged = false;
    }
    if (action.Act == Act::Check) {
      state.Checking = action.Address + ":" + std::to_string(action.Port);
      // The wait for an answer is timed from here; the main loop gives up after CheckMs.
      checkStart = NowMs();
      return After::Stay;
    }
    if (action.Act == Act::Host || action.Act == Act::Join || action.Act == Act::Watch ||
        action.Act == Act::Replay) {
      // A fresh Match each time, so nothing carries over from an earlier one; after the opening
      // screen it waits here for Play to run it.
      match = Match{};
      match.Host = action.Act == Act::Host;
      match.Plan = {action.Port, action.Bots, ThemeWord(state.Prefs)};
      // Everyone at this computer plays; a watching or replaying window is one.
      if (action.Act == Act::Host || action.Act == Act::Join) match.Seats = state.Prefs.Seats;
      // Watch and Replay leave Seats as a fresh Match has it.
      match.Plan.Seats = match.Seats;
      // Hosted games are recorded and take spectators.
      if (match.Host) {
        const std::string recordings = RecordingsDirectory();
        if (MakeRecordingsDirectory(recordings)) match.Watch.Recordings = recordings;
        match.Watch.Spectators = true;
      }
      if (action.Act == Act::Replay) match.ReplayFile = action.Address;
      else match.Address = action.Address;
      match.Port = action.Port;
      match.ClientWords = PreferenceWords(state.Prefs);
      // The command line's words follow the words taken from the preferences.
      match.ClientWords.insert(match.ClientWords.end(), clientWords.begin(), clientWords.end());
      // The host options are written back only when they differ from what was loaded, and only to
      // an undamaged file.
      if (match.Host && (action.Bots != loaded.Bots || action.Port != loaded.Port ||
                         action.Internet != loaded.Internet || action.Web != loaded.Web)) {
        loaded.File.SetInt(GroupHost, KeyBots, action.Bots);
        loaded.File.SetInt(GroupHost, KeyPort, action.Port);
        loaded.File.SetBool(GroupHost, KeyInternet, action.Internet);
        loaded.File.SetBool(GroupHost, KeyWeb, action.Web);
        loaded.Bots = action.Bots;
        loaded.Port = action.Port;
        loaded.Internet = action.Internet;
        loaded.Web = action.Web;
        std::string error;
        if (!loaded.File.Damaged() && !loaded.File.Save(&error)) Say(error);
      }
    }
    if (action.Act == Act::Host && (action.Internet || action.Web)) {
      // The router's answer and the link for browsers come first, on a
      // screen of their own, so the host can read what to share before
      // the game window opens.
      std::vector<std::string> notes;
      if (action.Internet) {
        state.Message = "asking your router to open port " + std::to_string(action.Port) + "...";
        Present(window, state);
        mapper = std::make_unique<PortMapper>(action.Port);
        // The mapper stays alive after this, holding the port open, until the match ends or an
        // Unmap action resets it.
        notes = mapper->Open(NowMs()).Lines;
      }
      if (action.Web) {
        const bool built = WebPageBuilt(places);
        std::uint32_t own = 0;
        // Without an address of its own, the notes give the loopback address.
        if (!udp::FindOwnAddress(own)) own = udp::LoopbackAddress();
        for (std::string& line : WebNotes(DottedAddress(own), loaded.WebBridge, built))
          notes.push_back(std::move(line));
        // Only a built page gets the bridge; otherwise the match runs without one.
        if (built) match.Web = loaded.WebBridge;
      }
      for (const std::string& said : notes) Say(said);
      ShowOpening(state, notes);
      // The match built above waits, and a later Play action runs it through the code below.
      return After::Stay;
    }
    if (action.Act != Act::Host && action.Act != Act::Join && action.Act != Act::Watch &&
        action.Act != Act::Replay && action.Act != Act::Play)
      return After::Stay;
    // One window at a time: the client's takes the launcher's place.
    CloseWindow(window);
    // PlayMatch returns when the match is over; the mapper is handed to it and then closed.
    const std::string problem =
        PlayMatch(places, discovery, match, AnnounceName(state.Prefs), mapper.get());
    mapper.reset();
    if (action.Act == Act::Play) LeaveOpening(state);
    if (!problem.empty()) Say(problem);
    // An empty problem clears the message at the foot of the screen.
    state.Message = problem;
    // After a stop request the window stays closed, and the loop then ends without reopening it.
    if (StopRequested) return After::Played;
    return OpenWindow(window, places, state.Prefs, loaded.PadIndex) ? After::Played : After::Failed;
  };

  while (!quit && !StopRequested) {
    discovery.Poll(0);
    if (discovery.TakeChange()) {
      SetGames(state, discovery.Games());
      dirty = true;
    }
    // The daemon gets DaemonGraceMs from start-up before its absence is shown.
    const bool noDaemon = !discovery.Available() && MsSince(start) > DaemonGraceMs;
    // LanNote changes only when the daemon's state changes, and the terminal line is printed at
    // most once per run.
    if (noDaemon != !state.LanNote.empty()) {
      state.LanNote = noDaemon ? "LAN search needs the Avahi daemon" : "";
      dirty = true;
      if (noDaemon && !saidNoDaemon) Say(NoDaemon);
      saidNoDaemon |= noDaemon;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) quit = true;
      // A failed mode change leaves Surface null, which ends the loop further down.
      if (e.type == SDL_VIDEORESIZE) window.Surface = SetMode(e.resize.w);
      if (e.type == SDL_VIDEOEXPOSE || e.type == SDL_VIDEORESIZE) dirty = true;
      MenuEvent event;
      if (!ToMenuEvent(e, window, loaded, state.Screen, pad, event)) continue;
      dirty = true;
      const MenuAction action = Step(state, event);
      if (action.Act == Act::Quit) quit = true;
      if (action.SaveFirst) {
        // The name just given is kept; the line at the foot stays the game's.
        std::string saved;
        SaveSettings(loaded, state, saved);
      }
      // Saved-game changes made by Step are written at once.
      if (state.SavedChanged) {
        SaveGames(loaded, state);
        state.SavedChanged = false;
      }
      if (action.Act == Act::SavePreferences) {
        SaveSettings(loaded, state, state.Message);
        // The new smoothing choice takes effect at the next Present.
        window.Smoothing = state.Prefs.Smoothing;
      }
      const After after = act(action);
      if (after == After::Failed) {
        SDL_Quit();
        return ExitFailed;
      }
      // After a match, the rest of this batch of events is left unhandled; the next pass polls
      // again with the window reopened.
      if (after == After::Played) break;
    }
    // The info query: what the listed games and a typed address say.
    asker.Book().Watch(Watched(state));
    // The millisecond count is cut to 32 bits for the query's timers.
    asker.Poll(static_cast<std::uint32_t>(NowMs()));
    if (asker.Book().TakeChange()) {
      SetFacts(state, FactsOf(asker.Book()));
      dirty = true;
    }
    if (!state.Checking.empty()) {
      const GameFacts* facts = CheckedFacts(state);
      // A check ends when an answer with a player count arrives or CheckMs has passed; on a
      // timeout, Checked gets null.
      if ((facts && facts->Players >= 0) || NowMs() - checkStart >= CheckMs) {
        dirty = true;
        const MenuAction action = Checked(state, facts && facts->Players >= 0 ? facts : nullptr);
        if (act(action) == After::Failed) {
          SDL_Quit();
          return ExitFailed;
        }
      }
    }
    if (!window.Surface) break;
    // Redraws at least every 125 ms, so animation runs even when no events arrive.
    if (dirty || SDL_GetTicks() - lastDraw >= 125) {
      Present(window, state);
      lastDraw = SDL_GetTicks();
      dirty = false;
    }
    // A pause of about 15 ms between passes keeps the loop from spinning.
    SDL_Delay(15);
  }
  // The window is already closed when a stop came during a match.
  if (window.Surface) CloseWindow(window);
  SDL_Quit();
  return ExitOk;
}

}  // namespace bg::launcher
