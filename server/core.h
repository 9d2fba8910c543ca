// The server's game core: everything the server decides, with no socket, no
// clock and no random source of its own. The receive loop hands it one
// datagram at a time together with its source and a millisecond reading; the
// core answers through a ServerSink (datagrams to addresses, console lines).
// Tests and fuzzers drive whole matches through HandleDatagram alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "server/effects.h"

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
};

// The repair stream's memory: the tile last sent for each changeable cell,
// in the fixed round-robin order (column by column, row by row) of the 113
// inner cells that are not pillars, and where the next round goes on.
struct RepairTable {
  static constexpr int Cells = (ArenaColumns - 2) * (ArenaRows - 2) - 30;
  static constexpr std::uint8_t Unknown = 0xff;  // nothing sent yet for the cell
  // RecTile records that fit one datagram with its RecEnd: 11.
  static constexpr int PerDatagram = (MaxDatagram - 1) / 4;

  std::uint8_t LastTile[ArenaCells];
  int Next = 0;  // index into the round-robin order

  RepairTable() { Clear(); }
  void Clear();
  void Note(int column, int row, std::uint8_t tile) {
    if (column >= 0 && column < ArenaColumns && row >= 0 && row < ArenaRows)
      LastTile[column * ArenaRows + row] = tile;
  }
  // Writes the next round-robin cells with a known tile as RecTile records
  // and the RecEnd into out (48 bytes); returns the datagram's length, 0 when
  // no cell has a tile yet (before the first match).
  std::size_t Fill(std::uint8_t* out);
};

// CellCode values of the arena.
inline constexpr std::int8_t CellFloor = 5;
inline constexpr std::int8_t CellItemBomb = 6;
inline constexpr std::int8_t CellItemRange = 7;
inline constexpr std::int8_t CellItemSpeed = 8;
inline constexpr std::int8_t CellItemDisease = 9;
inline constexpr std::int8_t CellBurning = 0x1f;
inline constexpr std::int8_t CellWall = 0x20;
inline constexpr std::int8_t CellCrumbling = 0x22;
inline constexpr std::int8_t CellBrick = 0x30;
inline constexpr std::int8_t CellBrickBomb = 0x31;
inline constexpr std::int8_t CellBrickRange = 0x32;
inline constexpr std::int8_t CellBrickSpeed = 0x33;
inline constexpr std::int8_t CellBrickDisease = 0x34;
inline constexpr std::int8_t CellBomb = 0x40;

// Disease values.
inline constexpr std::int32_t DiseaseNone = 0;
inline constexpr std::int32_t DiseaseImmune = 1;
inline constexpr std::int32_t DiseaseNoBombs = 2;
inline constexpr std::int32_t DiseaseAutoBomb = 3;
inline constexpr std::int32_t DiseaseSlow = 4;
inline constexpr std::int32_t DiseaseFast = 5;

// LifeCounter landmarks: 0 dead or waiting, 1..4 dying, 5..47 winner's hop,
// 48 alive, 49..148 alive and blinking.
inline constexpr std::int32_t LifeAlive = 48;

struct PlayerSlot {
  // Connection.
  std::int32_t Port = -1;  // -1: free
  std::uint32_t Address = 0;
  char Name[10] = {};
  std::int32_t SilenceCount = 0;
  std::uint8_t StatusCache[5] = {RecPlayer, 0, 0, 255, 0};
  // Game.
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t LifeCounter = 0;
  std::int32_t Disease = DiseaseNone;
  std::int8_t BombsLeft = 0;
  std::int8_t FlameRange = 0;
  std::int8_t Speed = 0;
  std::int8_t Score = 0;
  std::uint8_t Facing = 0;
  std::uint8_t WalkPhase = 0;
  std::int8_t IdleCount = 0;
};

// Everything the server knows between two datagrams. The core owns one and
// shows it read-only; a test builds one (or edits a copy of the core's) to
// set up a position and hands it in with ServerCore::Restore.
struct ServerState {
  ServerState() {
    for (int i = 0; i < SlotCount; ++i) Slots[i].StatusCache[1] = static_cast<std::uint8_t>(i);
  }

  bool Connected(int slot) const { return Slots[slot].Port != -1; }
  std::int8_t& Cell(int column, int row) { return Arena[column * ArenaRows + row]; }
  std::int8_t Cell(int column, int row) const { return Arena[column * ArenaRows + row]; }

  PlayerSlot Slots[SlotCount];
  std::int8_t Arena[ArenaCells] = {};
  std::uint32_t LastTickClock = 0;
  std::uint32_t MatchStartClock = 0;
  EffectStores Effects;
  RepairTable Repair;
};

// The TickDatagram of one handled datagram: the effect tick's and the player
// pass's record groups gather here and go to every connected player whenever
// the next group would not fit. Every tile sent is noted for the repair stream.
class TickWriter {
 public:
  TickWriter(ServerState& state, ServerSink& sink) : state_(state), sink_(sink) {}

  // Appends a record group, sending the datagram so far first when the group
  // would not fit with its RecEnd.
  void Append(std::initializer_list<std::uint8_t> group);
  // The room check after a group: sends the datagram when offset + margin > 48.
  void CheckRoom(std::size_t margin);
  // Sends what is left.
  void Flush();

 private:
  void Send();

  ServerState& state_;
  ServerSink& sink_;
  RecordWriter out_;
};

// Sends one datagram to every connected player, slot by slot.
void SendToAll(const ServerState& state, ServerSink& sink, const std::uint8_t* data,
               std::size_t len);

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

  // The tile a client shows for a cell code that is not in motion.
  static std::uint8_t TileForCell(std::int8_t code);

 private:
  // What handling one datagram carries from step to step.
  struct Turn {
    Turn(ServerState& state, ServerSink& sink, const Endpoint& from, std::uint32_t reading)
        : Source(from), Now(reading), Tick(state, sink) {}
    Endpoint Source;              // where the datagram came from; replies go there
    std::uint32_t Now;            // the clock reading it arrived at
    std::uint8_t Figure[5] = {};  // the sender's figure record as this datagram leaves it
    // The one text message this datagram may cause, sent last.
    std::uint8_t Message[47] = {};
    std::size_t MessageLength = 0;
    TickWriter Tick;
  };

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

  // --- arena and matches ---
  void GenerateArena();
  void StartMatch(const Turn& turn);
  void SendArenaSync();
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

  ServerSettings settings_;
  ServerState state_;
  ServerSink& sink_;
  RandomSource& random_;
};

// The game rules that need no more than the state and the TickDatagram.
// A bomb request by `slot` with `command` (its bomb bit, or an auto-bomb disease).
void DropBomb(ServerState& state, int slot, std::uint8_t command);
// Advances fuses, flames, crumbling bricks and burning items by one step.
void RunEffectTick(ServerState& state, TickWriter& tick);

}  // namespace bg
