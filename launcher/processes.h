// The programs the launcher starts: their command lines (built here and
// nowhere else) and the children themselves, tied to the launcher so that
// none outlives it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "launcher/menu.h"
#include "protocol/protocol.h"

namespace bg::launcher {

// Where the programs and their data are.
struct Places {
  std::string Programs;  // blastgridserver, blastgridclient, blastgridbot
  std::string Data;      // the client's working directory: font, sheet, themes/
};
// Finds both from the launcher's own path: the data directory relative to
// the programs as installed, or beside them as in the build tree.
Places FindPlaces();
std::vector<std::string> InstalledThemes(const std::string& dataDir);

struct HostPlan {
  int Port = DefaultServerPort;
  int Bots = 2;
  std::string Theme = "standard";  // named to those who ask what the game is like
  int Seats = 1;                   // players at the host's computer
};
// What a hosted game offers besides play.
struct WatchPlan {
  std::string Recordings;   // record every match into this directory ("" none)
  bool Spectators = false;  // take spectators at the port + SpectatorPortOffset
};

// The host's theme as the info query names it: the folder, or "standard".
std::string ThemeWord(const Preferences& prefs);

// What the player chose, turned into client options.
std::vector<std::string> PreferenceWords(const Preferences& prefs);

std::vector<std::string> ServerCommand(const Places& places, const HostPlan& plan,
                                       const WatchPlan& watch = {});
// The bridge's command (WebPlan in launcher/menu.h), serving the page from
// the data directory's web/.
std::vector<std::string> WebBridgeCommand(const Places& places, const HostPlan& plan,
                                          const WebPlan& web);
// Whether that page is installed (it is built only where the web tools are).
bool WebPageBuilt(const Places& places);
// Empty when no bot has a place: the host's seats fill the arena.
std::vector<std::string> BotCommand(const Places& places, const HostPlan& plan);
// address empty: the client's own default (this machine), which a server
// bound to every address answers.
std::vector<std::string> ClientCommand(const Places& places, const std::string& address,
                                       int serverPort, int localPort,
                                       const std::vector<std::string>& extraWords);

// blastgridreplay serving one recording on 127.0.0.1 at a port it picks.
std::vector<std::string> ReplayCommand(const Places& places, const std::string& file);

// The client's default local port when free, else the next free one.
int FreeLocalPort();

// A running child. With PR_SET_PDEATHSIG it gets SIGTERM when the launcher
// dies, however it dies; every child also joins one process group so a
// single signal reaches all of them.
class Children {
 public:
  ~Children();
  // Starts argv[0] in dir; with outputPipe, *outputPipe receives the read
  // end of its standard output (non-blocking); with quiet, its standard
  // output goes to /dev/null. Returns the pid, or -1.
  pid_t Start(const std::vector<std::string>& argv, const std::string& dir, int* outputPipe,
              bool quiet);
  // Whether pid is still running (reaps it when it has ended).
  bool Running(pid_t pid, int* status = nullptr);
  // SIGTERM to every child, SIGKILL to those left after a moment; waits for all.
  void StopAll();
  bool Empty() const { return pids_.empty(); }

 private:
  std::vector<pid_t> pids_;
  pid_t group_ = 0;
};

}  // namespace bg::launcher
