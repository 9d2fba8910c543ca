// Shared by the bot and soak tests: whole games played in-process by bot
// brains against the server core with a fake clock, checking the game's
// invariants after every datagram. Child processes, loopback sockets and
// free ports are in tests/support.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/brain.h"
#include "server/core.h"
#include "tests/support/child_process.h"
#include "tests/support/invariants.h"
#include "tests/support/udp_peer.h"

namespace bg::testing {

struct SimOptions {
  int Players = 5;
  ServerSettings Settings;
  std::uint32_t Seed = 1;
  std::uint32_t StepMs = 20;  // fake milliseconds between two datagrams
  // Every this many matches a player leaves and joins again (0: never).
  int RejoinEvery = 0;
  // The rules' invariants are checked after every datagram (the figures are
  // gathered either way).
  bool CheckInvariants = true;
  // The skill of each player's brain.
  bot::Level Levels[SlotCount] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal,
                                  bot::Level::Normal, bot::Level::Normal};
};

struct SimTotals {
  unsigned Matches = 0;  // "starting game..." lines
  unsigned Wins[SlotCount] = {};
  unsigned TimeUps = 0;  // matches ended by the clock with several players alive
  unsigned Deaths[SlotCount] = {};
  unsigned Kills[SlotCount] = {};
  unsigned Suicides[SlotCount] = {};
  unsigned OwnExplosions[SlotCount] = {};  // own bombs that went off while the owner was alive
  unsigned Drops[SlotCount] = {};          // bombs dropped
  unsigned Pickups = 0;
  std::uint64_t DatagramsIn = 0;
  std::uint64_t DatagramsOut = 0;
  std::size_t LongestOut = 0;
  int PeakFlames = 0;
  int PeakBombs = 0;
};

// One match as the harness saw it, for the tournament's measures; times
// are fake milliseconds from the match's start.
struct MatchLog {
  std::uint32_t Start = 0;
  std::uint32_t Length = 0;  // until the next match started
  bool TimeUp = false;
  int Winner = -1;                           // the slot of the last one standing
  std::uint32_t FirstDeath[SlotCount] = {};  // 0: did not die
  unsigned Drops[SlotCount] = {};
  unsigned Kills[SlotCount] = {};
  unsigned Suicides[SlotCount] = {};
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
  // Every match that has ended (a new one started after it).
  const std::vector<MatchLog>& Matches() const { return matches_; }
  const std::string& Violation() const { return violation_; }
  bot::BotBrain& Brain(int player) { return *brains_[player]; }
  int SlotOf(int player) const { return slots_[player]; }
  ServerCore& Core() { return core_; }
  std::uint32_t Now() const { return now_; }

  // ServerSink and RandomSource.
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override;
  void Console(const std::string& line) override;
  void SentToAll(const std::uint8_t* data, std::size_t len) override {
    if (Tap) Tap->SentToAll(data, len);
  }
  void SentStatus(const std::uint8_t* reply) override {
    if (Tap) Tap->SentStatus(reply);
  }
  int Rand() override;

  // Also told of what went to all and of every StatusReply (a recorder).
  ServerSink* Tap = nullptr;

 private:
  struct Outgoing {
    Endpoint To;
    std::uint8_t Data[64];
    std::size_t Len;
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
  std::vector<MatchLog> matches_;
  MatchLog current_;
  bool inMatch_ = false;
  std::string violation_;
};

// The tournament plays a fresh game, with the next seed, every this many
// matches.
inline constexpr unsigned TournamentMatchesPerGame = 25;
inline std::uint32_t TournamentGameSeed(std::uint32_t seed, unsigned game) {
  return seed + game * 7919;
}

// One match of a bot against a player who stands still.
struct StillMatch {
  ServerState Start;           // as the match began
  std::uint32_t StartNow = 0;  // the fake clock then
  int Hunter = 0, Still = 0;   // their slots
  MatchLog Log;
};

// Plays the tournament's "level:idle" games (one datagram each per 100 ms,
// sides swapped from game to game) until `matches` have ended, handing
// each to `each` as its game ends. False when the players could not join
// or a game stalled.
bool PlayAgainstStill(bot::Level level, std::uint32_t seed, unsigned matches,
                      const std::function<void(const StillMatch&)>& each);

}  // namespace bg::testing
