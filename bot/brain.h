// The bot's decisions, on bytes alone: it reads what the server sends a
// joined player into its view (bot/view.h), works out where flames will be
// (bot/danger.h) and picks the command for its next InputDatagram. No
// socket and no clock: the shell hands in every datagram from the server
// and a millisecond reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bot/danger.h"
#include "bot/view.h"

namespace bg::bot {

// How well a bot plays. Every level sees only what a client sees.
enum class Level : std::uint8_t {
  Easy,    // thinks slowly, now and then steps wrong, seldom bombs to trap
  Normal,  // clears bricks, collects items, bombs players it meets
  Hard,    // hunts: drops where a player's last way out closes, else only where it pays
};
inline constexpr int LevelCount = 3;
// "easy", "normal", "hard"; false for anything else.
bool ParseLevel(const char* text, Level& level);
const char* LevelName(Level level);

// What a decision weighs, in points of a cell's score.
struct Weights {
  int Brick;        // a brick a bomb here would break
  int BurntItem;    // an item a bomb here would burn (negative)
  int Player;       // a player in a bomb's reach
  int LackingExit;  // more for each of three ways out the player lacks
  int ShutIn;       // a player the bomb leaves no way out of its flames (hard)
  int Squeeze;      // per safe cell fewer than SqueezeRoom left to a player (hard)
  int ItemBomb;     // items worth walking to
  int ItemRange;
  int ItemSpeed;
  int PerCell;       // cost of each cell of the way there
  int KeepPlan;      // the goal chosen last time
  int PerCellApart;  // closing in on a player: cost per cell between us
};

class BotBrain {
 public:
  explicit BotBrain(std::uint32_t seed = 1, Level level = Level::Normal);

  // After the JoinReply: forgets everything but the arena's walls.
  void Join(int slot);
  int Slot() const { return view_.Slot(); }
  Level GetLevel() const { return level_; }

  // One datagram from the server after the join; reads at most 48 bytes.
  void HandleDatagram(const std::uint8_t* data, std::size_t len, std::uint32_t now) {
    view_.HandleDatagram(data, len, now);
  }

  // The command for the next InputDatagram (CmdDown..CmdLeft or CmdIdle,
  // with BombBit when a bomb is wanted here).
  std::uint8_t ChooseCommand(std::uint32_t now);

  // --- the model, for the shell's figures and for tests ---
  const ArenaView& View() const { return view_; }
  Seen CellAt(int column, int row) const { return view_.CellAt(column, row); }
  const Figure& FigureOf(int slot) const { return view_.FigureOf(slot); }
  int ScoreOf(int slot) const { return view_.ScoreOf(slot); }
  int ClockMinutes() const { return view_.ClockMinutes(); }
  int ClockSeconds() const { return view_.ClockSeconds(); }
  const BombSeen* Bombs() const { return view_.Bombs(); }
  static constexpr int MaxBombs = ArenaView::MaxBombs;
  int OwnRange() const { return view_.OwnRange(); }
  int SpeedEstimate() const { return view_.SpeedEstimate(); }
  const BrainStats& Stats() const { return view_.Stats(); }
  unsigned StatusReplies() const { return view_.StatusReplies(); }

  // Ticks (of about 100 ms) until a flame reaches the cell: 0 a flame is
  // there now, Never when no bomb the bot knows of reaches it.
  static constexpr int Never = bot::Never;
  int DangerAt(int column, int row) const { return danger_.At(column, row); }
  // Recomputes the danger map from the bombs and flames seen (ChooseCommand
  // does this itself; tests call it to look at the map).
  void UpdateDanger(std::uint32_t now);

  // When set, the bot sends CmdIdle and nothing else (tests use it to let
  // the figures stand still).
  void SetPassive(bool passive) { passive_ = passive; }

 private:
  std::uint8_t Decide(std::uint32_t now);
  // The danger map as this level sees it, with the `imagined` bombs.
  void Compute(std::uint32_t now, std::span<const Blast> imagined = {});
  std::uint8_t Flee(CellPos at);
  // The flight's command, kept from turning back and forth on a boundary.
  std::uint8_t Steady(std::uint8_t command, CellPos here);
  int TicksPerCell() const;
  // Whether we could get away from a bomb of ours dropped at `at`, given the
  // danger map computed with that bomb; the first step of the way out.
  bool CanEscapeFrom(CellPos at, CellPos& firstStep) const;
  // With the bomb imagined at `at` in the danger map: the players it leaves
  // no way out, and the safe cells left to the one with the least room.
  void JudgeTrap(const Blast& bomb, int& shutIn, int& leastRoom) const;
  // The worth of a bomb at `at` for what it breaks and whom it reaches.
  int BombValue(CellPos at) const;
  // Hard: the worth of a bomb at `at` for the players it shuts in or
  // squeezes, 0 when we could not get away from it.
  int TrapValue(CellPos at, std::uint32_t now);
  int ItemValue(Seen item, CellPos at) const;
  // Open ways out of a cell: walkable neighbours no bomb reaches.
  int ExitsOf(int column, int row) const;
  // The nearest other player alive, by cells; -1 when there is none.
  int NearestOpponent(CellPos at) const;
  bool OpponentWithin(CellPos at, int cells) const;
  std::uint8_t CommandToward(CellPos cell) const;
  // A random step: while fleeing into any cell without flames, otherwise
  // only into cells no bomb reaches.
  std::uint8_t Wander(bool fleeing);
  std::uint32_t NextRandom();
  bool Drop(CellPos at, std::uint32_t now);

  ArenaView view_;
  DangerMap danger_;
  Level level_;
  const Weights* weights_;
  std::uint8_t lastCommand_ = CmdIdle;
  int stillCount_ = 0;
  int wanderLeft_ = 0;
  unsigned turns_ = 0;
  std::uint32_t lastThink_ = 0;  // one bit per decision while fleeing: turned back
  int stuckX_ = -1, stuckY_ = -1;
  CellPos goal_{-1, -1};
  CellPos refuge_{-1, -1};  // where we last fled to
  std::uint8_t wanderCommand_ = CmdIdle;
  bool passive_ = false;
  std::uint32_t random_;
};

}  // namespace bg::bot
