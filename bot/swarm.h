// The bots' socket shell: each bot has its own UDP socket, joins like the
// client does and then sends an InputDatagram every 100 ms, fed by its
// brain. One thread serves all bots of a swarm, waiting on all their sockets
// at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bot/brain.h"
#include "protocol/udp.h"

namespace bg::bot {

// What one bot saw on the wire; the load and lossy tests read these.
struct WireCounters {
  std::uint64_t InputsSent = 0;     // InputDatagrams other than the leave
  std::uint64_t StatusReplies = 0;  // 45-byte replies beginning with the clock record
  std::uint64_t Received = 0;       // datagrams from the server
  std::uint64_t Oversize = 0;       // datagrams longer than 48 bytes (never allowed)
  std::uint64_t Foreign = 0;        // datagrams from anywhere but the server
  std::size_t Longest = 0;          // longest datagram received
};

struct Bot {
  enum class State { Idle, Joining, Joined, Refused, Failed };
  std::string Name;
  udp::Socket Socket = udp::NoSocket;
  State State = State::Idle;
  int Slot = -1;
  std::uint16_t LocalPort = 0;
  BotBrain Brain;
  WireCounters Wire;
  std::uint32_t NextSend = 0;
  std::uint32_t LastHeard = 0;  // when the server last sent this bot anything
  unsigned Rejoins = 0;         // times it heard nothing for a while and joined again
  bool EverJoined = false;
  int LastScore = 0;  // the score last seen for our slot
  Bot(std::uint32_t seed, Level level) : Brain(seed, level) {}
};

// The summary of one bot, as printed when the program ends:
// "NAME matches=M wins=W kills=K deaths=D selfkills=S score=X".
std::string SummaryLine(const Bot& bot);

// Fill mode: how many bots keep `fill` players in the arena together with
// `others` players who are not ours, always leaving one slot free.
int FillTarget(int fill, int others);

class Swarm {
 public:
  Swarm() = default;
  ~Swarm();
  Swarm(const Swarm&) = delete;
  Swarm& operator=(const Swarm&) = delete;

  // Opens and binds a socket for a new bot (port 0: any free port).
  bool AddBot(const std::string& name, const Endpoint& local, std::uint32_t seed,
              std::string& error, Level level = Level::Normal);
  void SetServer(const Endpoint& server) { server_ = server; }

  // Sends each bot's JoinRequest and waits, at most timeoutMs per attempt,
  // for a JoinReply (2 bytes, 4 then the slot) from the server's address and
  // port; other datagrams are dropped. Bots without an answer ask again, up
  // to `attempts` times. Returns the number of bots that got a slot.
  int Join(int timeoutMs, int attempts);

  // Plays until `stop` is set or durationMs (0: no limit) have passed:
  // every joined bot sends one InputDatagram every 100 ms and reads all
  // that arrives. A joined bot that hears nothing from the server for
  // SilentServerMs leaves its slot (in case the server still keeps it) and
  // asks to join again until it is answered: the server was restarted, or
  // removed the bot while its process was paused.
  static constexpr std::uint32_t SilentServerMs = 2000;
  void Run(const std::atomic<bool>& stop, std::uint32_t durationMs);

  // Every joined bot sends its leave (CmdQuit with its slot) once.
  void Quit();

  // Fill mode (0: off): Run then joins and withdraws the bots added so far,
  // in order, so that FillTarget of them play.
  void SetFill(int fill) { fill_ = fill; }
  // `log` gets a line for each bot that joins, leaves or loses the server
  // while Run plays (nullptr: none).
  void SetLog(std::FILE* log) { log_ = log; }
  // One step of fill mode at `now`: at most one bot joins or leaves.
  void FillStep(std::uint32_t now);

  std::vector<std::unique_ptr<Bot>>& Bots() { return bots_; }
  // Reads what has arrived without blocking (Run does this itself).
  void Drain();
  static std::uint32_t NowMs();

 private:
  void Receive(Bot& bot, std::uint32_t now);
  void SendInput(Bot& bot, std::uint32_t now);
  void SendJoin(Bot& bot, std::uint32_t now);
  void Leave(Bot& bot);
  void Accept(Bot& bot, const std::uint8_t* data, std::size_t len, std::uint32_t now);
  void Rejoin(Bot& bot, std::uint32_t now);

  std::vector<std::unique_ptr<Bot>> bots_;
  Endpoint server_;
  int fill_ = 0;
  std::FILE* log_ = nullptr;
  std::uint32_t nextChange_ = 0;  // fill mode: no bot joins or leaves before this
  // Fill mode: the join under way is a probe's, sent at probeSent_; the
  // probe got in and the next count is its first.
  bool probing_ = false, probeCounts_ = false;
  std::uint32_t probeSent_ = 0;
};

}  // namespace bg::bot
