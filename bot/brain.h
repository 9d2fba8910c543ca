// The bot's decisions, on bytes alone: it reads what the server sends a
// joined player into its view (bot/view.h), works out where flames will be
// (bot/danger.h) and picks the command for its next InputDatagram. No
// socket and no clock: the shell hands in every datagram from the server
// and a millisecond reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bot/danger.h"
#include "bot/levels.h"
#include "bot/view.h"

namespace bg::bot {

// The score of a cell that is no goal at all.
inline constexpr int NoScore = -1000000;

// The command that takes a figure at (x, y), walking `speed` pixels a step,
// towards a neighbouring cell, or into the middle of its own; CmdIdle once
// it is there.
std::uint8_t StepToward(int x, int y, int speed, CellPos cell);
// Whether a figure at (x, y), walking `speed` pixels a step, gets out of
// its cell by `command` once it has dropped a bomb there.
bool LeavesOwnBomb(int x, int y, int speed, std::uint8_t command);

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
  // --- deciding (brain.cpp): Decide runs these steps in turn ---
  std::uint8_t Decide(std::uint32_t now);
  // Whether the figure is ours to move: alive, placed, on an inner cell.
  bool CanAct() const;
  // Counts decisions whose walk did not move the figure.
  void NoteProgress();
  // A stray step going on, a new one, or a step out of a corner we stick in.
  bool Stray(std::uint8_t& command);
  // A bomb here, when it pays and we would get away from it.
  bool DropHere(std::uint32_t now, std::uint8_t& command);
  // Whether a bomb at `at`, worth `value`, shuts no player in with a
  // player who bombs near: that one would get the chance to shut us in.
  bool Reckless(CellPos at, int value) const;
  // On the run: a bomb here that leaves a player no way out.
  bool DropToTrap(std::uint32_t now, std::uint8_t& command);
  // Toward a cell on the way of a player on the run, reached before that
  // player passes, where a bomb would shut it in.
  bool Intercept(std::uint32_t now, std::uint8_t& command);
  // The best goal on the arena and the first step toward it.
  std::uint8_t TowardGoal(std::uint32_t now, bool canBomb);
  bool Drop(CellPos at, std::uint32_t now);
  // A bomb here and the step toward `step`, or only the step into the
  // middle of our cell while the server would push the first back.
  std::uint8_t DropAndLeave(CellPos step, std::uint32_t now);

  // --- goal values (goals.cpp) ---
  // The danger map as this level sees it, with the `imagined` bombs.
  void Compute(std::uint32_t now, std::span<const Blast> imagined = {});
  // Whether we could get away from a bomb of ours dropped at `at`, given the
  // danger map computed with that bomb; the first step of the way out.
  bool CanEscapeFrom(CellPos at, CellPos& firstStep) const;
  // Whether we would get away from our bomb dropped at `at` (as if we
  // stood there now), and the first step.
  bool SurvivableDrop(CellPos at, std::uint32_t now, CellPos& firstStep);
  // Whether the answering player (bombs[1], where it stands) could not
  // shut our way from a bomb at `at` (bombs[0]) by walking onto that way
  // ahead of us and dropping there. Overwrites bombs[1].
  bool Uncut(CellPos at, std::uint32_t now, Blast (&bombs)[DangerMap::MaxImagined]);
  // The bomb the nearest player seen bombing could drop where it stands,
  // when one is near `at`.
  bool AnswerTo(CellPos at, Blast& answer) const;
  // The worth of a bomb at `at` for what it breaks and whom it reaches.
  int BombValue(CellPos at) const;
  // Hard: a bomb at `at` against the others' best replies, from the safe
  // cells it leaves each player; NoScore when we would not get away.
  int SearchValue(CellPos at, std::uint32_t now);
  // What a bomb at `at` breaks (and burns), for the hard level also how
  // much nearer that brings it to the nearest player.
  int BreakValue(CellPos at) const;
  int ItemValue(Seen item, CellPos at) const;
  // Whether our flames from a bomb at `at` would reach a first brick of the tunnel.
  bool ReachesFrontier(CellPos at) const;
  // A player who stands still behind bricks: every bomb goes to the tunnel.
  bool Besieging() const { return frontier_.Column >= 0 && preyStill_; }
  // Marks the bricks on the cheapest ways to the player hunted, a brick
  // counted as TunnelBrickCost cells more, and the first of them next to
  // the cells we can walk to: the ones a hunter breaks first.
  void PlanTunnel(std::uint32_t now);
  static constexpr int TunnelBrickCost = 4;
  // What the search adds to a shut-in player who meets our flames first:
  // the kill goes to the flame's owner, and a player its own flames take is not ours.
  static constexpr int OursToKill = 200;
  // Open ways out of a cell: walkable neighbours no bomb reaches.
  int ExitsOf(int column, int row) const;
  // The nearest other player alive, by cells; -1 when there is none.
  // From `now` on, one who stands still counts as nearer (a hunter's choice).
  int NearestOpponent(CellPos at, std::uint32_t now = 0) const;
  bool OpponentWithin(CellPos at, int cells) const;
  // Whether a player at `at` with no safe cell left meets our flames first
  // where it holds out longest (the danger map as computed).
  bool DiesInOurFlames(CellPos at) const;
  // Safe cells a player at `at` can reach in time, at most `cap`.
  int RoomOf(CellPos at, int cap) const;

  // --- moving (moves.cpp) ---
  std::uint8_t Flee(CellPos at, std::uint32_t now);
  // Whether a bomb of ours dropped a moment ago (or being dropped) reaches `at`.
  bool InFreshDrop(CellPos at, std::uint32_t now) const;
  // A refuge that is no dead end, and the first step there.
  bool WideRefuge(CellPos at, CellPos& step);
  // The step toward `step`, or a wait on `at` while its flames are due.
  std::uint8_t WaitForFlames(CellPos at, CellPos step);
  // The flight's command, kept from turning back and forth on a boundary.
  std::uint8_t Steady(std::uint8_t command, CellPos here);
  int TicksPerCell() const;
  std::uint8_t CommandToward(CellPos cell) const;
  // A random step: while fleeing into any cell without flames, otherwise
  // only into cells no bomb reaches; `heedless` into any walkable cell.
  std::uint8_t Wander(bool fleeing, bool heedless = false);
  std::uint32_t NextRandom();

  ArenaView view_;
  DangerMap danger_;
  Level level_;
  const Temper* temper_;
  std::uint8_t lastCommand_ = CmdIdle;
  int stillCount_ = 0;
  int wanderLeft_ = 0;
  unsigned turns_ = 0;           // one bit per decision while fleeing: turned back
  std::uint32_t lastThink_ = 0;  // when the last decision was taken
  int stuckX_ = -1, stuckY_ = -1;
  CellPos goal_{-1, -1};
  int goalScore_ = NoScore;  // what it was worth
  bool tunnel_[ArenaColumns][ArenaRows] = {};
  CellPos frontier_{-1, -1};                      // a first brick of that way, from us
  bool frontiers_[ArenaColumns][ArenaRows] = {};  // all of them
  bool preyStill_ = false;                        // the player hunted stands still
  CellPos refuge_{-1, -1};                        // where we last fled to
  std::uint8_t wanderCommand_ = CmdIdle;
  bool passive_ = false;
  std::uint32_t random_;
};

}  // namespace bg::bot
