// Shared by the bot, load, lossy-network and soak tests and the loopback
// benchmark: the real server as a child process, free loopback ports, and
// whole games played in-process by bot brains against the server core with
// a fake clock, checking the game's invariants after every datagram.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bot/brain.h"
#include "core.h"
#include "tests/support/invariants.h"

namespace bg::testing {

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();
std::uint32_t LoopbackIp();  // 127.0.0.1 in network byte order
// A UDP socket bound to 127.0.0.1 on a port the system picks.
int OpenLoopbackSocket();
// Sends to 127.0.0.1:port; the result is not looked at.
void SendToLoopback(int fd, std::uint16_t port, const std::uint8_t* data, std::size_t len);

// A program run as a child process whose standard output and error are
// collected through a pipe.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDir = {}, const std::vector<std::string>& env = {});
  // Reads what the child has written so far, without blocking.
  void Collect();
  const std::string& Output() { return output_; }
  // Waits up to timeoutMs for `text` to appear in the output.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // Counts the lines of the output that contain `text`.
  int CountLines(const std::string& text);
  bool Running();
  // Waits up to timeoutMs for the child to end; its exit status, or -1000
  // when it is still running, -2000 - signal when a signal ended it.
  int Wait(int timeoutMs);
  // SIGTERM, then SIGKILL if it does not end within a second.
  void Stop();
  void Signal(int signal);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1000;
  std::string output_;
};

// Starts the real server on 127.0.0.1 at a free port with the extra
// options, and waits for its "running..." line. Returns the port, 0 on failure.
std::uint16_t StartServer(ChildProcess& server, const std::vector<std::string>& extra);

// Kernel drop count of the UDP socket bound to 127.0.0.1:port (from
// /proc/net/udp), or -1 when it cannot be read.
long UdpSocketDrops(std::uint16_t port);

struct SimOptions {
  int players = 5;
  ServerSettings settings;
  std::uint32_t seed = 1;
  std::uint32_t stepMs = 20;  // fake milliseconds between two datagrams
  // Every this many matches a player leaves and joins again (0: never).
  int rejoinEvery = 0;
  // The rules' invariants are checked after every datagram (the figures are
  // gathered either way).
  bool checkInvariants = true;
  // The skill of each player's brain.
  bot::Level levels[SlotCount] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal,
                                  bot::Level::Normal, bot::Level::Normal};
};

struct SimTotals {
  unsigned matches = 0;          // "starting game..." lines
  unsigned wins[SlotCount] = {};
  unsigned timeUps = 0;          // matches ended by the clock with several players alive
  unsigned deaths[SlotCount] = {};
  unsigned kills[SlotCount] = {};
  unsigned suicides[SlotCount] = {};
  unsigned ownExplosions[SlotCount] = {};  // own bombs that went off while the owner was alive
  unsigned drops[SlotCount] = {};          // bombs dropped
  unsigned pickups = 0;
  std::uint64_t datagramsIn = 0;
  std::uint64_t datagramsOut = 0;
  std::size_t longestOut = 0;
  int peakFlames = 0;
  int peakBombs = 0;
};

// Bot brains playing against the server core, one datagram at a time, with
// a fake clock. Every datagram the core sends goes to the brain whose
// endpoint it names. After every handled datagram the invariants are
// checked; the first broken one is kept in Violation().
class SimGame final : public ServerSink, public RandomSource {
 public:
  explicit SimGame(const SimOptions& options);

  // Joins every player; false when a join is not answered with a slot.
  bool JoinAll();
  // One datagram from the next player in turn.
  void Step();
  // Plays until `matches` more matches have started, at most maxSteps datagrams;
  // stops early at the first broken invariant.
  void PlayMatches(unsigned matches, std::uint64_t maxSteps);

  const SimTotals& Totals() const { return totals_; }
  const std::string& Violation() const { return violation_; }
  bot::BotBrain& Brain(int player) { return *brains_[player]; }
  int SlotOf(int player) const { return slots_[player]; }
  ServerCore& Core() { return core_; }
  std::uint32_t Now() const { return now_; }

  // ServerSink and RandomSource.
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override;
  void Console(const std::string& line) override;
  int Rand() override;

 private:
  struct Outgoing {
    Endpoint to;
    std::uint8_t data[64];
    std::size_t len;
  };
  Endpoint EndpointOf(int player) const;
  void Handle(int player, const std::uint8_t* data, std::size_t len);
  void Deliver();
  void Rejoin(int player);
  void CheckInvariants();
  void CountEvents();
  void Fail(const std::string& what);

  SimOptions options_;
  ServerCore core_;
  std::vector<std::unique_ptr<bot::BotBrain>> brains_;
  std::vector<int> slots_;
  std::vector<Outgoing> outbox_;
  std::uint32_t now_ = 1000;
  std::uint32_t random_;
  int next_ = 0;
  bool matchStarted_ = false;
  // Before-images for the invariants.
  test::BombLedger ledger_;
  std::int32_t lifeBefore_[SlotCount] = {};
  BombList bombsBefore_;
  int sender_ = -1;
  SimTotals totals_;
  std::string violation_;
};

}  // namespace bg::testing
