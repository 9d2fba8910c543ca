// The bot's ways of moving: toward a cell, away from flames, at random.
#include <algorithm>
#include <cstdlib>

#include "bot/brain.h"

namespace bg::bot {
namespace {

constexpr unsigned TurnWindow = 0x1f;  // the last five decisions while fleeing
// A pessimist's refuge, in halves of a cell of the way there: a dead end
// costs this many.
constexpr int RefugePerCell = 2;
constexpr int DeadEndCost = 16;
// A player who shuts us in with our own bomb does so within a second or so
// of the drop: the flight fears a bomber's answer that long after a drop.
constexpr std::uint32_t FreshDropMs = 1500;

}  // namespace

int BotBrain::TicksPerCell() const {
  int s = std::max(view_.SlowSpeed(), 1);
  return (CellPixels + s - 1) / s + 1;  // one cell plus a command or so of lining up
}

std::uint8_t BotBrain::CommandToward(CellPos cell) const {
  const Figure& me = view_.Own();
  return StepToward(me.X, me.Y, view_.SpeedEstimate(), cell);
}

std::uint8_t StepToward(int x, int y, int speed, CellPos cell) {
  const CellPos here = CellOfPosition(x, y);
  // Within half a step of the middle is as near as this speed gets; the
  // server slides the figure the rest of the way around a corner.
  const int tolerance = std::clamp((speed + 1) / 2, 1, 5);
  // The figure position whose hit box sits in the middle of a cell.
  const int ex = CellPixels * here.Column - 1 - x, ey = CellPixels * here.Row - 12 - y;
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

bool LeavesOwnBomb(int x, int y, int speed, std::uint8_t command) {
  // A step whose leading edge ends in the bomb's own cell, less than a
  // step deep, finds the bomb ahead and is pushed back into the cell
  // behind: a figure more than 15 - speed pixels behind its cell's middle,
  // seen from the way it walks, that does not step past the cell never gets
  // out that way. Up is always free (a figure counts as in a cell from 10
  // pixels above its middle to 5 below).
  if (command > CmdLeft) return true;
  const CellPos here = CellOfPosition(x, y);
  const int ex = CellPixels * here.Column - 1 - x, ey = CellPixels * here.Row - 12 - y;
  const int behind = CommandDx[command] * ex + CommandDy[command] * ey;
  return behind <= CellPixels - 1 - speed || behind < speed - 1;
}

std::uint8_t BotBrain::Wander(bool fleeing, bool heedless) {
  CellPos here = view_.Own().Cell();
  int options[4], n = 0;
  for (int d = 0; d < 4; ++d) {
    int c = here.Column + CommandDx[d], r = here.Row + CommandDy[d];
    bool ok = heedless  ? view_.Walkable(c, r)
              : fleeing ? view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame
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

std::uint8_t BotBrain::Flee(CellPos at, std::uint32_t now) {
  CellPos step;
  int distance = 0;
  // A pessimist flees as if the nearest player who bombs dropped one where
  // it stands: by no way through that player's cell, to a refuge out of
  // that bomb's reach, while there is one. Running past a bomber toward
  // the nearest refuge is how it gets shut in with its own bomb.
  // Only from a bomb of ours just dropped: fearing every bomber on every
  // flight keeps hard players apart, and their matches end on the clock.
  Blast answer;
  bool feared =
      temper_->FearsAnswer && stillCount_ < 3 && InFreshDrop(at, now) && AnswerTo(at, answer);
  if (feared) {
    Compute(now, {&answer, 1});
    bool found = WideRefuge(at, step);
    Compute(now);
    if (found) return WaitForFlames(at, step);
  }
  if (temper_->KeepsRefuge && refuge_.Column >= 0 && danger_.Safe(refuge_.Column, refuge_.Row) &&
      stillCount_ < 3) {
    // Stay with the refuge chosen before while a way there is open: a
    // figure on a cell boundary must not turn back and forth.
    Routes routes;
    danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes, SpareTicks, true);
    if (routes.Reached(refuge_.Column, refuge_.Row) && !(refuge_ == at))
      return WaitForFlames(at, routes.First[refuge_.Column][refuge_.Row]);
  }
  // A dead end is feared only with a player near who bombs: it could shut it.
  if (feared && WideRefuge(at, step)) return WaitForFlames(at, step);
  // A way out with ticks to spare if there is one, else any that outruns the flames.
  // A disease is taken only when there is no other way.
  if (danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), step, distance, &refuge_,
                         refuge_, SpareTicks) ||
      danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), step, distance, &refuge_,
                         refuge_) ||
      danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), step, distance, &refuge_,
                         refuge_, 0, false)) {
    if (stillCount_ >= 3) {
      stillCount_ = 0;
      return Wander(true);
    }
    return WaitForFlames(at, step);
  }
  // No way outruns the flames: one that waits for some to come and go.
  if (danger_.FindEscapeWaiting(view_, at.Column, at.Row, TicksPerCell(), step, SpareTicks) ||
      danger_.FindEscapeWaiting(view_, at.Column, at.Row, TicksPerCell(), step))
    return CommandToward(step);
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

bool BotBrain::InFreshDrop(CellPos at, std::uint32_t now) const {
  bool reached = false;
  auto reach = [&](int column, int row, int range) {
    ForEachReach(view_, column, row, range, [&](int c, int r, Seen) {
      reached |= CellPos{c, r} == at;
      return true;
    });
  };
  CellPos pending;
  if (view_.PendingDrop(now, pending)) reach(pending.Column, pending.Row, view_.OwnRange());
  for (int i = 0; i < ArenaView::MaxBombs; ++i) {
    const BombSeen& b = view_.Bombs()[i];
    if (b.Live && b.Own && now - b.FirstSeen < FreshDropMs)
      reach(b.Column, b.Row, view_.RangeOf(b));
  }
  return reached;
}

bool BotBrain::WideRefuge(CellPos at, CellPos& step) {
  // A pessimist's refuge: near, but no dead end, which one bomb shuts.
  Routes routes;
  danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes, SpareTicks, true);
  int bestCost = 0;
  CellPos best{-1, -1};
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      if (!routes.Reached(c, r) || !danger_.Safe(c, r) || CellPos{c, r} == at) continue;
      int cost = routes.Dist[c][r] * RefugePerCell;
      if (ExitsOf(c, r) <= 1) cost += DeadEndCost;
      if (CellPos{c, r} == refuge_) cost -= RefugePerCell;  // no turning back and forth
      if (best.Column < 0 || cost < bestCost) {
        best = {c, r};
        bestCost = cost;
      }
    }
  if (best.Column < 0) return false;
  refuge_ = best;
  step = routes.First[best.Column][best.Row];
  return true;
}

std::uint8_t BotBrain::WaitForFlames(CellPos at, CellPos step) {
  // A way out may pass a cell once its flames are out; the figure walks
  // faster than the way was reckoned, so it waits on its own cell (while
  // that holds) until the next one's flames have come and gone.
  int next = danger_.At(step.Column, step.Row);
  int crossing = TicksPerCell() + SpareTicks;
  if (next != Never && next <= crossing && danger_.At(at.Column, at.Row) > next + crossing)
    return CommandToward(at);
  return CommandToward(step);
}

std::uint8_t BotBrain::Steady(std::uint8_t command, CellPos here) {
  // Two plans that each point at the other's cell turn a figure on their
  // boundary back and forth until the flames come: after two turns back
  // within a few decisions, go on the way we were going while it is open.
  bool turnsBack = command <= CmdLeft && lastCommand_ <= CmdLeft && (command ^ 2) == lastCommand_;
  bool again = (turns_ & TurnWindow) != 0;
  turns_ = (turns_ << 1) | (turnsBack ? 1u : 0u);
  if (!turnsBack || !again) return command;
  int c = here.Column + CommandDx[lastCommand_], r = here.Row + CommandDy[lastCommand_];
  if (view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame &&
      danger_.At(c, r) > TicksPerCell()) {
    turns_ &= ~1u;
    return lastCommand_;
  }
  return command;
}

}  // namespace bg::bot
