#include "bot/danger.h"

#include <algorithm>

namespace bg::bot {
DangerMap::DangerMap() {
  for (auto& column : ticks_) std::fill(std::begin(column), std::end(column), Never);
  for (auto& column : oursFirst_) std::fill(std::begin(column), std::end(column), false);
}

void DangerMap::Compute(const ArenaView& view, std::uint32_t now, std::span<const Blast> imagined,
                        const Sight& sight) {
  Blast blasts[ArenaView::MaxBombs + 1 + MaxImagined];
  int count = 0;
  blockedCount_ = 0;
  for (int i = 0; i < ArenaView::MaxBombs; ++i) {
    const BombSeen& b = view.Bombs()[i];
    if (b.Live && (b.Own || now - b.FirstSeen >= sight.BlindMs))
      blasts[count++] = {b.Column, b.Row, view.RangeOf(b), view.TicksLeft(b, now), b.Own};
  }
  // A bomb we asked for shows from the next tick on; until then it is ours in our mind.
  CellPos pending;
  if (view.PendingDrop(now, pending)) {
    blocked_[blockedCount_++] = pending;
    if (!view.BombAt(pending.Column, pending.Row))
      blasts[count++] = {pending.Column, pending.Row, view.OwnRange(), FuseTicks, true};
  }
  for (std::size_t i = 0; i < imagined.size() && i < MaxImagined; ++i) {
    blasts[count++] = imagined[i];
    blocked_[blockedCount_++] = {imagined[i].Column, imagined[i].Row};
  }
  // A bomb on a cell the arena does not show as one yet: the arena's
  // walker runs past it, so it is looked up here.
  auto newBombAt = [&](int c, int r) {
    if (!sight.ChainsThroughNew || view.CellAt(c, r) == Seen::Bomb) return false;
    for (int j = 0; j < count; ++j)
      if (blasts[j].Column == c && blasts[j].Row == r) return true;
    return false;
  };

  // Chains: a bomb in another's reach goes off a tick or two after it;
  // the map takes the sooner, the walk leaves room for the later.
  for (int pass = 0; pass < count; ++pass) {
    bool changed = false;
    for (int i = 0; i < count; ++i)
      ForEachReach(view, blasts[i].Column, blasts[i].Row, blasts[i].Range,
                   [&](int c, int r, Seen s) {
                     bool centre = c == blasts[i].Column && r == blasts[i].Row;
                     bool fresh = !centre && newBombAt(c, r);
                     if (s != Seen::Bomb && !fresh) return true;
                     for (int j = 0; j < count; ++j)
                       if (blasts[j].Column == c && blasts[j].Row == r &&
                           blasts[j].Ticks > blasts[i].Ticks + ChainTicksSoonest) {
                         blasts[j].Ticks = blasts[i].Ticks + ChainTicksSoonest;
                         changed = true;
                       }
                     return !fresh;
                   });
    if (!changed) break;
  }
  int theirs[ArenaColumns][ArenaRows], ours[ArenaColumns][ArenaRows];
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      theirs[c][r] = view.CellAt(c, r) == Seen::Flame ? 0 : Never;
      ours[c][r] = Never;
    }
  for (int i = 0; i < count; ++i)
    ForEachReach(view, blasts[i].Column, blasts[i].Row, blasts[i].Range, [&](int c, int r, Seen s) {
      // An item ends an arm only while it lies there; whoever stands on it
      // has taken it, and burning and crumbling cells may be floor by the
      // time the bomb goes off. So the arm is taken to run on. A bomb an
      // arm runs into burns with its own explosion, not this one.
      bool centre = c == blasts[i].Column && r == blasts[i].Row;
      if (!centre && newBombAt(c, r)) return false;
      int& first = blasts[i].Ours ? ours[c][r] : theirs[c][r];
      if (s != Seen::Wall && s != Seen::Brick && s != Seen::Bomb)
        first = std::min(first, blasts[i].Ticks);
      return true;
    });
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      ticks_[c][r] = std::min(ours[c][r], theirs[c][r]);
      oursFirst_[c][r] = ours[c][r] < theirs[c][r];
    }
}

void DangerMap::Walk(const ArenaView& view, int column, int row, bool flee, int ticksPerCell,
                     Routes& routes, int spare, bool avoidDisease) const {
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) routes.Dist[c][r] = -1;
  CellPos queue[ArenaCells];
  int head = 0, tail = 0;
  routes.Dist[column][row] = 0;
  routes.First[column][row] = {column, row};
  queue[tail++] = {column, row};
  while (head < tail) {
    CellPos at = queue[head++];
    int here = routes.Dist[at.Column][at.Row];
    for (int d = 0; d < 4; ++d) {
      int nc = at.Column + CommandDx[d], nr = at.Row + CommandDy[d];
      if (!view.Walkable(nc, nr) || routes.Dist[nc][nr] >= 0) continue;
      if (view.CellAt(nc, nr) == Seen::Flame) continue;
      bool blocked = false;
      for (int b = 0; b < blockedCount_; ++b) blocked |= blocked_[b] == CellPos{nc, nr};
      if (blocked) continue;
      int arrive = (here + 1) * ticksPerCell;
      int danger = ticks_[nc][nr];
      if (flee) {
        // Through a cell only well before its flames come or after they are
        // out, even if they came from a chain at its latest.
        bool clear = danger == Never || arrive + ticksPerCell + spare < danger ||
                     arrive > danger + FlameTicks + ChainTicksLatest + spare;
        if (!clear || (avoidDisease && view.CellAt(nc, nr) == Seen::ItemDisease)) continue;
      } else if (danger != Never || view.CellAt(nc, nr) == Seen::ItemDisease) {
        continue;
      }
      routes.Dist[nc][nr] = here + 1;
      routes.First[nc][nr] = here == 0 ? CellPos{nc, nr} : routes.First[at.Column][at.Row];
      queue[tail++] = {nc, nr};
    }
  }
}

bool DangerMap::FindEscape(const ArenaView& view, int column, int row, int ticksPerCell,
                           CellPos& first, int& distance, CellPos* target, CellPos prefer,
                           int spare, bool avoidDisease) const {
  Routes routes;
  Walk(view, column, row, true, ticksPerCell, routes, spare, avoidDisease);
  bool found = false;
  CellPos best;
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      if (!routes.Reached(c, r) || !Safe(c, r)) continue;
      if (!found || routes.Dist[c][r] < distance) {
        found = true;
        best = {c, r};
        distance = routes.Dist[c][r];
      }
    }
  // Two cells of equal worth on either side of a boundary must not make a
  // figure on that boundary turn back and forth.
  if (found && prefer.Column >= 0 && routes.Reached(prefer.Column, prefer.Row) &&
      Safe(prefer.Column, prefer.Row) && routes.Dist[prefer.Column][prefer.Row] <= distance + 1) {
    best = prefer;
    distance = routes.Dist[prefer.Column][prefer.Row];
  }
  if (found) first = routes.First[best.Column][best.Row];
  if (found && target) *target = best;
  return found;
}

int DangerMap::NearestSafe(const Routes& routes) const {
  int nearest = -1;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r)
      if (routes.Reached(c, r) && Safe(c, r) && (nearest < 0 || routes.Dist[c][r] < nearest))
        nearest = routes.Dist[c][r];
  return nearest;
}

bool DangerMap::FindEscapeWaiting(const ArenaView& view, int column, int row, int ticksPerCell,
                                  CellPos& first, int spare) const {
  // Breadth first over (turn, cell): a cell may be held from one time to
  // another only well before its flames come or after they are out.
  auto holds = [&](int c, int r, int from, int to) {
    int danger = ticks_[c][r];
    return danger == Never || to + spare < danger ||
           from > danger + FlameTicks + ChainTicksLatest + spare;
  };
  constexpr int MaxTurns = 24;
  const int turns = std::min(MaxTurns, (FuseTicks + FlameTicks) / std::max(ticksPerCell, 1) + 2);
  // The first cell of the way to each cell at the current turn; -1: not reached.
  int firstOf[ArenaColumns][ArenaRows], next[ArenaColumns][ArenaRows];
  for (auto& c : firstOf) std::fill(std::begin(c), std::end(c), -1);
  const int own = column * ArenaRows + row;
  firstOf[column][row] = own;
  for (int k = 0; k < turns; ++k) {
    for (auto& c : next) std::fill(std::begin(c), std::end(c), -1);
    bool any = false;
    int found = -1;
    const int from = (k + 1) * ticksPerCell, to = from + ticksPerCell;
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) {
        if (firstOf[c][r] < 0) continue;
        // Stay, or step into a neighbour.
        for (int d = -1; d < 4; ++d) {
          int nc = d < 0 ? c : c + CommandDx[d], nr = d < 0 ? r : r + CommandDy[d];
          int way = k == 0 ? nc * ArenaRows + nr : firstOf[c][r];
          // A way that begins with a step wins over one as short that begins
          // with a wait: the wait may be had later.
          if (next[nc][nr] >= 0 && (next[nc][nr] != own || way == own)) continue;
          if (d >= 0) {
            if (!view.Walkable(nc, nr)) continue;
            bool blocked = false;
            for (int b = 0; b < blockedCount_; ++b) blocked |= blocked_[b] == CellPos{nc, nr};
            if (blocked) continue;
          }
          if (!holds(nc, nr, d < 0 ? from - ticksPerCell : from, to)) continue;
          if (Safe(nc, nr) && !(nc == column && nr == row) && (found < 0 || found == own))
            found = way;
          next[nc][nr] = way;
          any = true;
        }
      }
    if (found >= 0) {
      first = {found / ArenaRows, found % ArenaRows};
      return true;
    }
    if (!any) return false;
    std::copy(&next[0][0], &next[0][0] + ArenaCells, &firstOf[0][0]);
  }
  return false;
}

}  // namespace bg::bot
