// The bot's decision, step by step: flee when flames are coming, stray now
// and then, drop here when it pays, else walk toward the best goal.
#include "bot/brain.h"

#include <algorithm>
#include <cstdlib>

namespace bg::bot {
namespace {

constexpr int SearchCandidates = 8;  // drop spots the search weighs per decision (hard)
constexpr int SearchReach = 8;       // ... within this many cells of us
constexpr int GoalChecks = 4;        // bomb goals checked for a way out, best first
constexpr int HuntingDrop = 30;      // a hunter drops off its way only to threaten this much
constexpr int TrapGoal = 300;        // a goal worth this much is not put off for a lesser bomb
constexpr int TrapValue = 400;       // a drop on the run must shut a player in ...
constexpr int CloseBomber = 7;       // ... and the only drop this near a player who bombs
constexpr int InterceptReach = 8;    // players on the run this near are headed off ...
constexpr int InterceptSteps = 6;    // ... at cells this many steps from us at most
constexpr int InterceptSpots = 6;    // ... the nearest of them weighed

// Keeps the `capacity` cells nearest to us by `mine` among those offered:
// fills `spots` first, then puts `cell` in place of the farthest if nearer.
void KeepNearest(const Routes& mine, CellPos cell, CellPos* spots, int& count, int capacity) {
  if (count < capacity) {
    spots[count++] = cell;
    return;
  }
  int far = 0;
  for (int k = 1; k < count; ++k)
    if (mine.Dist[spots[k].Column][spots[k].Row] > mine.Dist[spots[far].Column][spots[far].Row])
      far = k;
  if (mine.Dist[cell.Column][cell.Row] < mine.Dist[spots[far].Column][spots[far].Row])
    spots[far] = cell;
}

}  // namespace

BotBrain::BotBrain(std::uint32_t seed, Level level)
    : level_(level), temper_(&TemperOf(level)), random_(seed ? seed : 1) {
  Join(0);
}

void BotBrain::Join(int slot) {
  view_.Join(slot);
  danger_ = DangerMap{};
  lastCommand_ = CmdIdle;
  stillCount_ = wanderLeft_ = 0;
  turns_ = 0;
  goal_ = {-1, -1};
  goalScore_ = NoScore;
  refuge_ = {-1, -1};
}

void BotBrain::UpdateDanger(std::uint32_t now) {
  view_.ForgetStale(now);
  Compute(now);
}

std::uint8_t BotBrain::ChooseCommand(std::uint32_t now) {
  std::uint8_t command;
  // Standing where a bomb it knows of will reach makes even a slow player
  // think at once: a flight on an old decision ends in its own flames.
  // Only a figure on an inner cell has a cell and neighbours to look at.
  CellPos at = view_.Own().Cell();
  bool inner = CanAct();
  bool panic = inner && !danger_.Safe(at.Column, at.Row);
  if (temper_->ThinkMs > 0 && now - lastThink_ < temper_->ThinkMs && !passive_ && inner && !panic) {
    // A slow player: the last decision goes on until the next thought,
    // but never into flames in view.
    UpdateDanger(now);
    command = lastCommand_;
    if (command <= CmdLeft &&
        view_.CellAt(at.Column + CommandDx[command], at.Row + CommandDy[command]) == Seen::Flame)
      command = CmdIdle;
  } else {
    lastThink_ = now;
    command = Decide(now);
  }
  const Figure& me = view_.Own();
  CellPos here = me.Cell();
  if (command <= CmdLeft && me.Alive() && temper_->Flees && danger_.Safe(here.Column, here.Row)) {
    // From a safe cell, a step (lining up included) never ends in a bomb's
    // reach: at speed 9 lining up with a cell's middle can overshoot it.
    int step = std::max(view_.SpeedEstimate(), 1);
    CellPos after =
        CellOfPosition(me.X + CommandDx[command] * step, me.Y + CommandDy[command] * step);
    if (!(after == here) && !danger_.Safe(after.Column, after.Row)) command = CmdIdle;
  }
  lastCommand_ = command & ~BombBit;
  view_.NoteCommand(lastCommand_);
  return command;
}

bool BotBrain::CanAct() const {
  const Figure& me = view_.Own();
  if (passive_ || !me.Alive() || !me.Placed) return false;
  CellPos at = me.Cell();
  return at.Column >= 1 && at.Column < ArenaColumns - 1 && at.Row >= 1 && at.Row < ArenaRows - 1;
}

void BotBrain::NoteProgress() {
  // Walking that does not move us means we misjudged a corner: try elsewhere.
  const Figure& me = view_.Own();
  bool moved = me.X != stuckX_ || me.Y != stuckY_;
  stuckX_ = me.X;
  stuckY_ = me.Y;
  stillCount_ = (lastCommand_ <= CmdLeft && !moved) ? stillCount_ + 1 : 0;
}

std::uint8_t BotBrain::Decide(std::uint32_t now) {
  if (!CanAct() || !temper_->Moves) return CmdIdle;
  UpdateDanger(now);
  CellPos here = view_.Own().Cell();
  NoteProgress();
  if (temper_->Wanders) {
    // A walk at random that keeps its way a few steps at a time.
    if (wanderLeft_-- <= 0 || stillCount_ > 0) {
      wanderCommand_ = Wander(false, true);
      wanderLeft_ = 2 + static_cast<int>(NextRandom() % 4);
    }
    return wanderCommand_;
  }
  CellPos pending;
  bool canBomb = temper_->Bombs && view_.OwnLiveBombs() < view_.OwnCapacity() &&
                 !view_.PendingDrop(now, pending);
  if (!danger_.Safe(here.Column, here.Row)) {
    // A hunter on the run still drops where its bomb shuts a player in:
    // a second bomb that closes the way out of the first, or of theirs.
    std::uint8_t command;
    if (canBomb && temper_->Searches && (DropToTrap(now, command) || Intercept(now, command)))
      return command;
    return Steady(Flee(here, now), here);
  }
  refuge_ = {-1, -1};
  turns_ = 0;

  std::uint8_t command;
  if (Stray(command)) return command;
  if (temper_->Searches) PlanTunnel(now);
  if (canBomb && DropHere(now, command)) return command;
  if (canBomb && temper_->Searches && Intercept(now, command)) return command;
  return TowardGoal(now, canBomb);
}

bool BotBrain::Stray(std::uint8_t& command) {
  CellPos here = view_.Own().Cell();
  if (wanderLeft_ > 0) {
    --wanderLeft_;
    int c = here.Column + (wanderCommand_ <= CmdLeft ? CommandDx[wanderCommand_] : 0);
    int r = here.Row + (wanderCommand_ <= CmdLeft ? CommandDy[wanderCommand_] : 0);
    if (wanderCommand_ <= CmdLeft && view_.Walkable(c, r) && danger_.Safe(c, r)) {
      command = wanderCommand_;
      return true;
    }
    wanderLeft_ = 0;
  }
  int missteps = temper_->MisstepOneIn;
  if (stillCount_ >= 4 || (missteps > 0 && NextRandom() % missteps == 0)) {
    // Stuck, or a beginner's stray step (never into a bomb's reach).
    stillCount_ = 0;
    wanderCommand_ = Wander(false);
    wanderLeft_ = missteps > 0 ? 1 : 3;
    command = wanderCommand_;
    return true;
  }
  return false;
}

bool BotBrain::DropHere(std::uint32_t now, std::uint8_t& command) {
  CellPos here = view_.Own().Cell();
  int value = temper_->Searches ? SearchValue(here, now) : BombValue(here);
  if (value < temper_->MinBombValue) return false;
  if (temper_->Searches) {
    // A hunter spends its bombs on the bricks between it and its prey or on
    // players: others would lead it astray and block its ways. And none
    // for less than the spot it is walking to when that one traps a player.
    int threat = value - BreakValue(here);
    if (Besieging() && threat < HuntingDrop && !ReachesFrontier(here)) return false;
    bool siege = Besieging() && ReachesFrontier(here);
    if (!siege && goalScore_ >= TrapGoal && !(goal_ == here) && value < goalScore_) return false;
    if (Reckless(here, value)) return false;
  }
  CellPos step;
  if (!SurvivableDrop(here, now, step)) return false;
  command = DropAndLeave(step, now);
  return true;
}

bool BotBrain::Reckless(CellPos at, int value) const {
  // Beside a player who bombs, a bomb that does not shut it in gives it
  // the chance to shut us in.
  Blast answer;
  return value < TrapValue && AnswerTo(at, answer) &&
         std::abs(answer.Column - at.Column) + std::abs(answer.Row - at.Row) <= CloseBomber;
}

bool BotBrain::DropToTrap(std::uint32_t now, std::uint8_t& command) {
  CellPos here = view_.Own().Cell();
  if (!OpponentWithin(here, view_.OwnRange() + 2)) return false;
  // A player running from its own bomb has little room to lose: shut in,
  // it mostly dies in its own flames, which come before ours. On the run we
  // drop only where ours come first, or to shut in a player who had room.
  if (SearchValue(here, now) < TrapValue + OursToKill) return false;
  CellPos step;
  if (!SurvivableDrop(here, now, step)) return false;
  refuge_ = {-1, -1};
  command = DropAndLeave(step, now);
  return true;
}

bool BotBrain::Intercept(std::uint32_t now, std::uint8_t& command) {
  // A player on the run from flames makes for the nearest cells they will
  // not reach. A bomb on its way there, dropped before it passes, may shut
  // it in: we go for the nearest such cell we reach first.
  CellPos here = view_.Own().Cell();
  Routes mine;
  bool walked = false;
  CellPos spots[InterceptSpots];
  int count = 0;
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    if (IsSolidCell(them.Column, them.Row) || danger_.Safe(them.Column, them.Row) ||
        std::abs(them.Column - here.Column) + std::abs(them.Row - here.Row) > InterceptReach)
      continue;
    if (!walked) {
      danger_.Walk(view_, here.Column, here.Row, true, TicksPerCell(), mine, temper_->SpareTicks);
      walked = true;
    }
    Routes theirs;
    danger_.Walk(view_, them.Column, them.Row, true, TicksPerCell(), theirs);
    int horizon = danger_.NearestSafe(theirs);
    if (horizon < 0) continue;  // no way out already
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) {
        int d = mine.Dist[c][r];
        if (d <= 0 || d > InterceptSteps || !theirs.Reached(c, r) || theirs.Dist[c][r] < d ||
            theirs.Dist[c][r] > horizon)
          continue;
        KeepNearest(mine, {c, r}, spots, count, InterceptSpots);
      }
  }
  int best = -1;
  for (int k = 0; k < count; ++k) {
    CellPos at = spots[k];
    if (best >= 0 && mine.Dist[at.Column][at.Row] >= mine.Dist[spots[best].Column][spots[best].Row])
      continue;
    if (SearchValue(at, now) >= TrapValue) best = k;
  }
  if (best < 0) return false;
  CellPos at = spots[best];
  command = CommandToward(mine.First[at.Column][at.Row]);
  return true;
}

std::uint8_t BotBrain::DropAndLeave(CellPos step, std::uint32_t now) {
  const Figure& me = view_.Own();
  const CellPos here = me.Cell();
  std::uint8_t command = CommandToward(step);
  // To the middle first where the step off the bomb would be pushed back.
  if (!LeavesOwnBomb(me.X, me.Y, view_.SpeedEstimate(), command)) return CommandToward(here);
  Drop(here, now);
  return command | BombBit;
}

bool BotBrain::Drop(CellPos at, std::uint32_t now) {
  view_.NoteDrop(at.Column, at.Row, now);
  Compute(now);
  return true;
}

std::uint8_t BotBrain::TowardGoal(std::uint32_t now, bool canBomb) {
  const Weights& w = temper_->Scores;
  CellPos here = view_.Own().Cell();
  // Somewhere worth going: items first, then spots where a bomb pays.
  Routes mine;
  danger_.Walk(view_, here.Column, here.Row, false, TicksPerCell(), mine);
  // The nearest player and the way to it over cells both of us could walk.
  int target = NearestOpponent(here, temper_->Searches ? now : 0);
  Routes toEnemy;
  CellPos enemy{-1, -1};
  if (target >= 0) {
    enemy = view_.FigureOf(target).Cell();
    danger_.Walk(view_, enemy.Column, enemy.Row, false, TicksPerCell(), toEnemy);
  }
  auto apartFrom = [&](int c, int r) {
    return toEnemy.Reached(c, r) ? toEnemy.Dist[c][r]
                                 : std::abs(enemy.Column - c) + std::abs(enemy.Row - r) + 6;
  };
  int score[ArenaColumns][ArenaRows];
  bool bombSpot[ArenaColumns][ArenaRows] = {};
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      score[c][r] = NoScore;
      int d = mine.Dist[c][r];
      if (d < 0 || IsBorderCell(c, r)) continue;
      Seen s = view_.CellAt(c, r);
      int item = ItemValue(s, {c, r});
      if (item != NoScore) score[c][r] = item - w.PerCell * d;
      if (canBomb && !(CellPos{c, r} == here)) {
        int value = temper_->Searches ? BreakValue({c, r}) : BombValue({c, r});
        bool astray = temper_->Searches && Besieging() && !ReachesFrontier({c, r});
        if (!astray && value >= temper_->MinBombValue && value - w.PerCell * d > score[c][r]) {
          score[c][r] = value - w.PerCell * d;
          bombSpot[c][r] = true;
        }
      }
      if (score[c][r] == NoScore && target >= 0) {
        // Nothing to gain nearby: close in on a player, along the way it could walk.
        score[c][r] = (temper_->ClosesIn ? 0 : -200) - apartFrom(c, r) * w.PerCellApart - d;
      }
    }
  if (temper_->Searches && canBomb) {
    // The search: spots near us from which our flames reach a player or a
    // cell next to it, nearest first, each weighed against the best replies.
    CellPos spots[SearchCandidates];
    int count = 0;
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) {
        int d = mine.Dist[c][r];
        if (d <= 0 || d > SearchReach) continue;
        bool reaches = false;
        ForEachReach(view_, c, r, view_.OwnRange(), [&](int x, int y, Seen s) {
          for (int i = 0; i < SlotCount && !reaches; ++i) {
            if (!view_.IsOpponent(i)) continue;
            CellPos them = view_.FigureOf(i).Cell();
            reaches = std::abs(them.Column - x) + std::abs(them.Row - y) <= 1;
          }
          return s == Seen::Floor || s == Seen::Flame;
        });
        if (!reaches) continue;
        KeepNearest(mine, {c, r}, spots, count, SearchCandidates);
      }
    for (int k = 0; k < count; ++k) {
      CellPos at = spots[k];
      int d = mine.Dist[at.Column][at.Row];
      int value = SearchValue(at, now);
      if (value != NoScore && !Reckless(at, value) &&
          value - w.PerCell * d > score[at.Column][at.Row]) {
        score[at.Column][at.Row] = value - w.PerCell * d;
        bombSpot[at.Column][at.Row] = false;  // the search has checked its way out
      }
    }
  }

  for (int check = 0;; ++check) {
    int bestScore = NoScore * 8, bestCell = -1;
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) {
        if (score[c][r] == NoScore) continue;
        int s = score[c][r];
        if (CellPos{c, r} == goal_) s += w.KeepPlan;  // keep to a plan
        s = s * 8 + static_cast<int>(NextRandom() % 8);
        if (s > bestScore) {
          bestScore = s;
          bestCell = c * ArenaRows + r;
        }
      }
    if (bestCell < 0) return Wander(false);
    CellPos best{bestCell / ArenaRows, bestCell % ArenaRows};
    CellPos step;
    // A bomb spot is a goal only if a bomb there leaves us a way out:
    // otherwise a corner that breaks two bricks holds us for good.
    if (bombSpot[best.Column][best.Row] && check < GoalChecks && !SurvivableDrop(best, now, step)) {
      score[best.Column][best.Row] = NoScore;
      continue;
    }
    goal_ = best;
    goalScore_ = score[best.Column][best.Row];
    if (goal_ == here) return CommandToward(here);
    return CommandToward(mine.First[goal_.Column][goal_.Row]);
  }
}

}  // namespace bg::bot
