// The bot's view of the game, read from the records the server sends a
// joined player and nothing else: the cells, the bombs with their fuses and
// reach, the five figures, the scores and the clock, the players' names and
// the bot's own figures (bombs dropped, deaths, wins, kills).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/arena.h"
#include "protocol/protocol.h"

namespace bg::bot {

// The server counts effect ticks at most every 100 ms; a bomb explodes in
// the 49th tick after its first tile, a flame lasts five ticks after the one
// that made it.
inline constexpr int FuseTicks = 49;
inline constexpr int FlameTicks = 5;
inline constexpr std::uint32_t TickMs = 100;
inline constexpr int StartRange = 2;  // flame range and bombs at a match's start
inline constexpr int StartCapacity = 1;

// The step of each walking command: CmdDown, CmdRight, CmdUp, CmdLeft.
inline constexpr int CommandDx[4] = {0, 1, 0, -1};
inline constexpr int CommandDy[4] = {1, 0, -1, 0};

// What the bot believes a cell holds, learnt from RecTile records.
enum class Seen : std::uint8_t {
  Floor,
  Wall,   // border and pillars, known from the arena's shape
  Brick,  // plain or hiding an item: they look alike
  Crumbling,
  Bomb,
  Flame,
  Burning,  // an item in flames: passable and harmless
  ItemBomb,
  ItemRange,
  ItemSpeed,
  ItemDisease,
};

inline bool IsItem(Seen s) {
  return s == Seen::ItemBomb || s == Seen::ItemRange || s == Seen::ItemSpeed ||
         s == Seen::ItemDisease;
}

// What a tile index shows, for the bot; false for indices the server never sends.
bool SeenOfTile(int tile, Seen& seen);

struct Figure {
  int X = 0;
  int Y = 255;  // 235..255: not drawn this reply
  int Frame = 35;
  bool Placed = false;   // a position has been seen since the figure came alive
  bool Visible = false;  // drawn in the last reply
  // While a blinking figure is hidden, X and Y are an estimate: the last
  // place seen plus the last step (another's) or our own command's step.
  int SeenX = 0, SeenY = 0;   // the last place drawn
  int StepX = 0, StepY = 0;   // the move between the last two places drawn
  std::uint32_t MovedAt = 0;  // when another's figure was last seen to move or come alive
  // The frame tells the life state: 0..30 walking or idle, 31..34 dying,
  // 35 and 36 hopping or out of the match.
  bool Alive() const { return Frame <= 30; }
  bool Dying() const { return Frame >= 31 && Frame <= 34; }
  bool Hopping() const { return Frame >= 35 && Visible; }
  CellPos Cell() const { return CellOfPosition(X, Y); }
};

struct BombSeen {
  bool Live = false;
  int Column = 0;
  int Row = 0;
  int Range = -1;  // -1 until its RecRange arrives
  std::uint32_t FirstSeen = 0;
  std::uint32_t LastSeen = 0;
  int TicksSeen = 0;  // tile records seen for it, one per effect tick
  bool Own = false;
};

struct BrainStats {
  unsigned MatchesSeen = 0;    // match starts seen (RecSound 3)
  unsigned BombsDropped = 0;   // bombs of ours that showed up in the arena
  unsigned OwnExplosions = 0;  // of those, exploded while we were alive
  unsigned OwnSurvived = 0;    // ... and we were still alive when its flames were out
  unsigned Deaths = 0;         // times our figure was seen dying
  unsigned Wins = 0;           // hops begun with nobody else standing
  unsigned Kills = 0;          // kill messages naming us as the killer of another
  unsigned SelfKills = 0;      // kill messages naming us on both sides
};

class ArenaView {
 public:
  static constexpr int MaxBombs = 20;

  // After the JoinReply: forgets everything but the arena's walls. A newcomer
  // is told bricks and items only, so every other inner cell starts as floor.
  void Join(int slot);
  // One datagram from the server after the join; reads at most 48 bytes and
  // never past len. Unknown or damaged records end the walk quietly.
  void HandleDatagram(const std::uint8_t* data, std::size_t len, std::uint32_t now);
  // The command just sent (the walking speed is measured against it).
  void NoteCommand(std::uint8_t command) { lastCommand_ = command; }
  // A bomb we asked for at (column, row): it is ours when it shows up there.
  void NoteDrop(int column, int row, std::uint32_t now);
  // The cell of a drop still waiting to show, or false.
  bool PendingDrop(std::uint32_t now, CellPos& cell) const;
  // Lets flames, crumbling bricks and bombs go whose ending tile was lost.
  void ForgetStale(std::uint32_t now);

  int Slot() const { return slot_; }
  Seen CellAt(int column, int row) const { return cells_[column][row]; }
  bool Walkable(int column, int row) const;
  const Figure& FigureOf(int slot) const { return figures_[slot]; }
  const Figure& Own() const { return figures_[slot_]; }
  // Another player's figure, alive and with a known position.
  bool IsOpponent(int slot) const;
  int ScoreOf(int slot) const { return scores_[slot]; }
  int ClockMinutes() const { return minutes_; }
  int ClockSeconds() const { return seconds_; }
  const BombSeen* Bombs() const { return bombs_; }
  const BombSeen* BombAt(int column, int row) const;
  int RangeOf(const BombSeen& bomb) const;
  int TicksLeft(const BombSeen& bomb, std::uint32_t now) const;
  int OwnLiveBombs() const;
  int OwnRange() const { return ownRange_; }
  // The longest reach of a bomb seen this match: what another's bomb may have.
  int LongestRange() const { return std::max(maxRangeSeen_, 3); }
  int OwnCapacity() const { return ownCapacity_; }
  int SpeedEstimate() const { return speed_; }
  // The slowest of the last few steps: what a way out must be reckoned
  // with (a slow disease shows as steps of one pixel among longer ones).
  int SlowSpeed() const;
  // Whether a player holds the slot at `now`, as far as the name records,
  // the leave messages and the StatusReplies' figures tell. The server
  // removes a silent player without a line, leaving its figure hidden where
  // it was: a hidden figure that shows no sign of life for a while frees its
  // slot if it was in play, or once a match has started without it.
  bool SlotTaken(int slot, std::uint32_t now) const;
  const std::string& NameOf(int slot) const { return names_[slot]; }
  // Whether the player has been seen dropping a bomb since it joined.
  bool Bombs(int slot) const { return bomber_[slot]; }
  const BrainStats& Stats() const { return stats_; }
  unsigned StatusReplies() const { return statusReplies_; }

 private:
  void ResetMatch();
  void ApplyRecord(const std::uint8_t* record, std::size_t len, std::uint32_t now);
  void ApplyTile(int column, int row, int tile, std::uint32_t now);
  void ApplyFigure(int slot, int x, int y, int frame, std::uint32_t now);
  void ApplyText(int slot, const std::uint8_t* text, std::size_t len, std::uint32_t now);
  BombSeen* FindBomb(int column, int row);

  int slot_ = 0;
  Seen cells_[ArenaColumns][ArenaRows];
  std::uint32_t cellTime_[ArenaColumns][ArenaRows];  // when a passing state was last seen
  BombSeen bombs_[MaxBombs];
  Figure figures_[SlotCount];
  int scores_[SlotCount] = {};
  std::string names_[SlotCount];
  bool connected_[SlotCount] = {};
  bool bomber_[SlotCount] = {};
  // Signs of life: the last time each slot's name arrived or its figure
  // record changed or showed, and what that record was.
  std::uint32_t lastSign_[SlotCount] = {};
  std::uint8_t lastFigure_[SlotCount][3] = {};
  std::uint32_t matchStart_ = 0;
  bool matchStartSeen_ = false;
  int minutes_ = 0, seconds_ = 0;
  int lastTileColumn_ = -1, lastTileRow_ = -1;  // RecRange refers to the record before it
  int maxRangeSeen_ = StartRange;

  int ownRange_ = StartRange;
  int ownCapacity_ = StartCapacity;  // bombs we may have live at once
  int speed_ = 3;
  int speedSamples_[6] = {};
  int speedNext_ = 0;
  std::uint8_t lastCommand_ = CmdIdle;
  int lastX_ = -1, lastY_ = -1;
  int dropColumn_ = -1, dropRow_ = -1;  // where we last asked for a bomb
  std::uint32_t dropTime_ = 0;
  bool wasAlive_ = false;
  bool hopBegun_ = false;  // this datagram showed our hop begin
  // Survival checks: own bombs that exploded while we were alive.
  std::uint32_t survivalDue_[4] = {};
  int survivalCount_ = 0;

  unsigned statusReplies_ = 0;
  BrainStats stats_;
};

}  // namespace bg::bot
