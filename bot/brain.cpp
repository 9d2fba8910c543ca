#include "bot/brain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bg::bot {
namespace {

constexpr int Dx[4] = {0, 1, 0, -1};  // CmdDown, CmdRight, CmdUp, CmdLeft
constexpr int Dy[4] = {1, 0, -1, 0};

constexpr int NoScore = -1000000;
constexpr int SqueezeRoom = 6;         // fewer safe cells than this and a player is cornered
constexpr int TrapCandidates = 8;      // spots judged for traps per decision (hard)
constexpr int ThreatCells = 3;         // this near a player a hunter drops only to shut it in
constexpr int AnswerCells = 5;         // a player this near can shut our refuge with one bomb
constexpr int PanicTicks = 8;          // flames this near make a slow player think at once
constexpr unsigned TurnWindow = 0x1f;  // the last five decisions while fleeing

// How each level plays. Easy notices others' bombs only reactionMs after
// they show (flames it always sees), thinks anew only every thinkMs, and one
// step in misstepOneIn goes astray.
struct Temper {
  Weights Scores;
  std::uint32_t ReactionMs;
  int MisstepOneIn;  // 0: never
  bool Hunts;
  int ExtraRange;         // reach added to our own bombs when judging a way out
  int EscapeMargin;       // ticks to spare on the way out of our own bomb
  bool FearsAnswer;       // drops only where a way out stays if a player near bombs back
  bool ForeseesChains;    // sees the bomb it drops set off by others' flames
  bool KeepsRefuge;       // flees on to the refuge it chose while the way is open
  int MinBombValue;       // a bomb worth less than this is not worth the walk or the drop
  std::uint32_t ThinkMs;  // a new decision at most this often; the last one goes on between
};

constexpr Temper Tempers[LevelCount] = {
    // brick burnt player exit shut squeeze bomb range speed cell plan apart
    {{10, -6, 8, 0, 0, 0, 15, 15, 15, 3, 4, 4},
     450,
     6,
     false,
     0,
     20,
     false,
     false,
     false,
     1,
     450},  // easy
    {{10, -6, 40, 12, 0, 0, 60, 60, 60, 3, 4, 4},
     0,
     0,
     false,
     0,
     6,
     false,
     false,
     false,
     1,
     0},  // normal
    {{10, -6, 40, 12, 400, 0, 60, 60, 60, 3, 4, 4},
     0,
     0,
     true,
     0,
     6,
     true,
     true,
     true,
     20,
     0},  // hard
};

constexpr const char* LevelNames[LevelCount] = {"easy", "normal", "hard"};

}  // namespace

bool ParseLevel(const char* text, Level& level) {
  for (int i = 0; i < LevelCount; ++i)
    if (std::strcmp(text, LevelNames[i]) == 0) {
      level = static_cast<Level>(i);
      return true;
    }
  return false;
}

const char* LevelName(Level level) { return LevelNames[static_cast<int>(level)]; }

BotBrain::BotBrain(std::uint32_t seed, Level level)
    : level_(level), weights_(&Tempers[static_cast<int>(level)].Scores), random_(seed ? seed : 1) {
  Join(0);
}

void BotBrain::Join(int slot) {
  view_.Join(slot);
  danger_ = DangerMap{};
  lastCommand_ = CmdIdle;
  stillCount_ = wanderLeft_ = 0;
  turns_ = 0;
  goal_ = {-1, -1};
  refuge_ = {-1, -1};
}

void BotBrain::UpdateDanger(std::uint32_t now) {
  view_.ForgetStale(now);
  Compute(now);
}

void BotBrain::Compute(std::uint32_t now, std::span<const Blast> imagined) {
  const Temper& temper = Tempers[static_cast<int>(level_)];
  danger_.Compute(view_, now, imagined, {temper.ReactionMs, temper.ForeseesChains});
}

int BotBrain::TicksPerCell() const {
  int s = std::max(view_.SlowSpeed(), 1);
  return (CellPixels + s - 1) / s + 1;  // one cell plus a command or so of lining up
}

bool BotBrain::CanEscapeFrom(CellPos at, CellPos& firstStep) const {
  const Temper& temper = Tempers[static_cast<int>(level_)];
  int distance = 0;
  if (!danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), firstStep, distance) ||
      distance * TicksPerCell() + temper.EscapeMargin >= FuseTicks || firstStep == at)
    return false;
  return true;
}

void BotBrain::JudgeTrap(const Blast& bomb, int& shutIn, int& leastRoom) const {
  shutIn = 0;
  leastRoom = ArenaCells;
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i)) continue;
    CellPos at = view_.FigureOf(i).Cell();
    if (IsSolidCell(at.Column, at.Row)) continue;
    bool reached = false;
    ForEachReach(view_, bomb.Column, bomb.Row, bomb.Range, [&](int c, int r, Seen s) {
      reached = reached || (s != Seen::Bomb && CellPos{c, r} == at);
      return true;
    });
    // Flames elsewhere can corner a player too, but only this bomb is ours to time.
    if (!reached && danger_.Safe(at.Column, at.Row)) {
      int d = std::abs(at.Column - bomb.Column) + std::abs(at.Row - bomb.Row);
      if (d > bomb.Range + 2) continue;
    }
    Routes routes;
    // Players walk at least as fast as we do at the start; assume the best for them.
    danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes);
    int room = 0;
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) room += routes.Reached(c, r) && danger_.Safe(c, r);
    shutIn += room == 0;
    leastRoom = std::min(leastRoom, room);
  }
}

int BotBrain::ExitsOf(int column, int row) const {
  int exits = 0;
  for (int d = 0; d < 4; ++d) {
    int c = column + Dx[d], r = row + Dy[d];
    exits += view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame && danger_.Safe(c, r);
  }
  return exits;
}

int BotBrain::NearestOpponent(CellPos at) const {
  int best = -1, bestDistance = 0;
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    int d = std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

bool BotBrain::OpponentWithin(CellPos at, int cells) const {
  int near = NearestOpponent(at);
  if (near < 0) return false;
  CellPos them = view_.FigureOf(near).Cell();
  return std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row) <= cells;
}

int BotBrain::BombValue(CellPos at) const {
  const Weights& w = *weights_;
  int value = 0;
  ForEachReach(view_, at.Column, at.Row, view_.OwnRange(), [&](int c, int r, Seen s) {
    if (s == Seen::Brick && danger_.Safe(c, r)) value += w.Brick;
    if (IsItem(s) && s != Seen::ItemDisease) value += w.BurntItem;
    if (s == Seen::Floor || s == Seen::Flame)
      for (int i = 0; i < SlotCount; ++i)
        if (view_.IsOpponent(i) && view_.FigureOf(i).Cell() == CellPos{c, r})
          // A player with few ways out is worth more: the flames may close them.
          value += w.Player + w.LackingExit * std::max(0, 3 - ExitsOf(c, r));
    // Flames stop at whatever is not open floor.
    return s == Seen::Floor || s == Seen::Flame;
  });
  return value;
}

int BotBrain::TrapValue(CellPos at, std::uint32_t now) {
  const Weights& w = *weights_;
  Blast bomb{at.Column, at.Row, view_.OwnRange() + Tempers[static_cast<int>(level_)].ExtraRange,
             FuseTicks};
  Compute(now, {&bomb, 1});
  int value = 0;
  CellPos step;
  if (CanEscapeFrom(at, step)) {
    int shutIn = 0, leastRoom = ArenaCells;
    JudgeTrap(bomb, shutIn, leastRoom);
    value = w.ShutIn * shutIn + w.Squeeze * std::max(0, SqueezeRoom - leastRoom);
  }
  Compute(now);
  return value;
}

int BotBrain::ItemValue(Seen item, CellPos at) const {
  const Weights& w = *weights_;
  int value = item == Seen::ItemBomb    ? w.ItemBomb
              : item == Seen::ItemRange ? w.ItemRange
              : item == Seen::ItemSpeed ? w.ItemSpeed
                                        : NoScore;
  if (value == NoScore || !Tempers[static_cast<int>(level_)].Hunts) return value;
  // A hunter wants what the hunt lacks: reach while players keep their
  // distance, speed to catch up, bombs for chains.
  int target = NearestOpponent(at);
  if (item == Seen::ItemRange && view_.OwnRange() < 5) value += 15;
  if (item == Seen::ItemSpeed && view_.SpeedEstimate() < 5) value += 20;
  if (item == Seen::ItemBomb && view_.OwnCapacity() < 3) value += 20;
  if (target >= 0 && item == Seen::ItemRange) {
    CellPos them = view_.FigureOf(target).Cell();
    if (std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row) > view_.OwnRange())
      value += 10;
  }
  return value;
}

std::uint8_t BotBrain::CommandToward(CellPos cell) const {
  const Figure& me = view_.Own();
  CellPos here = me.Cell();
  // Within half a step of the middle is as near as this speed gets; the
  // server slides the figure the rest of the way around a corner.
  int tolerance = std::clamp((view_.SpeedEstimate() + 1) / 2, 1, 5);
  // The figure position whose hit box sits in the middle of a cell.
  int ex = CellPixels * here.Column - 1 - me.X, ey = CellPixels * here.Row - 12 - me.Y;
  auto horizontal = [](int toward) { return toward > 0 ? CmdRight : CmdLeft; };
  auto vertical = [](int toward) { return toward > 0 ? CmdDown : CmdUp; };
  if (cell == here) {
    if (std::abs(ex) > tolerance) return horizontal(ex);
    if (std::abs(ey) > tolerance) return vertical(ey);
    return CmdIdle;
  }
  if (cell.Row == here.Row) {
    // Line up with the row first, so the hit box fits between the pillars.
    if (std::abs(ey) > tolerance) return vertical(ey);
    return horizontal(cell.Column - here.Column);
  }
  if (std::abs(ex) > tolerance) return horizontal(ex);
  return vertical(cell.Row - here.Row);
}

std::uint8_t BotBrain::Wander(bool fleeing) {
  CellPos here = view_.Own().Cell();
  int options[4], n = 0;
  for (int d = 0; d < 4; ++d) {
    int c = here.Column + Dx[d], r = here.Row + Dy[d];
    bool ok = fleeing ? view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame
                      : view_.Walkable(c, r) && danger_.Safe(c, r) &&
                            view_.CellAt(c, r) != Seen::ItemDisease;
    if (ok) options[n++] = d;
  }
  if (n == 0) return CmdIdle;
  return static_cast<std::uint8_t>(options[NextRandom() % n]);
}

std::uint32_t BotBrain::NextRandom() {
  // xorshift32: small, seeded, the same run for the same seed.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return random_;
}

std::uint8_t BotBrain::ChooseCommand(std::uint32_t now) {
  const Temper& temper = Tempers[static_cast<int>(level_)];
  std::uint8_t command;
  // Flames about to come make even a slow player think at once.
  // Only a figure on an inner cell has a cell and neighbours to look at.
  CellPos at = view_.Own().Cell();
  bool inner = view_.Own().Alive() && view_.Own().Placed && at.Column >= 1 &&
               at.Column < ArenaColumns - 1 && at.Row >= 1 && at.Row < ArenaRows - 1;
  bool panic = inner && danger_.At(at.Column, at.Row) <= PanicTicks;
  if (temper.ThinkMs > 0 && now - lastThink_ < temper.ThinkMs && !passive_ && inner && !panic) {
    // A slow player: the last decision goes on until the next thought,
    // but never into flames in view.
    UpdateDanger(now);
    command = lastCommand_;
    if (command <= CmdLeft &&
        view_.CellAt(at.Column + Dx[command], at.Row + Dy[command]) == Seen::Flame)
      command = CmdIdle;
  } else {
    lastThink_ = now;
    command = Decide(now);
  }
  const Figure& me = view_.Own();
  CellPos here = me.Cell();
  if (command <= CmdLeft && me.Alive() && danger_.Safe(here.Column, here.Row)) {
    // From a safe cell, a step (lining up included) never ends in a bomb's
    // reach: at speed 9 lining up with a cell's middle can overshoot it.
    int step = std::max(view_.SpeedEstimate(), 1);
    CellPos after = CellOfPosition(me.X + Dx[command] * step, me.Y + Dy[command] * step);
    if (!(after == here) && !danger_.Safe(after.Column, after.Row)) command = CmdIdle;
  }
  lastCommand_ = command & ~BombBit;
  view_.NoteCommand(lastCommand_);
  return command;
}

bool BotBrain::Drop(CellPos at, std::uint32_t now) {
  view_.NoteDrop(at.Column, at.Row, now);
  Compute(now);
  return true;
}

std::uint8_t BotBrain::Flee(CellPos at) {
  CellPos step;
  int distance = 0;
  if (Tempers[static_cast<int>(level_)].KeepsRefuge && refuge_.Column >= 0 &&
      danger_.Safe(refuge_.Column, refuge_.Row) && stillCount_ < 3) {
    // Stay with the refuge chosen before while a way there is open: a
    // figure on a cell boundary must not turn back and forth.
    Routes routes;
    danger_.Walk(view_, at.Column, at.Row, true, 1, routes);
    if (routes.Reached(refuge_.Column, refuge_.Row) && !(refuge_ == at))
      return CommandToward(routes.First[refuge_.Column][refuge_.Row]);
  }
  if (danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), step, distance, &refuge_,
                         refuge_)) {
    if (stillCount_ >= 3) {
      stillCount_ = 0;
      return Wander(true);
    }
    return CommandToward(step);
  }
  // No cell is safe for good: make for the one whose flames come last,
  // which a chain or a lost tile may yet leave standing.
  Routes routes;
  danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes);
  int latest = danger_.At(at.Column, at.Row);
  CellPos cell{-1, -1};
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      // The last choice keeps its place against one only a tick later.
      int bonus = CellPos{c, r} == refuge_ ? 2 : 0;
      if (routes.Dist[c][r] > 0 && danger_.At(c, r) + bonus > latest) {
        latest = danger_.At(c, r) + bonus;
        cell = {c, r};
      }
    }
  if (cell.Column >= 0) refuge_ = cell;
  if (cell.Column >= 0 && stillCount_ < 3)
    return CommandToward(routes.First[cell.Column][cell.Row]);
  return Wander(true);
}

std::uint8_t BotBrain::Steady(std::uint8_t command, CellPos here) {
  // Two plans that each point at the other's cell turn a figure on their
  // boundary back and forth until the flames come: after two turns back
  // within a few decisions, go on the way we were going while it is open.
  bool turnsBack = command <= CmdLeft && lastCommand_ <= CmdLeft && (command ^ 2) == lastCommand_;
  bool again = (turns_ & TurnWindow) != 0;
  turns_ = (turns_ << 1) | (turnsBack ? 1u : 0u);
  if (!turnsBack || !again) return command;
  int c = here.Column + Dx[lastCommand_], r = here.Row + Dy[lastCommand_];
  if (view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame &&
      danger_.At(c, r) > TicksPerCell()) {
    turns_ &= ~1u;
    return lastCommand_;
  }
  return command;
}

std::uint8_t BotBrain::Decide(std::uint32_t now) {
  const Temper& temper = Tempers[static_cast<int>(level_)];
  const Weights& w = temper.Scores;
  const Figure& me = view_.Own();
  if (passive_ || !me.Alive() || !me.Placed) return CmdIdle;
  UpdateDanger(now);
  CellPos here = me.Cell();
  if (IsBorderCell(here.Column, here.Row)) return CmdIdle;

  // Walking that does not move us means we misjudged a corner: try elsewhere.
  bool moved = me.X != stuckX_ || me.Y != stuckY_;
  stuckX_ = me.X;
  stuckY_ = me.Y;
  stillCount_ = (lastCommand_ <= CmdLeft && !moved) ? stillCount_ + 1 : 0;

  if (!danger_.Safe(here.Column, here.Row)) return Steady(Flee(here), here);
  refuge_ = {-1, -1};
  turns_ = 0;

  if (wanderLeft_ > 0) {
    --wanderLeft_;
    int c = here.Column + (wanderCommand_ <= CmdLeft ? Dx[wanderCommand_] : 0);
    int r = here.Row + (wanderCommand_ <= CmdLeft ? Dy[wanderCommand_] : 0);
    if (wanderCommand_ <= CmdLeft && view_.Walkable(c, r) && danger_.Safe(c, r))
      return wanderCommand_;
    wanderLeft_ = 0;
  }
  if (stillCount_ >= 4 || (temper.MisstepOneIn > 0 && NextRandom() % temper.MisstepOneIn == 0)) {
    // Stuck, or a beginner's stray step (never into a bomb's reach).
    stillCount_ = 0;
    wanderCommand_ = Wander(false);
    wanderLeft_ = temper.MisstepOneIn > 0 ? 1 : 3;
    return wanderCommand_;
  }

  CellPos pending;
  bool canBomb = view_.OwnLiveBombs() < view_.OwnCapacity() && !view_.PendingDrop(now, pending);
  if (canBomb) {
    int value = BombValue(here);
    int trap = temper.Hunts ? TrapValue(here, now) : 0;
    // Near a player a hunter drops only to shut it in: any other bomb there
    // is a wall it may be shut in by itself.
    if (temper.FearsAnswer && trap == 0 && OpponentWithin(here, ThreatCells)) value = 0;
    if (value < temper.MinBombValue) value = 0;
    if (value > 0 || trap > 0) {
      Blast bombs[DangerMap::MaxImagined] = {
          {here.Column, here.Row, view_.OwnRange() + temper.ExtraRange, FuseTicks}};
      std::size_t count = 1;
      int near = temper.FearsAnswer ? NearestOpponent(here) : -1;
      if (near >= 0 && OpponentWithin(here, AnswerCells)) {
        // The answer we fear: the nearest player drops where it stands.
        CellPos them = view_.FigureOf(near).Cell();
        if (!(them == here))
          bombs[count++] = {them.Column, them.Row, view_.LongestRange(), FuseTicks};
      }
      Compute(now, {bombs, count});
      CellPos step;
      bool ok = CanEscapeFrom(here, step);
      Compute(now);
      if (ok && Drop(here, now)) return CommandToward(step) | BombBit;
    }
  }

  // Somewhere worth going: items first, then spots where a bomb pays.
  Routes mine;
  danger_.Walk(view_, here.Column, here.Row, false, TicksPerCell(), mine);
  // The nearest player and the way to it over cells both of us could walk.
  int target = NearestOpponent(here);
  Routes toEnemy;
  CellPos enemy{-1, -1};
  if (target >= 0) {
    enemy = view_.FigureOf(target).Cell();
    danger_.Walk(view_, enemy.Column, enemy.Row, false, TicksPerCell(), toEnemy);
  }
  int score[ArenaColumns][ArenaRows];
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      score[c][r] = NoScore;
      int d = mine.Dist[c][r];
      if (d < 0 || IsBorderCell(c, r)) continue;
      Seen s = view_.CellAt(c, r);
      int item = ItemValue(s, {c, r});
      if (item != NoScore) score[c][r] = item - w.PerCell * d;
      if (canBomb && !(CellPos{c, r} == here)) {
        int value = BombValue({c, r});
        if (value >= temper.MinBombValue)
          score[c][r] = std::max(score[c][r], value - w.PerCell * d);
      }
      if (score[c][r] == NoScore && target >= 0) {
        // Nothing to gain nearby: close in on a player, along the way it could walk.
        int apart = toEnemy.Reached(c, r)
                        ? toEnemy.Dist[c][r]
                        : std::abs(enemy.Column - c) + std::abs(enemy.Row - r) + 6;
        score[c][r] = -200 - apart * w.PerCellApart - d;
      }
    }
  if (temper.Hunts && canBomb) {
    // The spots from which our flames would reach a player: judge how well a
    // bomb there shuts it in, nearest first, a few per decision.
    CellPos candidates[TrapCandidates];
    int count = 0;
    for (int i = 0; i < SlotCount; ++i) {
      if (!view_.IsOpponent(i)) continue;
      CellPos them = view_.FigureOf(i).Cell();
      if (IsSolidCell(them.Column, them.Row)) continue;
      ForEachReach(view_, them.Column, them.Row, view_.OwnRange(), [&](int c, int r, Seen s) {
        bool open = s == Seen::Floor || s == Seen::Flame;
        if (open && mine.Reached(c, r) && !(CellPos{c, r} == here)) {
          if (count < TrapCandidates) {
            candidates[count++] = {c, r};
          } else {
            int far = 0;
            for (int k = 1; k < count; ++k)
              if (mine.Dist[candidates[k].Column][candidates[k].Row] >
                  mine.Dist[candidates[far].Column][candidates[far].Row])
                far = k;
            if (mine.Dist[c][r] < mine.Dist[candidates[far].Column][candidates[far].Row])
              candidates[far] = {c, r};
          }
        }
        return open;
      });
    }
    for (int k = 0; k < count; ++k) {
      CellPos at = candidates[k];
      int trap = TrapValue(at, now);
      if (trap > 0)
        score[at.Column][at.Row] =
            std::max(score[at.Column][at.Row], trap - w.PerCell * mine.Dist[at.Column][at.Row]);
    }
  }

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
  goal_ = {bestCell / ArenaRows, bestCell % ArenaRows};
  if (goal_ == here) return CommandToward(here);
  return CommandToward(mine.First[goal_.Column][goal_.Row]);
}

}  // namespace bg::bot
