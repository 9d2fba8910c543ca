// What the bot's goals are worth: bombs for what they break and whom they
// reach, items, and for the hard level a search of its drops against the
// others' best replies, scored by the safe cells each player has left.
#include <algorithm>
#include <cstdlib>

#include "bot/brain.h"

namespace bg::bot {
namespace {

constexpr int RoomCap = 12;         // safe cells past this many count as plenty
constexpr int AnswerCells = 7;      // a player this near may shut our way out with one bomb
constexpr int InterceptChecks = 8;  // cells of our way out it may reach first, at most

// The search's weights, in points of a cell's score.
constexpr int ShutIn = 400;              // a player left no safe cell
constexpr int Squeeze = 25;              // per safe cell fewer than RoomCap left to a player
constexpr int InReach = 30;              // a player our flames reach: it must run
constexpr int HuntBonus = 8;             // per cell a brick spot is nearer the nearest player ...
constexpr int HuntReach = 20;            // ... than this
constexpr int TunnelBrick = 60;          // a brick on the way to the nearest player
constexpr int FrontierBrick = 300;       // ... the first of them: the hunt waits on it
constexpr std::uint32_t StillMs = 3000;  // a player who has not moved this long stands still
constexpr int StillNearer = 6;           // ... and counts as this many cells nearer to a hunter

}  // namespace

void BotBrain::Compute(std::uint32_t now, std::span<const Blast> imagined) {
  danger_.Compute(view_, now, imagined, {temper_->ReactionMs, temper_->ForeseesChains});
}

bool BotBrain::CanEscapeFrom(CellPos at, CellPos& firstStep) const {
  int distance = 0;
  if (!danger_.FindEscape(view_, at.Column, at.Row, TicksPerCell(), firstStep, distance, nullptr,
                          {-1, -1}, temper_->SpareTicks) ||
      distance * TicksPerCell() + temper_->EscapeMargin >= FuseTicks || firstStep == at)
    return false;
  return true;
}

bool BotBrain::AnswerTo(CellPos at, Blast& answer) const {
  // A pessimist reckons with the answer of the nearest player who bombs: a
  // bomb where it stands, as far-reaching as any seen. One who never bombs
  // is not feared, or it would keep a pessimist away for good.
  int near = -1, nearest = AnswerCells + 1;
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i) || !view_.Bombs(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    int d = std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row);
    if (d < nearest && !(them == at) && !IsSolidCell(them.Column, them.Row) &&
        !view_.BombAt(them.Column, them.Row)) {
      near = i;
      nearest = d;
    }
  }
  if (near < 0) return false;
  CellPos them = view_.FigureOf(near).Cell();
  answer = {them.Column, them.Row, view_.LongestRange(), FuseTicks};
  return true;
}

bool BotBrain::SurvivableDrop(CellPos at, std::uint32_t now, CellPos& firstStep) {
  Blast bombs[DangerMap::MaxImagined] = {{at.Column, at.Row, view_.OwnRange(), FuseTicks, true}};
  std::size_t count = 1;
  if (temper_->FearsAnswer && AnswerTo(at, bombs[1])) count = 2;
  Compute(now, {bombs, count});
  bool ok = CanEscapeFrom(at, firstStep);
  // Every bomber near may walk ahead onto our way out.
  for (int i = 0; i < SlotCount && ok && count == 2; ++i) {
    if (!view_.IsOpponent(i) || !view_.Bombs(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    if (std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row) > AnswerCells ||
        IsSolidCell(them.Column, them.Row))
      continue;
    bombs[1].Column = them.Column;
    bombs[1].Row = them.Row;
    ok = Uncut(at, now, bombs);
  }
  Compute(now);
  return ok;
}

bool BotBrain::Uncut(CellPos at, std::uint32_t now, Blast (&bombs)[DangerMap::MaxImagined]) {
  // The player who may answer need not answer where it stands: it may walk
  // to a cell of our way out before we pass it and drop there. Every such
  // cell it reaches first must leave us another way.
  const CellPos them{bombs[1].Column, bombs[1].Row};
  Compute(now, {bombs, 1});
  Routes mine, theirs;
  danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), mine, temper_->SpareTicks);
  danger_.Walk(view_, them.Column, them.Row, true, TicksPerCell(), theirs);
  // How far our way out goes: the nearest cell no flame reaches.
  int horizon = danger_.NearestSafe(mine);
  int checked = 0;
  for (int c = 1; c < ArenaColumns - 1 && checked < InterceptChecks; ++c)
    for (int r = 1; r < ArenaRows - 1 && checked < InterceptChecks; ++r) {
      if (!mine.Reached(c, r) || !theirs.Reached(c, r) || mine.Dist[c][r] > horizon ||
          theirs.Dist[c][r] >= mine.Dist[c][r] || CellPos{c, r} == at || CellPos{c, r} == them)
        continue;
      ++checked;
      bombs[1].Column = c;
      bombs[1].Row = r;
      Compute(now, {bombs, 2});
      CellPos step;
      if (!CanEscapeFrom(at, step)) return false;
    }
  return true;
}

int BotBrain::ExitsOf(int column, int row) const {
  int exits = 0;
  for (int d = 0; d < 4; ++d) {
    int c = column + CommandDx[d], r = row + CommandDy[d];
    exits += view_.Walkable(c, r) && view_.CellAt(c, r) != Seen::Flame && danger_.Safe(c, r);
  }
  return exits;
}

int BotBrain::NearestOpponent(CellPos at, std::uint32_t now) const {
  int best = -1, bestDistance = 0;
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    int d = std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row);
    // A hunter goes for a player who stands still before one as near who runs.
    if (now != 0 && now - view_.FigureOf(i).MovedAt >= StillMs) d -= StillNearer;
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
  const Weights& w = temper_->Scores;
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

int BotBrain::RoomOf(CellPos at, int cap) const {
  Routes routes;
  // Players walk at least as fast as we do at the start; assume the best for them.
  danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes);
  int room = 0;
  for (int c = 1; c < ArenaColumns - 1 && room < cap; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) room += routes.Reached(c, r) && danger_.Safe(c, r);
  return std::min(room, cap);
}

bool BotBrain::DiesInOurFlames(CellPos at) const {
  // The kill is the flame owner's: a player shut in by our bomb but caught
  // first by its own is not ours. It holds out where flames come last, so
  // those cells must be ours.
  Routes routes;
  danger_.Walk(view_, at.Column, at.Row, true, TicksPerCell(), routes);
  int last = -1;
  bool ours = false;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      if (!routes.Reached(c, r) || danger_.At(c, r) < last) continue;
      ours = (danger_.At(c, r) > last || ours) && danger_.OursFirst(c, r);
      last = danger_.At(c, r);
    }
  return ours;
}

int BotBrain::SearchValue(CellPos at, std::uint32_t now) {
  CellPos step;
  if (!SurvivableDrop(at, now, step)) return NoScore;
  // The position after the drop: our bomb in the map, the others running
  // as well as they can. Their room before and after tells the squeeze.
  Blast bomb{at.Column, at.Row, view_.OwnRange(), FuseTicks, true};
  int value = 0;
  int roomBefore[SlotCount] = {};
  for (int i = 0; i < SlotCount; ++i)
    if (view_.IsOpponent(i)) roomBefore[i] = RoomOf(view_.FigureOf(i).Cell(), RoomCap);
  Compute(now, {&bomb, 1});
  for (int i = 0; i < SlotCount; ++i) {
    if (!view_.IsOpponent(i)) continue;
    CellPos them = view_.FigureOf(i).Cell();
    if (IsSolidCell(them.Column, them.Row)) continue;
    int d = std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row);
    if (d > view_.OwnRange() + 4) continue;
    int room = RoomOf(them, RoomCap);
    // A player who has stood still a while is taken to stand on: flames
    // that reach it are as good as no way out.
    bool still = now - view_.FigureOf(i).MovedAt >= StillMs;
    if (room == 0 || (still && !danger_.Safe(them.Column, them.Row))) value += ShutIn;
    if (room == 0 && !still && DiesInOurFlames(them)) value += OursToKill;
    // Room taken from one who stays put is worth nothing: it does not run.
    if (still) continue;
    value += Squeeze * std::max(0, roomBefore[i] - room);
    if (!danger_.Safe(them.Column, them.Row)) value += InReach;
  }
  Compute(now);
  return value + BreakValue(at);
}

void BotBrain::PlanTunnel(std::uint32_t now) {
  for (auto& column : tunnel_) std::fill(std::begin(column), std::end(column), false);
  for (auto& column : frontiers_) std::fill(std::begin(column), std::end(column), false);
  frontier_ = {-1, -1};
  CellPos here = view_.Own().Cell();
  int target = NearestOpponent(here, now);
  if (target < 0) return;
  CellPos them = view_.FigureOf(target).Cell();
  preyStill_ = now - view_.FigureOf(target).MovedAt >= StillMs;
  // The cost of the way from each cell to the player, a brick counted as
  // longer (in half cells: a few buckets of cost, the arena is small).
  int cost[ArenaColumns][ArenaRows];
  CellPos toward[ArenaColumns][ArenaRows];  // the next cell of that way
  for (auto& column : cost) std::fill(std::begin(column), std::end(column), -1);
  constexpr int BrickSteps = 2 * (1 + TunnelBrickCost);
  constexpr int Buckets = BrickSteps + 1;
  CellPos queue[Buckets][ArenaCells];
  int count[Buckets] = {};
  cost[them.Column][them.Row] = 0;
  queue[0][count[0]++] = them;
  for (int d = 0, empty = 0; empty < Buckets; ++d) {
    int b = d % Buckets;
    if (count[b] == 0) {
      ++empty;
      continue;
    }
    empty = 0;
    for (int k = 0; k < count[b]; ++k) {
      CellPos at = queue[b][k];
      if (cost[at.Column][at.Row] != d) continue;
      for (int dir = 0; dir < 4; ++dir) {
        int c = at.Column + CommandDx[dir], r = at.Row + CommandDy[dir];
        if (c < 1 || c >= ArenaColumns - 1 || r < 1 || r >= ArenaRows - 1 || IsSolidCell(c, r))
          continue;
        Seen s = view_.CellAt(c, r);
        // A disease we will not walk over must burn first, like a brick.
        int step = s == Seen::Brick || s == Seen::Bomb || s == Seen::ItemDisease ? BrickSteps : 2;
        if (cost[c][r] >= 0 && cost[c][r] <= d + step) continue;
        cost[c][r] = d + step;
        toward[c][r] = at;
        int nb = (d + step) % Buckets;
        if (count[nb] < ArenaCells) queue[nb][count[nb]++] = {c, r};
      }
    }
    count[b] = 0;
  }
  // The first bricks: the cheapest ones next to the cells we can walk to,
  // the same wherever we stand among them. Any of them will do: a bomb that
  // breaks one brings the prey nearer by a brick.
  bool mine[ArenaColumns][ArenaRows] = {};
  CellPos walk[ArenaCells];
  int head = 0, tail = 0;
  mine[here.Column][here.Row] = true;
  walk[tail++] = here;
  int best = -1;
  while (head < tail) {
    CellPos at = walk[head++];
    if (at == them) return;  // nothing stands between us
    for (int dir = 0; dir < 4; ++dir) {
      int c = at.Column + CommandDx[dir], r = at.Row + CommandDy[dir];
      if (c < 0 || c >= ArenaColumns || r < 0 || r >= ArenaRows || mine[c][r]) continue;
      Seen s = view_.CellAt(c, r);
      // Through bombs too: they go, and the first bricks stay where they are.
      if ((view_.Walkable(c, r) && s != Seen::ItemDisease) || s == Seen::Bomb) {
        mine[c][r] = true;
        walk[tail++] = {c, r};
      } else if ((s == Seen::Brick || s == Seen::ItemDisease) && cost[c][r] >= 0 &&
                 (best < 0 || cost[c][r] < best)) {
        best = cost[c][r];
        frontier_ = {c, r};
      }
    }
  }
  if (best < 0) return;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      bool next = false;
      for (int dir = 0; dir < 4 && !next; ++dir) {
        int nc = c + CommandDx[dir], nr = r + CommandDy[dir];
        next = nc >= 0 && nc < ArenaColumns && nr >= 0 && nr < ArenaRows && mine[nc][nr];
      }
      Seen s = view_.CellAt(c, r);
      if (!next || cost[c][r] != best || (s != Seen::Brick && s != Seen::ItemDisease)) continue;
      // One way from each first brick on to the player.
      frontiers_[c][r] = true;
      for (CellPos at{c, r}; !(at == them); at = toward[at.Column][at.Row])
        if (view_.CellAt(at.Column, at.Row) == Seen::Brick) tunnel_[at.Column][at.Row] = true;
    }
}

int BotBrain::BreakValue(CellPos at) const {
  const Weights& w = temper_->Scores;
  int bricks = 0, value = 0;
  ForEachReach(view_, at.Column, at.Row, view_.OwnRange(), [&](int c, int r, Seen s) {
    if (s == Seen::Brick && danger_.Safe(c, r)) {
      ++bricks;
      if (temper_->Searches && tunnel_[c][r]) value += TunnelBrick;
      if (temper_->Searches && frontiers_[c][r]) value += FrontierBrick;
    }
    if (IsItem(s) && s != Seen::ItemDisease) value += w.BurntItem;
    if (s == Seen::ItemDisease && temper_->Searches && frontiers_[c][r]) value += FrontierBrick;
    return s == Seen::Floor || s == Seen::Flame;
  });
  if (bricks == 0) return value;
  value += bricks * w.Brick;
  // A hunter breaks its way toward the players.
  int near = NearestOpponent(at);
  if (temper_->Searches && near >= 0) {
    CellPos them = view_.FigureOf(near).Cell();
    int apart = std::abs(them.Column - at.Column) + std::abs(them.Row - at.Row);
    value += HuntBonus * std::max(0, HuntReach - apart);
  }
  return value;
}

bool BotBrain::ReachesFrontier(CellPos at) const {
  bool reached = false;
  ForEachReach(view_, at.Column, at.Row, view_.OwnRange(), [&](int c, int r, Seen s) {
    reached |= frontiers_[c][r];
    return s == Seen::Floor || s == Seen::Flame;
  });
  return reached;
}

int BotBrain::ItemValue(Seen item, CellPos at) const {
  const Weights& w = temper_->Scores;
  int value = item == Seen::ItemBomb    ? w.ItemBomb
              : item == Seen::ItemRange ? w.ItemRange
              : item == Seen::ItemSpeed ? w.ItemSpeed
                                        : NoScore;
  if (value == NoScore || !temper_->Searches) return value;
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

}  // namespace bg::bot
