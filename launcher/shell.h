// What the launcher's shells share: the stop flag the signal handlers set,
// the clock, the exit statuses and the one way of telling the player on the
// terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

namespace bg::launcher {

using Clock = std::chrono::steady_clock;

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr int DaemonGraceMs = 1000;  // how long the daemon may take to answer
constexpr const char* NoDaemon =
    "LAN search needs the Avahi daemon (avahi-daemon), which is not running";

// Set by SIGTERM, SIGINT and SIGHUP: every loop ends and stops its children.
extern volatile std::sig_atomic_t StopRequested;

void Say(const std::string& line);
int MsSince(Clock::time_point start);
// The launcher's clock in milliseconds: the router's lease, the info query.
std::int64_t NowMs();
std::string HostName();

}  // namespace bg::launcher
