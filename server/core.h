// The server's game core: everything the server decides, with no socket, no
// clock and no random source of its own. The receive loop hands it one
// datagram at a time together with its source and a millisecond reading; the
// core answers through a ServerSink (datagrams to addresses, console lines).
// Tests and fuzzers drive whole matches through HandleDatagram alone.
//
// The state it keeps is in server/state.h, the rules' entry points in
// server/rules.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "server/guard.h"
#include "server/info.h"
#include "server/state.h"

namespace bg {

class ServerSink {
 public:
  virtual ~ServerSink() = default;
  virtual void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) = 0;
  // One console line, with its line break.
  virtual void Console(const std::string& line) = 0;
  // Told once of every datagram just sent to all players and of every
  // StatusReply just sent, for those who watch or record; nothing by default.
  virtual void SentToAll(const std::uint8_t* /*data*/, std::size_t /*len*/) {}
  virtual void SentStatus(const std::uint8_t* /*reply*/) {}
};

// The arena generator's draws. The shell uses the C library's rand(), never
// seeded, so every run draws the same arenas; tests may substitute their own.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual int Rand() = 0;
};

class StdRandom final : public RandomSource {
 public:
  int Rand() override;
};

struct ServerSettings {
  std::int8_t StartSpeed = 3;
  bool Eternal = false;
  std::uint32_t MatchTime = 300000;
  // After every effect tick, one more datagram repeats the last tile sent for
  // the next cells in turn, so views that lost a RecTile heal.
  bool Repair = false;
  // Answers info queries (protocol/info.h), naming this theme.
  bool Info = false;
  std::string InfoTheme;
  // Limits on what one sender may do (server/guard.h); off, the server
  // answers exactly as without them.
  bool Guard = false;
};

class TickWriter;

class ServerCore {
 public:
  ServerCore(const ServerSettings& settings, ServerSink& sink, RandomSource& random);

  // Handles one received datagram (at most its first 48 bytes are looked at)
  // from `from` at millisecond reading `now`. Returns false when the server
  // is to end with status 0 (the last player left without -eternal).
  bool HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                      std::uint32_t now);

  const ServerSettings& Settings() const { return settings_; }
  const ServerState& State() const { return state_; }
  // Replaces everything the server knows, as a position set up by a test.
  void Restore(const ServerState& state) { state_ = state; }

 private:
  // What handling one datagram carries from step to step (server/rules.h).
  struct Turn;

  // --- connections ---
  bool NoneConnected() const;
  // The slot a JoinRequest would get now; -1 when all are taken.
  int LowestFreeSlot() const;
  bool CheckSender(const InputDatagram& input, const Endpoint& from) const;
  void RelayChat(const ChatDatagram& chat);
  // False when the join was refused (no StatusReply follows).
  bool JoinPlayer(Turn& turn, const JoinRequest& request);
  // False when the server is to shut down.
  bool LeavePlayer(Turn& turn, int slot);
  void SendNewcomerSync(const Turn& turn, int slot);
  // The counters every StatusReply advances: the sender's blink, the match
  // clock's end, every player's silence. Returns what the reply shows.
  StatusView AdvanceStatus(Turn& turn, int slot);
  void SendStatusReply(const Turn& turn, int slot, const StatusView& view);
  void RemoveSilentPlayer(int slot);
  void PostKillMessage(Turn& turn, int victim, int killer);
  void SendMessage(Turn& turn);
  // One console line; with the guard, a repeat of the line before is folded.
  void Say(const std::string& line);

  // --- arena and matches ---
  void GenerateArena();
  void StartMatch(const Turn& turn);
  void SendArenaSync();
  // The arena's cells as a newcomer or, at a match start, everyone gets them.
  void SendCells(TickWriter& out, bool matchStart);
  // Fills the figure for an out-of-play player; true when it started a match.
  bool StepLifeState(Turn& turn, int slot);
  void StepBlink(Turn& turn, int slot);
  void CheckMatchTime();

  // --- movement ---
  void WalkPlayer(Turn& turn, int slot, int direction);
  void IdlePlayer(Turn& turn, int slot);

  // --- player pass ---
  void CheckPlayerCells(Turn& turn);

  // --- sending ---
  void SendToSender(const Turn& turn, const std::uint8_t* data, std::size_t len);
  void SendToAll(const std::uint8_t* data, std::size_t len);
  // With -repair: the next round of last-sent tiles to every player.
  void SendRepair();
  // With -info: the answer to an info query, when its source may have one.
  void AnswerInfo(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                  std::uint32_t now);
  // The match clock as the StatusReply shows it.
  void MatchClock(std::uint8_t& minutes, std::uint8_t& seconds) const;

  ServerSettings settings_;
  ServerState state_;
  ServerSink& sink_;
  RandomSource& random_;
  InfoDesk info_;
  Guard guard_;
};

}  // namespace bg
