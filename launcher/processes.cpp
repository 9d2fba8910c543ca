#include "launcher/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "settings/settings.h"

namespace bg::launcher {
namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The client's font: its presence marks a data directory.
constexpr const char* DataMark = "Arial_10.bmp";

// The players at the host's computer, and the bots that join beside them: up
// to three bots make room for people who join (fill mode counts every player
// at the host's computer, and always leaves a slot free); four fill what the
// host's players leave of the arena for good.
int PeopleAtHost(const HostPlan& plan) { return std::clamp(plan.Seats, 1, SlotCount); }
int BotsJoining(const HostPlan& plan) {
  const int people = PeopleAtHost(plan);
  if (plan.Bots <= 0) return 0;
  if (plan.Bots < MaxBots) return std::max(0, std::min(plan.Bots + people, SlotCount - 1) - people);
  return std::max(0, std::min(plan.Bots, SlotCount - people));
}

}  // namespace

Places FindPlaces() {
  Places places;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : ".";
  const std::size_t slash = exe.rfind('/');
  places.Programs = slash == 0 ? std::string("/") : exe.substr(0, slash);
  const std::string installed = places.Programs + "/" + BLASTGRID_DATA_FROM_GAMES;
  char real[4096] = {};
  if (IsFile(installed + "/" + DataMark) && realpath(installed.c_str(), real)) places.Data = real;
  else places.Data = places.Programs;
  return places;
}

std::vector<std::string> InstalledThemes(const std::string& dataDir) {
  std::vector<std::string> themes;
  DIR* dir = opendir((dataDir + "/themes").c_str());
  if (!dir) return themes;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (IsFile(dataDir + "/themes/" + name + "/Blastgrid.bmp")) themes.push_back(name);
  }
  closedir(dir);
  std::sort(themes.begin(), themes.end());
  return themes;
}

std::vector<std::string> PreferenceWords(const Preferences& prefs) {
  std::vector<std::string> words;
  if (!prefs.Name.empty()) words.insert(words.end(), {"-n", prefs.Name});
  if (prefs.Theme >= 0 && prefs.Theme < static_cast<int>(prefs.Themes.size()) &&
      !prefs.Themes[prefs.Theme].empty())
    words.insert(words.end(), {"-t", "themes/" + prefs.Themes[prefs.Theme]});
  if (!prefs.Sound) words.push_back("-q");
  if (prefs.Music) words.push_back("-m");
  if (!prefs.Smoothing) words.push_back("-g");
  return words;
}

std::vector<std::string> ServerCommand(const Places& places, const HostPlan& plan,
                                       const WatchPlan& watch) {
  // Every address, so that the LAN can join; eternal, so that the arena
  // stays open while players come and go; repair, so that views lost on
  // Wi-Fi heal; guard, so that no player can spoil the game for the others;
  // info, so that others see the game before they join; gather, so that the
  // first match starts with the host and her computer players together.
  std::vector<std::string> argv = {places.Programs + "/blastgridserver",
                                   "-h",
                                   "0.0.0.0",
                                   "-p",
                                   std::to_string(plan.Port),
                                   "-eternal",
                                   "-repair",
                                   "-guard",
                                   "-info",
                                   plan.Theme};
  if (const int bots = BotsJoining(plan); bots > 0)
    argv.insert(argv.end(), {"-gather", std::to_string(PeopleAtHost(plan) + bots)});
  if (!watch.Recordings.empty())
    argv.insert(argv.end(), {"-d", watch.Recordings, "-l", plan.Theme});
  if (watch.Spectators)
    argv.insert(argv.end(), {"-v", std::to_string(plan.Port + SpectatorPortOffset)});
  return argv;
}

std::vector<std::string> ReplayCommand(const Places& places, const std::string& file) {
  // The one viewer steers with the game's keys: it has no console.
  return {places.Programs + "/blastgridreplay", "-h", "127.0.0.1", "-p", "0", "-keys", file};
}

std::string ThemeWord(const Preferences& prefs) {
  if (prefs.Theme <= 0 || prefs.Theme >= static_cast<int>(prefs.Themes.size()) ||
      prefs.Themes[prefs.Theme].empty())
    return "standard";
  return prefs.Themes[prefs.Theme];
}

bool WebPageBuilt(const Places& places) {
  return access((places.Data + "/web/index.html").c_str(), R_OK) == 0;
}

std::vector<std::string> WebBridgeCommand(const Places& places, const HostPlan& plan,
                                          const WebPlan& web) {
  std::vector<std::string> argv = {
      places.Programs + "/blastgridweb", "--port", std::to_string(web.Port), "--server-port",
      std::to_string(plan.Port),         "--root", places.Data + "/web"};
  if (web.Secure()) argv.insert(argv.end(), {"--cert", web.Certificate, "--key", web.Key});
  return argv;
}

std::vector<std::string> BotCommand(const Places& places, const HostPlan& plan) {
  const int bots = BotsJoining(plan);
  if (bots == 0) return {};
  std::vector<std::string> argv = {places.Programs + "/blastgridbot", "-h", "127.0.0.1", "-s",
                                   std::to_string(plan.Port)};
  if (plan.Bots < MaxBots)
    argv.insert(argv.end(), {"-f", std::to_string(PeopleAtHost(plan) + bots)});
  else argv.insert(argv.end(), {"-b", std::to_string(bots)});
  return argv;
}

std::vector<std::string> ClientCommand(const Places& places, const std::string& address,
                                       int serverPort, int localPort,
                                       const std::vector<std::string>& extraWords) {
  std::vector<std::string> argv = {places.Programs + "/blastgridclient", "-s",
                                   std::to_string(serverPort), "-p", std::to_string(localPort)};
  if (!address.empty()) argv.insert(argv.end(), {"-h", address});
  // Later words win in the client, so the player's own options come last.
  argv.insert(argv.end(), extraWords.begin(), extraWords.end());
  return argv;
}

int FreeLocalPort() {
  for (int port = DefaultClientPort; port < DefaultClientPort + 200; ++port) {
    if (port == DefaultServerPort) continue;
    const udp::Socket socket = udp::Open();
    if (socket == udp::NoSocket) break;
    const bool free = udp::Bind(socket, {udp::AnyAddress, static_cast<std::uint16_t>(port)});
    udp::Close(socket);
    if (free) return port;
  }
  return DefaultClientPort;
}

Children::~Children() { StopAll(); }

pid_t Children::Start(const std::vector<std::string>& argv, const std::string& dir, int* outputPipe,
                      bool quiet) {
  int fds[2] = {-1, -1};
  if (outputPipe && pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, group_);
    // Ends with the launcher, even when the launcher is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    if (outputPipe) dup2(fds[1], 1);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  if (outputPipe) {
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
    } else {
      fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
      *outputPipe = fds[0];
    }
  }
  if (pid < 0) return -1;
  setpgid(pid, group_);  // also here: whichever runs first
  if (group_ == 0) group_ = pid;
  pids_.push_back(pid);
  return pid;
}

bool Children::Running(pid_t pid, int* status) {
  if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) return false;
  int result = 0;
  if (waitpid(pid, &result, WNOHANG) == 0) return true;
  if (status) *status = result;
  std::erase(pids_, pid);
  return false;
}

void Children::StopAll() {
  if (pids_.empty()) return;
  for (pid_t pid : pids_) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!pids_.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(pids_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    if (!pids_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : pids_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pids_.clear();
  group_ = 0;
}

}  // namespace bg::launcher
