// blastgrid: the game's front door. A menu (play on this network, host,
// join by address, settings) or the same actions from the command line; it
// starts the server, the computer players and the client, announces hosted
// games on the LAN, and stops everything it started when the player leaves.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/discovery.h"
#include "launcher/match.h"
#include "launcher/menu.h"
#include "launcher/processes.h"
#include "launcher/resolve.h"
#include "launcher/router.h"
#include "launcher/settings_file.h"
#include "launcher/shell.h"
#include "launcher/window.h"
#include "protocol/protocol.h"
#include "protocol/text.h"
#include "settings/settings.h"

using namespace bg;
using namespace bg::launcher;

namespace {

constexpr int ListMs = 1900;  // --list answers within 2 s

void OnStopSignal(int) { StopRequested = 1; }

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
    std::printf("%s\t%s\t%d\n", PrintableText(g.Name, 63, ShownOn::Font).c_str(), g.Address.c_str(),
                g.Port);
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

  // The clients we start watch for a silent server and ask before Esc
  // leaves (their settings can say otherwise).
  setenv(LaunchedVariable, "1", 1);
  const Places places = FindPlaces();
  switch (line.Mode) {
    case Mode::Help: std::fputs(Usage, stdout); return ExitOk;
    case Mode::Version: std::puts("blastgrid version " BLASTGRID_VERSION); return ExitOk;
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

  // From the command line nobody is asked: a player without a name plays
  // under the account's.
  if (loaded.Prefs.Name.empty()) loaded.Prefs.Name = AccountName();
  Match match;
  match.Host = line.Mode == Mode::Host;
  match.Plan = {line.Port > 0 ? line.Port : loaded.Port, line.Bots >= 0 ? line.Bots : loaded.Bots,
                ThemeWord(loaded.Prefs)};
  match.Port = match.Host ? match.Plan.Port : (line.Port > 0 ? line.Port : DefaultServerPort);
  if (!match.Host) {
    // The client takes a dotted address only: a name is looked up here.
    const Resolution found = ResolveHost(line.Address);
    if (!found.Ok) {
      Say(found.Problem);
      return ExitFailed;
    }
    match.Address = found.Dotted;
  }
  match.Web.Port = line.WebPort;
  // --players is for this game only; without it, the players chosen last.
  match.Seats = line.Players > 0 ? line.Players : loaded.Prefs.Seats;
  match.Plan.Seats = match.Seats;
  match.ClientWords = PreferenceWords(loaded.Prefs);
  match.ClientWords.insert(match.ClientWords.end(), clientWords.begin(), clientWords.end());
  // Only when asked on this command line: the saved setting is the menu's.
  std::unique_ptr<PortMapper> mapper;
  if (match.Host && line.Internet) {
    mapper = std::make_unique<PortMapper>(match.Plan.Port);
    for (const std::string& said : mapper->Open(NowMs()).Lines) Say(said);
  }
  const std::string problem =
      PlayMatch(places, discovery, match, AnnounceName(loaded.Prefs), mapper.get());
  if (mapper) mapper->Close();
  if (!problem.empty()) {
    Say(problem);
    return ExitFailed;
  }
  return ExitOk;
}
