// The bot's decisions, on bytes alone: it reads what the server sends a
// joined player (tile records, bomb ranges, StatusReplies), keeps its own
// picture of the arena, the bombs it has seen and the figures, and picks the
// command for its next InputDatagram. No socket and no clock: the shell
// hands in every datagram from the server and a millisecond reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/protocol.h"

namespace bg::bot {

inline constexpr int Columns = 15;
inline constexpr int Rows = 13;

// What the bot believes a cell holds, learnt from RecTile records.
enum class Seen : std::uint8_t {
  Floor,
  Wall,       // border and pillars, known from the arena's shape
  Brick,      // plain or hiding an item: they look alike
  Crumbling,
  Bomb,
  Flame,
  Burning,    // an item in flames: passable and harmless
  ItemBomb,
  ItemRange,
  ItemSpeed,
  ItemDisease,
};

struct Figure {
  int x = 0;
  int y = 255;      // 235..255: not drawn this reply
  int frame = 35;
  bool placed = false;  // a position has been seen since the figure came alive
  // The frame tells the life state: 0..30 walking or idle, 31..34 dying,
  // 35 and 36 hopping or out of the match.
  bool Alive() const { return frame <= 30; }
};

struct BombSeen {
  bool live = false;
  int column = 0;
  int row = 0;
  int range = -1;            // -1 until its RecRange arrives
  std::uint32_t firstSeen = 0;
  std::uint32_t lastSeen = 0;
  int ticksSeen = 0;         // tile records seen for it, one per effect tick
  bool own = false;
};

struct BrainStats {
  unsigned matchesSeen = 0;     // match starts seen (RecSound 3)
  unsigned bombsDropped = 0;    // bombs of ours that showed up in the arena
  unsigned ownExplosions = 0;   // of those, exploded while we were alive
  unsigned ownSurvived = 0;     // ... and we were still alive when its flames were out
  unsigned deaths = 0;          // times our figure was seen dying
};

class BotBrain {
 public:
  explicit BotBrain(std::uint32_t seed = 1);

  // After the JoinReply: forgets everything but the arena's walls. A newcomer
  // is told bricks and items only, so every other inner cell starts as floor.
  void Join(int slot);
  int Slot() const { return slot_; }

  // One datagram from the server after the join; reads at most 48 bytes and
  // never past len. Unknown or damaged records end the walk quietly.
  void HandleDatagram(const std::uint8_t* data, std::size_t len, std::uint32_t now);

  // The command for the next InputDatagram (CmdDown..CmdLeft or CmdIdle,
  // with BombBit when a bomb is wanted here).
  std::uint8_t ChooseCommand(std::uint32_t now);

  // --- the model, for the shell's figures and for tests ---
  Seen CellAt(int column, int row) const { return cells_[column][row]; }
  const Figure& FigureOf(int slot) const { return figures_[slot]; }
  int ScoreOf(int slot) const { return scores_[slot]; }
  int ClockMinutes() const { return minutes_; }
  int ClockSeconds() const { return seconds_; }
  const BombSeen* Bombs() const { return bombs_; }
  static constexpr int MaxBombs = 20;
  int OwnRange() const { return ownRange_; }
  int SpeedEstimate() const { return speed_; }
  const BrainStats& Stats() const { return stats_; }
  // Replies and tiles seen; for the shells' counters.
  unsigned StatusReplies() const { return statusReplies_; }

  // Ticks (of about 100 ms) until a flame reaches the cell: 0 a flame is
  // there now, Never when no bomb the bot knows of reaches it.
  static constexpr int Never = 1 << 20;
  int DangerAt(int column, int row) const { return danger_[column][row]; }
  // Recomputes the danger map from the bombs and flames seen (ChooseCommand
  // does this itself; tests call it to look at the map).
  void UpdateDanger(std::uint32_t now);

  // When set, the bot sends CmdIdle and nothing else (tests use it to let
  // the figures stand still).
  void SetPassive(bool passive) { passive_ = passive; }

 private:
  void ResetMatch();
  void ApplyRecord(const std::uint8_t* record, std::size_t len, std::uint32_t now);
  void ApplyTile(int column, int row, int tile, std::uint32_t now);
  void ApplyFigure(int slot, int x, int y, int frame, std::uint32_t now);
  void ForgetStale(std::uint32_t now);
  BombSeen* BombAt(int column, int row);
  int RangeOf(const BombSeen& bomb) const;
  int TicksLeft(const BombSeen& bomb, std::uint32_t now) const;
  // Calls mark(column, row, isBomb) for the centre and every cell a bomb at
  // (column, row) would set alight, and for a bomb an arm runs into.
  template <class Mark>
  void ForEachReach(int column, int row, int range, Mark&& mark) const;
  // Calls visit(column, row, seen) for the centre and every cell an arm
  // reaches, the cell that stops it included.
  template <class Visit>
  void ForEachReachCells(int column, int row, int range, Visit&& visit) const;
  bool Walkable(int column, int row) const;
  int TicksPerCell() const;
  // Breadth-first walk from (column, row): distance in cells and the first
  // cell of the way (column * Rows + row) for every cell reached. Fleeing
  // allows cells whose flames are not due while we pass; otherwise only
  // cells no bomb reaches.
  void Flood(int column, int row, bool flee, int dist[Columns][Rows],
             int first[Columns][Rows]) const;
  bool FindEscape(int column, int row, int& firstCell, int& distance) const;
  // Whether we could get away from a bomb of ours dropped at (column, row);
  // `trapped` (when given) counts the other players that bomb would catch
  // with no way out of its flames.
  bool HasEscapeWithBomb(int column, int row, std::uint32_t now, int& firstCell,
                         int* trapped = nullptr);
  int TrappedPlayers() const;
  int BombValue(int column, int row) const;
  // Open ways out of a cell: walkable neighbours no bomb reaches.
  int ExitsOf(int column, int row) const;
  // The nearest other player alive, by cells; -1 when there is none.
  int NearestOpponent(int column, int row) const;
  std::uint8_t Decide(std::uint32_t now);
  std::uint8_t CommandToward(int column, int row) const;
  // A random step: while fleeing into any cell without flames, otherwise
  // only into cells no bomb reaches.
  std::uint8_t Wander(bool fleeing);
  std::uint32_t NextRandom();
  int OwnLiveBombs() const;

  int slot_ = 0;
  Seen cells_[Columns][Rows];
  std::uint32_t cellTime_[Columns][Rows];  // when a passing state (flame, crumbling) was last seen
  int danger_[Columns][Rows];
  BombSeen bombs_[MaxBombs];
  Figure figures_[SlotCount];
  int scores_[SlotCount] = {};
  int minutes_ = 0, seconds_ = 0;
  int lastTileColumn_ = -1, lastTileRow_ = -1;  // RecRange refers to the record before it
  int maxRangeSeen_ = 2;

  // Our own figure.
  int ownRange_ = 2;
  int ownCapacity_ = 1;   // bombs we may have live at once
  int speed_ = 3;
  int speedSamples_[6] = {};
  int speedNext_ = 0;
  std::uint8_t lastCommand_ = CmdIdle;
  int lastX_ = -1, lastY_ = -1;
  int stillCount_ = 0;
  int wanderLeft_ = 0;
  int stuckX_ = -1, stuckY_ = -1;
  int goalColumn_ = -1, goalRow_ = -1;
  // A bomb imagined at our cell while we judge whether we could get away.
  int extraColumn_ = -1, extraRow_ = -1, extraRange_ = -1;
  std::uint8_t wanderCommand_ = CmdIdle;
  int dropColumn_ = -1, dropRow_ = -1;  // where we last asked for a bomb
  std::uint32_t dropTime_ = 0;
  std::uint32_t lastBombRequest_ = 0;
  bool wasAlive_ = false;
  // Survival checks: own bombs that exploded while we were alive.
  std::uint32_t survivalDue_[4] = {};
  int survivalCount_ = 0;

  unsigned statusReplies_ = 0;
  bool passive_ = false;
  BrainStats stats_;
  std::uint32_t random_;
};

}  // namespace bg::bot
