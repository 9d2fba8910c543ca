// blastgrid: the game's front door. A menu (play on this network, host,
// join by address, settings) or the same actions from the command line; it
// starts the server, the computer players and the client, announces hosted
// games on the LAN, and stops everything it started when the player leaves.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/assets/font.h"
#include "client/assets/sprites.h"
#include "client/scale.h"
#include "launcher/command_line.h"
#include "launcher/discovery.h"
#include "launcher/menu.h"
#include "launcher/processes.h"
#include "launcher/screen.h"
#include "protocol/protocol.h"
#include "settings/settings.h"

using namespace bg;
using namespace bg::launcher;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr int ListMs = 1900;          // --list answers within 2 s
constexpr int DaemonGraceMs = 1000;   // how long the daemon may take to answer
constexpr int ServerStartMs = 3000;   // until the server's "running" line
constexpr int HostJoinWaitMs = 4000;  // until the bots start without the host
constexpr int ClientBindAttempts = 3;
constexpr int ClientNoBind = -5;  // the client's status when its port is taken
constexpr const char* NoDaemon =
    "LAN search needs the Avahi daemon (avahi-daemon), which is not running";

volatile std::sig_atomic_t StopRequested = 0;
void OnStopSignal(int) { StopRequested = 1; }

void Say(const std::string& line) { std::fprintf(stderr, "blastgrid: %s\n", line.c_str()); }

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
  return ShownText(name, 40);
}

// ---- Settings -------------------------------------------------------------

struct Loaded {
  Settings File;
  Preferences Prefs;
  int Bots = DefaultBots;
  int Port = DefaultPort;
  // The client's gamepad settings; the menu answers the same pad.
  int PadIndex = DefaultPadIndex;
  std::vector<int> PadChoose = DefaultPadBomb;
  int DeadZone = DefaultDeadZone;
};

std::string KeysText(const Settings& s) {
  std::string bound[KeySettingCount];
  bool arrows = true;  // the four walking keys as they come
  for (int a = 0; a < KeySettingCount; ++a) {
    bound[a] = s.GetString(GroupKeys, KeySettings[a].Key, KeySettings[a].Fallback);
    if (a < 4) arrows = arrows && bound[a] == KeySettings[a].Fallback;
  }
  const std::string walking =
      arrows ? "arrows" : bound[0] + " " + bound[1] + " " + bound[2] + " " + bound[3];
  return ShownText(walking + " / " + bound[4] + " / " + bound[5], 40);
}

// Reads the file, reporting each problem once; a new player's file is made
// with messages on.
void LoadSettings(Loaded& loaded, const Places& places, bool createForNewPlayer) {
  const std::string path = SettingsPath();
  Settings& s = loaded.File;
  const bool existed = access(path.c_str(), F_OK) == 0;
  if (!s.Load(path))
    Say(s.Error() + " (using the defaults; the file is left as it is until you save settings)");
  std::string problem;
  auto report = [&] {
    if (!problem.empty()) Say(problem);
    problem.clear();
  };
  Preferences& p = loaded.Prefs;
  p.Name = s.GetString(GroupPlayer, KeyName, "").substr(0, MaxClientName);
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
  p.Themes = {""};
  for (const std::string& t : InstalledThemes(places.Data)) p.Themes.push_back(t);
  const std::string theme = s.GetString(GroupPlayer, KeyTheme, "");
  p.Theme = 0;
  for (std::size_t i = 0; i < p.Themes.size(); ++i)
    if (p.Themes[i] == theme) p.Theme = static_cast<int>(i);
  if (!theme.empty() && p.Theme == 0)
    Say("theme \"" + ShownText(theme, 40) + "\" is not installed in " + places.Data +
        "/themes; using the standard look");
  loaded.Bots = s.GetInt(GroupHost, KeyBots, DefaultBots, &problem);
  report();
  if (loaded.Bots < 0 || loaded.Bots > MaxBots) {
    Say(path + ": [host] bots: choose 0 to 4; using " + std::to_string(DefaultBots));
    loaded.Bots = DefaultBots;
  }
  loaded.Port = s.GetInt(GroupHost, KeyPort, DefaultPort, &problem);
  report();
  if (loaded.Port < 1 || loaded.Port > 65535) {
    Say(path + ": [host] port: ports go from 1 to 65535; using " + std::to_string(DefaultPort));
    loaded.Port = DefaultPort;
  }
  // The client reports bad pad settings itself; the menu quietly takes the defaults.
  loaded.PadIndex = std::max(0, s.GetInt(GroupGamepad, KeyPadIndex, DefaultPadIndex));
  loaded.PadChoose = s.GetIntList(GroupGamepad, KeyPadBomb, DefaultPadBomb);
  loaded.DeadZone =
      std::clamp(s.GetInt(GroupGamepad, KeyDeadZone, DefaultDeadZone), 0, MaxDeadZone);
  if (createForNewPlayer && !existed && !s.Damaged()) {
    s.SetBool(GroupClient, KeyMessages, true);
    p.Messages = true;
    std::string error;
    if (!s.Save(&error)) Say(error);
  }
}

// The player chose to save: this is the moment a damaged file gives way.
void SaveSettings(Loaded& loaded, const MenuState& state, std::string& message) {
  Settings& s = loaded.File;
  const Preferences& p = state.Prefs;
  s.SetString(GroupPlayer, KeyName, p.Name);
  s.SetString(GroupPlayer, KeyTheme,
              p.Theme >= 0 && p.Theme < static_cast<int>(p.Themes.size()) ? p.Themes[p.Theme] : "");
  s.SetBool(GroupPlayer, KeySound, p.Sound);
  s.SetBool(GroupPlayer, KeyMusic, p.Music);
  s.SetBool(GroupPlayer, KeySmoothing, p.Smoothing);
  s.SetBool(GroupClient, KeyFullscreen, p.Fullscreen);
  s.SetBool(GroupClient, KeyMessages, p.Messages);
  std::string error;
  if (s.Save(&error, true)) {
    message = "settings saved";
  } else {
    Say(error);
    message = "settings not saved: see the terminal";
  }
  loaded.Prefs = p;
}

// ---- Matches --------------------------------------------------------------

// Copies what the server says to our standard output; true once a line
// holding `mark` has passed.
bool ForwardServerLines(int fd, std::string& pending, const char* mark) {
  char buffer[512];
  bool running = false;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    const std::string line = pending.substr(0, end + 1);
    pending.erase(0, end + 1);
    std::fputs(line.c_str(), stdout);
    running |= line.find(mark) != std::string::npos;
  }
  std::fflush(stdout);
  return running;
}

struct Match {
  bool Host = false;
  HostPlan Plan;
  std::string Address;  // join
  int Port = DefaultServerPort;
  std::vector<std::string> ClientWords;
};

// Hosts (server, bots, announcement) and/or joins, and waits until the
// client ends; stops everything it started. Returns "" or one line.
std::string PlayMatch(const Places& places, Discovery& discovery, const Match& match,
                      const std::string& announceName) {
  Children children;
  int serverOut = -1;
  std::string pending;
  if (match.Host) {
    const pid_t server = children.Start(ServerCommand(places, match.Plan), "/", &serverOut, false);
    if (server < 0) return "the server could not be started";
    const auto start = Clock::now();
    bool running = false;
    while (!running && MsSince(start) < ServerStartMs && !StopRequested) {
      pollfd ready{serverOut, POLLIN, 0};
      poll(&ready, 1, 20);
      running = ForwardServerLines(serverOut, pending, "running");
      if (!running && !children.Running(server)) break;
    }
    if (!running) {
      close(serverOut);
      return "the server did not start (is port " + std::to_string(match.Plan.Port) + " in use?)";
    }
    discovery.Announce(announceName, match.Plan.Port);
  }
  // The bots come once the host has joined, so that fill mode counts her
  // from the start (or after a while, should her join never show).
  bool botsStarted = !match.Host || match.Plan.Bots == 0;
  const auto clientStart = Clock::now();
  bool saidNoDaemon = false;
  auto StartBots = [&] {
    children.Start(BotCommand(places, match.Plan), "/", nullptr, true);
    return true;
  };
  std::string result;
  int status = 0;
  pid_t client = -1;
  // Another program may take the free port between our look and the
  // client's bind: then the client ends at once with NoBind and we try again.
  for (int attempt = 0; attempt < ClientBindAttempts && !StopRequested; ++attempt) {
    client = children.Start(ClientCommand(places, match.Host ? "" : match.Address, match.Port,
                                          FreeLocalPort(), match.ClientWords),
                            places.Data, nullptr, false);
    while (!StopRequested && children.Running(client, &status)) {
      if (serverOut >= 0) {
        pollfd ready{serverOut, POLLIN, 0};
        poll(&ready, 1, 50);
        if (ForwardServerLines(serverOut, pending, "joined game.") && !botsStarted)
          botsStarted = StartBots();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      discovery.Poll(0);
      if (!botsStarted && MsSince(clientStart) > HostJoinWaitMs) botsStarted = StartBots();
      if (match.Host && !saidNoDaemon && !discovery.Available() &&
          MsSince(clientStart) > DaemonGraceMs) {
        Say(std::string("this game is not announced on the network: ") + NoDaemon);
        saidNoDaemon = true;
      }
    }
    if (!(WIFEXITED(status) && static_cast<signed char>(WEXITSTATUS(status)) == ClientNoBind))
      break;
  }
  if (client < 0) result = "the client could not be started";
  else if (!StopRequested && WIFEXITED(status) && WEXITSTATUS(status) != 0)
    result = "the client ended with status " +
             std::to_string(static_cast<signed char>(WEXITSTATUS(status)));
  children.StopAll();
  if (match.Host) discovery.Withdraw();
  discovery.Poll(0);
  if (serverOut >= 0) close(serverOut);
  return result;
}

std::string AnnounceName(const Preferences& prefs) {
  return (prefs.Name.empty() ? std::string("Blastgrid") : prefs.Name) + " on " + HostName();
}

// ---- The window -----------------------------------------------------------

struct Window {
  SDL_Surface* Surface = nullptr;
  SDL_Joystick* Pad = nullptr;
  SDL_Surface* Frame = nullptr;  // 240 x 228, scaled into the window
  bg::Assets Assets;
  std::vector<SDL_Surface*> Previews;
  bool Smoothing = true;
};

SDL_Surface* SetMode(int width) {
  width = std::max(FrameWidth, width & ~1);
  return SDL_SetVideoMode(width, width * FrameHeight / FrameWidth, 32,
                          SDL_ANYFORMAT | SDL_RESIZABLE);
}

bool OpenWindow(Window& w, const Places& places, const Preferences& prefs, int padIndex) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // The pad is the client's while a match runs, and the launcher's again after.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0 && padIndex < SDL_NumJoysticks())
    w.Pad = SDL_JoystickOpen(padIndex);
  w.Surface = SetMode(480);
  if (!w.Surface) return false;
  SDL_WM_SetCaption("Blastgrid", "Blastgrid");
  SDL_EnableUNICODE(1);
  SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
  const std::string font = places.Data + "/Arial_10.bmp";
  const std::string sheet = places.Data + "/Blastgrid.bmp";
  // Each theme's tiles make its small picture; the standard sheet stays for the menu.
  for (const std::string& theme : prefs.Themes) {
    if (theme.empty()) {
      w.Previews.push_back(nullptr);
      continue;
    }
    Assets themed;
    const std::string path = places.Data + "/themes/" + theme + "/Blastgrid.bmp";
    LoadAssets(themed, path.c_str(), font.c_str(), sheet.c_str());
    w.Previews.push_back(MakePreview(themed));
    FreeAssets(themed);
    SDL_FreeSurface(DefaultFont().Image);
    ResetDefaultFont();
  }
  LoadAssets(w.Assets, sheet.c_str(), font.c_str(), sheet.c_str());
  w.Frame = NewWindowSurface(FrameWidth, FrameHeight);
  if (!w.Frame) return false;
  if (!w.Previews.empty()) w.Previews[0] = MakePreview(w.Assets);
  w.Smoothing = prefs.Smoothing;
  return true;
}

void CloseWindow(Window& w) {
  if (w.Pad) SDL_JoystickClose(w.Pad);
  w.Pad = nullptr;
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  for (SDL_Surface* p : w.Previews) SDL_FreeSurface(p);
  w.Previews.clear();
  FreeAssets(w.Assets);
  SDL_FreeSurface(w.Frame);
  w.Frame = nullptr;
  SDL_FreeSurface(DefaultFont().Image);
  ResetDefaultFont();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  w.Surface = nullptr;
}

void Present(Window& w, const MenuState& state) {
  DrawMenu(state, w.Assets, w.Previews, SDL_GetTicks(), w.Frame);
  PresentScaled(w.Frame, w.Surface, w.Smoothing);
  SDL_Flip(w.Surface);
}

bool ToMenuEvent(const SDL_Event& e, const Window& w, const Loaded& loaded, PadState& pad,
                 MenuEvent& out) {
  PadEvent padEvent;
  switch (e.type) {
    case SDL_JOYHATMOTION: padEvent = {PadKind::Hat, e.jhat.hat, e.jhat.value}; break;
    case SDL_JOYAXISMOTION: padEvent = {PadKind::Axis, e.jaxis.axis, e.jaxis.value}; break;
    case SDL_JOYBUTTONDOWN: padEvent = {PadKind::Button, e.jbutton.button, 1}; break;
    default: break;
  }
  if (e.type == SDL_JOYHATMOTION || e.type == SDL_JOYAXISMOTION || e.type == SDL_JOYBUTTONDOWN) {
    out = MenuEvent{};
    return PadToInput(padEvent, loaded.PadChoose, loaded.DeadZone, pad, out.Input);
  }
  if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && w.Surface) {
    out = {Input::Click, 0, e.button.x * FrameWidth / w.Surface->w,
           e.button.y * FrameHeight / w.Surface->h};
    return true;
  }
  if (e.type != SDL_KEYDOWN) return false;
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
  if (c >= 0x20 && c < 0x7F) {
    out = {Input::Text, static_cast<char>(c), 0, 0};
    return true;
  }
  return false;
}

int RunMenu(const Places& places, Loaded& loaded, Discovery& discovery,
            const std::vector<std::string>& clientWords) {
  if (SDL_Init(0) != 0) return ExitFailed;
  MenuState state;
  state.Prefs = loaded.Prefs;
  state.Bots = loaded.Bots;
  state.PortText = std::to_string(loaded.Port);
  if (loaded.File.Damaged()) state.Message = "settings file damaged: see the terminal";
  Window window;
  PadState pad;
  if (!OpenWindow(window, places, state.Prefs, loaded.PadIndex)) {
    Say(std::string("no window: ") + SDL_GetError());
    SDL_Quit();
    return ExitFailed;
  }
  discovery.Browse();
  const auto start = Clock::now();
  bool saidNoDaemon = false;
  bool quit = false;
  Uint32 lastDraw = 0;
  bool dirty = true;
  while (!quit && !StopRequested) {
    discovery.Poll(0);
    if (discovery.TakeChange()) {
      SetGames(state, discovery.Games());
      dirty = true;
    }
    const bool noDaemon = !discovery.Available() && MsSince(start) > DaemonGraceMs;
    if (noDaemon != !state.LanNote.empty()) {
      state.LanNote = noDaemon ? "LAN search needs the Avahi daemon" : "";
      dirty = true;
      if (noDaemon && !saidNoDaemon) Say(NoDaemon);
      saidNoDaemon |= noDaemon;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) quit = true;
      if (e.type == SDL_VIDEORESIZE) window.Surface = SetMode(e.resize.w);
      if (e.type == SDL_VIDEOEXPOSE || e.type == SDL_VIDEORESIZE) dirty = true;
      MenuEvent event;
      if (!ToMenuEvent(e, window, loaded, pad, event)) continue;
      dirty = true;
      const MenuAction action = Step(state, event);
      if (action.Act == Act::Quit) quit = true;
      if (action.Act == Act::SavePreferences) {
        SaveSettings(loaded, state, state.Message);
        window.Smoothing = state.Prefs.Smoothing;
      }
      if (action.Act == Act::Host || action.Act == Act::Join) {
        Match match;
        match.Host = action.Act == Act::Host;
        match.Plan = {action.Port, action.Bots};
        match.Address = action.Address;
        match.Port = action.Port;
        match.ClientWords = PreferenceWords(state.Prefs);
        match.ClientWords.insert(match.ClientWords.end(), clientWords.begin(), clientWords.end());
        if (match.Host && (action.Bots != loaded.Bots || action.Port != loaded.Port)) {
          loaded.File.SetInt(GroupHost, KeyBots, action.Bots);
          loaded.File.SetInt(GroupHost, KeyPort, action.Port);
          loaded.Bots = action.Bots;
          loaded.Port = action.Port;
          std::string error;
          if (!loaded.File.Damaged() && !loaded.File.Save(&error)) Say(error);
        }
        // One window at a time: the client's takes the launcher's place.
        CloseWindow(window);
        const std::string problem = PlayMatch(places, discovery, match, AnnounceName(state.Prefs));
        if (!problem.empty()) Say(problem);
        state.Message = problem;
        if (StopRequested) break;
        if (!OpenWindow(window, places, state.Prefs, loaded.PadIndex)) {
          SDL_Quit();
          return ExitFailed;
        }
        break;
      }
    }
    if (!window.Surface) break;
    if (dirty || SDL_GetTicks() - lastDraw >= 125) {
      Present(window, state);
      lastDraw = SDL_GetTicks();
      dirty = false;
    }
    SDL_Delay(15);
  }
  if (window.Surface) CloseWindow(window);
  SDL_Quit();
  return ExitOk;
}

// ---- Command-line actions -------------------------------------------------

int RunList() {
  Discovery discovery;
  discovery.Browse();
  const auto start = Clock::now();
  while (MsSince(start) < ListMs && !StopRequested) discovery.Poll(20);
  if (!discovery.Available()) {
    Say(NoDaemon);
    return ExitFailed;
  }
  for (const Game& g : discovery.Games())
    std::printf("%s\t%s\t%d\n", ShownText(g.Name, 63).c_str(), g.Address.c_str(), g.Port);
  return ExitOk;
}

int RunAnnounce(const CommandLine& line) {
  const std::string name =
      line.Name.empty()
          ? "Blastgrid on " + HostName() +
                (line.Port == DefaultServerPort ? "" : " (" + std::to_string(line.Port) + ")")
          : line.Name;
  Discovery discovery;
  discovery.Announce(name, line.Port);
  bool said = false;
  const auto start = Clock::now();
  // Waits for the daemon when it is not there yet, and comes back with it.
  while (!StopRequested) {
    discovery.Poll(200);
    if (!said && !discovery.Available() && MsSince(start) > DaemonGraceMs) {
      Say(std::string(NoDaemon) + "; waiting for it");
      said = true;
    }
  }
  return ExitOk;
}

int RunClientAlone(const Places& places, const std::vector<std::string>& words) {
  char cwd[4096] = {};
  const std::vector<std::string> anchored =
      AnchorThemeWords(words, getcwd(cwd, sizeof cwd - 1) ? cwd : ".");
  std::vector<std::string> argv = {places.Programs + "/blastgridclient"};
  argv.insert(argv.end(), anchored.begin(), anchored.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (chdir(places.Data.c_str()) != 0) {
    Say("cannot enter the data directory " + places.Data);
    return ExitFailed;
  }
  execv(args[0], args.data());
  Say("cannot start " + argv[0]);
  return ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> words(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(words, line, &error)) {
    Say(error);
    return ExitUsage;
  }
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const Places places = FindPlaces();
  switch (line.Mode) {
    case Mode::Help: std::fputs(Usage, stdout); return ExitOk;
    case Mode::List: return RunList();
    case Mode::Announce: return RunAnnounce(line);
    case Mode::Client: return RunClientAlone(places, line.ClientWords);
    default: break;
  }
  Loaded loaded;
  LoadSettings(loaded, places, true);
  Discovery discovery;
  char cwd[4096] = {};
  const std::vector<std::string> clientWords =
      AnchorThemeWords(line.ClientWords, getcwd(cwd, sizeof cwd - 1) ? cwd : ".");
  if (line.Mode == Mode::Menu) return RunMenu(places, loaded, discovery, clientWords);

  Match match;
  match.Host = line.Mode == Mode::Host;
  match.Plan = {line.Port > 0 ? line.Port : loaded.Port, line.Bots >= 0 ? line.Bots : loaded.Bots};
  match.Address = line.Address;
  match.Port = match.Host ? match.Plan.Port : (line.Port > 0 ? line.Port : DefaultServerPort);
  match.ClientWords = PreferenceWords(loaded.Prefs);
  match.ClientWords.insert(match.ClientWords.end(), clientWords.begin(), clientWords.end());
  const std::string problem = PlayMatch(places, discovery, match, AnnounceName(loaded.Prefs));
  if (!problem.empty()) {
    Say(problem);
    return ExitFailed;
  }
  return ExitOk;
}
