#include "launcher/match.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client/lifeline.h"
#include "launcher/shell.h"
#include "settings/settings.h"

namespace bg::launcher {
namespace {

constexpr int ServerStartMs = 3000;   // until the server's "running" line
constexpr int HostJoinWaitMs = 4000;  // until the bots start without the host
constexpr int ClientBindAttempts = 3;
constexpr int ClientNoBind = -5;  // the client's status when its port is taken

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

// The bridge's first line holds the link for browsers; it is shown to the
// host to pass on. A bridge that does not start leaves the match as it is.
void StartWebBridge(Children& children, const Places& places, const Match& match) {
  int out = -1;
  const pid_t bridge =
      children.Start(WebBridgeCommand(places, match.Plan, match.Web), "/", &out, false);
  if (bridge < 0) {
    Say("the browser bridge blastgridweb could not be started");
    return;
  }
  std::string line;
  const auto start = Clock::now();
  while (line.find('\n') == std::string::npos && MsSince(start) < ServerStartMs &&
         children.Running(bridge)) {
    pollfd ready{out, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out);
  const std::size_t link = line.find("http");
  if (link == std::string::npos) {
    Say("the browser bridge did not start (is TCP port " + std::to_string(match.Web.Port) +
        (match.Web.Secure() ? " in use, or the certificate or key unreadable?)" : " in use?)"));
    return;
  }
  Say("browsers join at " + line.substr(link, line.find(' ', link) - link));
}

}  // namespace

std::string PlayMatch(const Places& places, Discovery& discovery, const Match& match,
                      const std::string& announceName, PortMapper* mapper) {
  Children children;
  int serverOut = -1;
  std::string pending;
  std::string address = match.Host ? "" : match.Address;
  int port = match.Port;
  if (!match.ReplayFile.empty()) {
    // The replay picks a free port and names it in its first line.
    int replayOut = -1;
    const pid_t replay =
        children.Start(ReplayCommand(places, match.ReplayFile), "/", &replayOut, false);
    if (replay < 0) return "the replay could not be started";
    const auto start = Clock::now();
    port = 0;
    while (port == 0 && MsSince(start) < ServerStartMs && children.Running(replay)) {
      pollfd ready{replayOut, POLLIN, 0};
      poll(&ready, 1, 20);
      char buffer[256];
      const ssize_t n = read(replayOut, buffer, sizeof buffer);
      if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
      const std::size_t at = pending.find(" on port ");
      if (at != std::string::npos && pending.find(';', at) != std::string::npos)
        port = std::atoi(pending.c_str() + at + 9);
    }
    close(replayOut);
    pending.clear();
    if (port == 0) return "the recording could not be shown";
    address = "127.0.0.1";
  }
  if (match.Host) {
    const pid_t server =
        children.Start(ServerCommand(places, match.Plan, match.Watch), "/", &serverOut, false);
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
      // Asked to stop while the server was starting: nothing went wrong.
      if (StopRequested) return "";
      return "the server did not start (is port " + std::to_string(match.Plan.Port) + " in use?)";
    }
    discovery.Announce(announceName, match.Plan.Port);
    if (match.Web.Port > 0) StartWebBridge(children, places, match);
  }
  // The bots come once the host has joined, so that fill mode counts her
  // from the start (or after a while, should her join never show).
  const std::vector<std::string> botCommand = BotCommand(places, match.Plan);
  bool botsStarted = !match.Host || botCommand.empty();
  const auto clientStart = Clock::now();
  bool saidNoDaemon = false;
  auto StartBots = [&] {
    children.Start(botCommand, "/", nullptr, true);
    return true;
  };
  std::string result;
  int status = 0;
  pid_t client = -1;
  // The client plays this many seats, whatever count its settings file holds.
  setenv(PlayersVariable, std::to_string(match.Seats).c_str(), 1);
  // Another program may take the free port between our look and the
  // client's bind: then the client ends at once with NoBind and we try again.
  for (int attempt = 0; attempt < ClientBindAttempts && !StopRequested; ++attempt) {
    client =
        children.Start(ClientCommand(places, address, port, FreeLocalPort(), match.ClientWords),
                       places.Data, nullptr, false);
    while (!StopRequested && children.Running(client, &status)) {
      if (mapper) {
        const std::string lost = mapper->Keep(NowMs());
        if (!lost.empty()) Say(lost);
      }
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
  // The status as the shell reads it: the low 8 bits of the client's -102.
  const bool serverGone = WIFEXITED(status) && WEXITSTATUS(status) == (ExitServerGone & 0xff);
  if (client < 0) result = "the client could not be started";
  else if (!StopRequested && serverGone) result = "the game ended: the server went away";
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

}  // namespace bg::launcher
