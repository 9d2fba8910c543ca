#include "bot/brain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bg::bot {
namespace {

// The server counts effect ticks at most every 100 ms; a bomb explodes in
// the 49th tick after its first tile, a flame lasts five ticks after the one
// that made it.
constexpr int FuseTicks = 49;
constexpr int FlameTicks = 5;
constexpr std::uint32_t TickMs = 100;

// How long a passing state may go unrefreshed before we stop believing it:
// flames, crumbling bricks and burning items send a tile every tick, so a
// missing end tile (a lost datagram) must not leave a ghost for good.
constexpr std::uint32_t PassingStateMs = 900;
constexpr std::uint32_t BombForgetMs = 7000;
constexpr std::uint32_t DropPendingMs = 600;
constexpr std::uint32_t SurvivalWaitMs = 800;

constexpr int Dx[4] = {0, 1, 0, -1};  // CmdDown, CmdRight, CmdUp, CmdLeft
constexpr int Dy[4] = {1, 0, -1, 0};

bool Inner(int column, int row) {
  return column >= 1 && column <= Columns - 2 && row >= 1 && row <= Rows - 2 &&
         !(column % 2 == 0 && row % 2 == 0);
}

bool IsItem(Seen s) {
  return s == Seen::ItemBomb || s == Seen::ItemRange || s == Seen::ItemSpeed ||
         s == Seen::ItemDisease;
}

// The cell of a figure, as the server reckons it for bombs, deaths and pickups.
int ColumnOf(int x) { return (x + 8) / 16; }
int RowOf(int y) { return (y + 22) / 16; }
// The figure position whose hit box sits in the middle of a cell.
int CentreX(int column) { return 16 * column - 1; }
int CentreY(int row) { return 16 * row - 12; }

}  // namespace

BotBrain::BotBrain(std::uint32_t seed) : random_(seed ? seed : 1) { Join(0); }

void BotBrain::Join(int slot) {
  slot_ = std::clamp(slot, 0, SlotCount - 1);
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) {
      cells_[c][r] = Inner(c, r) ? Seen::Floor : Seen::Wall;
      cellTime_[c][r] = 0;
      danger_[c][r] = Never;
    }
  for (auto& f : figures_) f = Figure{};
  std::fill(std::begin(scores_), std::end(scores_), 0);
  minutes_ = seconds_ = 0;
  wasAlive_ = false;
  statusReplies_ = 0;
  stats_ = BrainStats{};
  ResetMatch();
}

void BotBrain::ResetMatch() {
  for (auto& b : bombs_) b = BombSeen{};
  ownRange_ = 2;
  ownCapacity_ = 1;
  maxRangeSeen_ = 2;
  speed_ = 3;
  std::fill(std::begin(speedSamples_), std::end(speedSamples_), 0);
  dropColumn_ = dropRow_ = -1;
  lastX_ = lastY_ = -1;
  stillCount_ = wanderLeft_ = 0;
  survivalCount_ = 0;
  lastTileColumn_ = lastTileRow_ = -1;
}

void BotBrain::HandleDatagram(const std::uint8_t* data, std::size_t len, std::uint32_t now) {
  if (len > MaxDatagram) len = MaxDatagram;
  if (len >= StatusReplySize && data[0] == RecScore && data[1] == SlotClock) ++statusReplies_;
  lastTileColumn_ = lastTileRow_ = -1;
  ReadRecords(data, len, [&](const std::uint8_t* rec, std::size_t n) { ApplyRecord(rec, n, now); });
}

void BotBrain::ApplyRecord(const std::uint8_t* rec, std::size_t n, std::uint32_t now) {
  int tileColumn = -1, tileRow = -1;
  switch (rec[0]) {
    case RecPlayer:
      if (n == 5 && rec[1] < SlotCount) ApplyFigure(rec[1], rec[2], rec[3], rec[4], now);
      break;
    case RecTile:
      if (n == 4) {
        ApplyTile(rec[1], rec[2], rec[3], now);
        tileColumn = rec[1];
        tileRow = rec[2];
      }
      break;
    case RecScore:
      if (rec[1] == SlotClock && n == 4) {
        minutes_ = rec[2];
        seconds_ = rec[3];
      } else if (rec[1] < SlotCount && n == 3) {
        scores_[rec[1]] = static_cast<std::int8_t>(rec[2]);
      }
      break;
    case RecRange:
      if (n == 2 && lastTileColumn_ >= 0) {
        if (BombSeen* b = BombAt(lastTileColumn_, lastTileRow_)) {
          b->range = std::min<int>(rec[1], 15);
          maxRangeSeen_ = std::max(maxRangeSeen_, b->range);
          if (b->own) ownRange_ = b->range;
        }
      }
      break;
    case RecSound:
      if (n == 2 && rec[1] == SoundMatchStart) {
        ++stats_.matchesSeen;
        ResetMatch();
      }
      break;
    default:
      break;
  }
  lastTileColumn_ = tileColumn;
  lastTileRow_ = tileRow;
}

BombSeen* BotBrain::BombAt(int column, int row) {
  for (auto& b : bombs_)
    if (b.live && b.column == column && b.row == row) return &b;
  return nullptr;
}

void BotBrain::ApplyTile(int column, int row, int tile, std::uint32_t now) {
  if (!Inner(column, row)) return;  // the server never sends the border or pillars
  Seen after;
  if (tile == 3) after = Seen::Brick;
  else if (tile >= 4 && tile <= 8) after = Seen::Crumbling;
  else if (tile >= 9 && tile <= 11) after = Seen::Bomb;
  else if (tile == 12) after = Seen::Floor;
  else if (tile == 13) after = Seen::ItemBomb;
  else if (tile == 14) after = Seen::ItemRange;
  else if (tile == 15) after = Seen::ItemSpeed;
  else if (tile == 16) after = Seen::ItemDisease;
  else if (tile >= 17 && tile <= 52) after = Seen::Flame;
  else if (tile >= 53 && tile <= 58) after = Seen::Burning;
  else return;

  Seen before = cells_[column][row];
  const Figure& me = figures_[slot_];
  bool onIt = me.placed && ColumnOf(me.x) == column && RowOf(me.y) == row;
  if (IsItem(before) && after == Seen::Floor && onIt && me.Alive()) {
    // We walked onto it and the server cleared the cell: the item is ours.
    if (before == Seen::ItemBomb) ++ownCapacity_;
    if (before == Seen::ItemRange) ++ownRange_;
  }

  BombSeen* bomb = BombAt(column, row);
  if (after == Seen::Bomb) {
    if (!bomb) {
      for (auto& b : bombs_)
        if (!b.live) {
          bomb = &b;
          break;
        }
      if (!bomb) bomb = &bombs_[0];  // more bombs than the server can have: reuse
      *bomb = BombSeen{};
      bomb->live = true;
      bomb->column = column;
      bomb->row = row;
      bomb->firstSeen = now;
      bomb->own = column == dropColumn_ && row == dropRow_ && now - dropTime_ < 1500;
      if (bomb->own) {
        ++stats_.bombsDropped;
        dropColumn_ = dropRow_ = -1;
      }
    }
    ++bomb->ticksSeen;
    bomb->lastSeen = now;
  } else if (bomb) {
    if (after == Seen::Flame && bomb->own && me.Alive() && survivalCount_ < 4) {
      ++stats_.ownExplosions;
      survivalDue_[survivalCount_++] = now + SurvivalWaitMs;
    }
    bomb->live = false;
  }
  cells_[column][row] = after;
  cellTime_[column][row] = now;
}

void BotBrain::ApplyFigure(int slot, int x, int y, int frame, std::uint32_t now) {
  Figure& f = figures_[slot];
  f.frame = frame;
  bool visible = y < 235;
  if (slot != slot_) {
    if (visible) {
      f.x = x;
      f.y = y;
      f.placed = true;
    }
    if (!f.Alive()) f.placed = f.placed && visible;
    return;
  }
  if (f.Alive() && !wasAlive_) {
    // A new life: a match started, even if we missed its sound.
    ownRange_ = 2;
    ownCapacity_ = 1;
    survivalCount_ = 0;
    lastX_ = lastY_ = -1;
  }
  if (frame >= 31 && frame <= 34 && wasAlive_) {
    ++stats_.deaths;
    survivalCount_ = 0;
  }
  wasAlive_ = f.Alive();
  if (!visible) return;  // blinking: keep the last position
  if (f.Alive() && lastX_ >= 0 && lastCommand_ <= CmdLeft) {
    int moved = lastCommand_ == CmdDown || lastCommand_ == CmdUp ? std::abs(y - lastY_)
                                                                  : std::abs(x - lastX_);
    if (moved > 0 && moved <= 9) {
      speedSamples_[speedNext_] = moved;
      speedNext_ = (speedNext_ + 1) % 6;
      speed_ = *std::max_element(std::begin(speedSamples_), std::end(speedSamples_));
    }
  }
  f.x = x;
  f.y = y;
  f.placed = true;
  lastX_ = x;
  lastY_ = y;
  // Survival checks that have come due without a death in between.
  int kept = 0;
  for (int i = 0; i < survivalCount_; ++i) {
    if (static_cast<std::int32_t>(now - survivalDue_[i]) >= 0) ++stats_.ownSurvived;
    else survivalDue_[kept++] = survivalDue_[i];
  }
  survivalCount_ = kept;
}

void BotBrain::ForgetStale(std::uint32_t now) {
  if (dropColumn_ >= 0 && now - dropTime_ >= DropPendingMs) dropColumn_ = dropRow_ = -1;
  for (int c = 1; c < Columns - 1; ++c)
    for (int r = 1; r < Rows - 1; ++r) {
      Seen s = cells_[c][r];
      bool passing = s == Seen::Flame || s == Seen::Crumbling || s == Seen::Burning;
      if (passing && now - cellTime_[c][r] > PassingStateMs) cells_[c][r] = Seen::Floor;
    }
  for (auto& b : bombs_) {
    if (!b.live) continue;
    if (cells_[b.column][b.row] != Seen::Bomb ||
        (now - b.firstSeen > BombForgetMs && now - b.lastSeen > PassingStateMs)) {
      if (cells_[b.column][b.row] == Seen::Bomb) cells_[b.column][b.row] = Seen::Floor;
      b.live = false;
    }
  }
}

int BotBrain::RangeOf(const BombSeen& bomb) const {
  // A bomb whose RecRange was lost is assumed as long as the longest seen.
  return bomb.range >= 0 ? bomb.range : std::max(maxRangeSeen_, 3);
}

int BotBrain::TicksLeft(const BombSeen& bomb, std::uint32_t now) const {
  // Time can only overstate the ticks run (the server ticks at most every
  // 100 ms), and the tiles seen understate them when datagrams are lost.
  int byTime = static_cast<int>((now - bomb.firstSeen) / TickMs);
  int age = std::max(bomb.ticksSeen - 1, byTime);
  return std::max(0, FuseTicks - age);
}

template <class Mark>
void BotBrain::ForEachReach(int column, int row, int range, Mark&& mark) const {
  mark(column, row, false);
  // Arms in the server's order: up, right, down, left.
  static constexpr int ArmX[4] = {0, 1, 0, -1};
  static constexpr int ArmY[4] = {-1, 0, 1, 0};
  for (int d = 0; d < 4; ++d) {
    for (int i = 1; i <= range; ++i) {
      int c = column + ArmX[d] * i, r = row + ArmY[d] * i;
      if (c < 0 || c >= Columns || r < 0 || r >= Rows) break;
      Seen s = cells_[c][r];
      if (s == Seen::Bomb) mark(c, r, true);
      if (s == Seen::Wall || s == Seen::Brick || s == Seen::Bomb) break;
      // An item ends an arm only while it lies there; whoever stands on it
      // has taken it, and burning and crumbling cells may be floor by the
      // time the bomb goes off. So the arm is taken to run on.
      mark(c, r, false);
    }
  }
}

void BotBrain::UpdateDanger(std::uint32_t now) {
  ForgetStale(now);
  struct Source {
    int column, row, range, ticks;
  };
  Source sources[MaxBombs + 2];
  int count = 0;
  for (const auto& b : bombs_)
    if (b.live) sources[count++] = {b.column, b.row, RangeOf(b), TicksLeft(b, now)};
  // A bomb we asked for shows from the next tick on; until then it is ours in our mind.
  if (dropColumn_ >= 0 && now - dropTime_ < DropPendingMs && !BombAt(dropColumn_, dropRow_))
    sources[count++] = {dropColumn_, dropRow_, ownRange_, FuseTicks};
  if (extraRange_ >= 0) sources[count++] = {extraColumn_, extraRow_, extraRange_, FuseTicks};

  // Chains: a bomb in another's reach goes off at most a tick after it.
  for (int pass = 0; pass < count; ++pass) {
    bool changed = false;
    for (int i = 0; i < count; ++i)
      ForEachReach(sources[i].column, sources[i].row, sources[i].range,
                   [&](int c, int r, bool isBomb) {
                     if (!isBomb) return;
                     for (int j = 0; j < count; ++j)
                       if (sources[j].column == c && sources[j].row == r &&
                           sources[j].ticks > sources[i].ticks + 1) {
                         sources[j].ticks = sources[i].ticks + 1;
                         changed = true;
                       }
                   });
    if (!changed) break;
  }
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) danger_[c][r] = cells_[c][r] == Seen::Flame ? 0 : Never;
  for (int i = 0; i < count; ++i)
    ForEachReach(sources[i].column, sources[i].row, sources[i].range, [&](int c, int r, bool isBomb) {
      // A bomb an arm runs into burns with its own explosion, not this one.
      if (!isBomb) danger_[c][r] = std::min(danger_[c][r], sources[i].ticks);
    });
}

bool BotBrain::Walkable(int column, int row) const {
  if (column < 0 || column >= Columns || row < 0 || row >= Rows) return false;
  switch (cells_[column][row]) {
    case Seen::Floor:
    case Seen::Burning:
    case Seen::Flame:
    case Seen::ItemBomb:
    case Seen::ItemRange:
    case Seen::ItemSpeed:
    case Seen::ItemDisease:
      return true;
    default:
      return false;
  }
}

int BotBrain::TicksPerCell() const {
  int s = std::max(speed_, 1);
  return (16 + s - 1) / s + 1;  // one cell plus a command or so of lining up
}

int BotBrain::OwnLiveBombs() const {
  int n = 0;
  for (const auto& b : bombs_) n += b.live && b.own;
  return n;
}

void BotBrain::Flood(int column, int row, bool flee, int dist[Columns][Rows],
                     int first[Columns][Rows]) const {
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) dist[c][r] = first[c][r] = -1;
  int queue[Columns * Rows];
  int head = 0, tail = 0;
  dist[column][row] = 0;
  first[column][row] = column * Rows + row;
  queue[tail++] = column * Rows + row;
  int tpc = TicksPerCell();
  while (head < tail) {
    int cell = queue[head++];
    int c = cell / Rows, r = cell % Rows;
    for (int d = 0; d < 4; ++d) {
      int nc = c + Dx[d], nr = r + Dy[d];
      if (!Walkable(nc, nr) || dist[nc][nr] >= 0) continue;
      if (cells_[nc][nr] == Seen::Flame) continue;
      if (nc == extraColumn_ && nr == extraRow_ && extraRange_ >= 0) continue;
      if (nc == dropColumn_ && nr == dropRow_) continue;
      int arrive = (dist[c][r] + 1) * tpc;
      int danger = danger_[nc][nr];
      if (flee) {
        // Through a cell only before its flames come or after they are out.
        bool clear = danger == Never || arrive + tpc < danger || arrive > danger + FlameTicks + 1;
        if (!clear) continue;
      } else {
        if (danger != Never || cells_[nc][nr] == Seen::ItemDisease) continue;
      }
      dist[nc][nr] = dist[c][r] + 1;
      first[nc][nr] = dist[c][r] == 0 ? nc * Rows + nr : first[c][r];
      queue[tail++] = nc * Rows + nr;
    }
  }
}

bool BotBrain::FindEscape(int column, int row, int& firstCell, int& distance) const {
  int dist[Columns][Rows], first[Columns][Rows];
  Flood(column, row, true, dist, first);
  int best = -1;
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) {
      if (dist[c][r] < 0 || danger_[c][r] != Never) continue;
      if (best < 0 || dist[c][r] < distance) {
        best = first[c][r];
        distance = dist[c][r];
      }
    }
  firstCell = best;
  return best >= 0;
}

bool BotBrain::HasEscapeWithBomb(int column, int row, std::uint32_t now, int& firstCell,
                                 int* trapped) {
  extraColumn_ = column;
  extraRow_ = row;
  extraRange_ = ownRange_;
  UpdateDanger(now);
  int distance = 0;
  bool ok = FindEscape(column, row, firstCell, distance) &&
            distance * TicksPerCell() + 6 < FuseTicks && firstCell != column * Rows + row;
  if (trapped) *trapped = ok ? TrappedPlayers() : 0;
  extraRange_ = -1;
  UpdateDanger(now);
  return ok;
}

int BotBrain::TrappedPlayers() const {
  // Judged with the danger map of the bomb imagined at our cell: a player in
  // its reach whose every way out runs into flames cannot live through it.
  int count = 0;
  for (int i = 0; i < SlotCount; ++i) {
    const Figure& f = figures_[i];
    if (i == slot_ || !f.placed || !f.Alive()) continue;
    int c = ColumnOf(f.x), r = RowOf(f.y);
    bool reached = false;
    ForEachReach(extraColumn_, extraRow_, extraRange_, [&](int rc, int rr, bool isBomb) {
      reached = reached || (!isBomb && rc == c && rr == r);
    });
    if (!Inner(c, r) || !reached) continue;
    int dist[Columns][Rows], first[Columns][Rows];
    Flood(c, r, true, dist, first);
    bool way = false;
    for (int cc = 1; cc < Columns - 1 && !way; ++cc)
      for (int rr = 1; rr < Rows - 1 && !way; ++rr)
        way = dist[cc][rr] >= 0 && danger_[cc][rr] == Never;
    count += !way;
  }
  return count;
}

int BotBrain::ExitsOf(int column, int row) const {
  int exits = 0;
  for (int d = 0; d < 4; ++d) {
    int c = column + Dx[d], r = row + Dy[d];
    exits += Walkable(c, r) && cells_[c][r] != Seen::Flame && danger_[c][r] == Never;
  }
  return exits;
}

int BotBrain::NearestOpponent(int column, int row) const {
  int best = -1, bestDistance = 0;
  for (int i = 0; i < SlotCount; ++i) {
    const Figure& f = figures_[i];
    if (i == slot_ || !f.placed || !f.Alive()) continue;
    int d = std::abs(ColumnOf(f.x) - column) + std::abs(RowOf(f.y) - row);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int BotBrain::BombValue(int column, int row) const {
  int value = 0;
  ForEachReachCells(column, row, ownRange_, [&](int c, int r, Seen s) {
    if (s == Seen::Brick && danger_[c][r] == Never) value += 10;
    if (IsItem(s) && s != Seen::ItemDisease) value -= 6;
    if (s == Seen::Floor || s == Seen::Flame)
      for (int i = 0; i < SlotCount; ++i) {
        const Figure& f = figures_[i];
        if (i != slot_ && f.placed && f.Alive() && ColumnOf(f.x) == c && RowOf(f.y) == r)
          // A player with few ways out is worth more: the flames may close them.
          value += 40 + 12 * std::max(0, 3 - ExitsOf(c, r));
      }
  });
  return value;
}

template <class Visit>
void BotBrain::ForEachReachCells(int column, int row, int range, Visit&& visit) const {
  visit(column, row, Seen::Floor);
  static constexpr int ArmX[4] = {0, 1, 0, -1};
  static constexpr int ArmY[4] = {-1, 0, 1, 0};
  for (int d = 0; d < 4; ++d)
    for (int i = 1; i <= range; ++i) {
      int c = column + ArmX[d] * i, r = row + ArmY[d] * i;
      if (c < 0 || c >= Columns || r < 0 || r >= Rows) break;
      Seen s = cells_[c][r];
      visit(c, r, s);
      if (s != Seen::Floor && s != Seen::Flame) break;
    }
}

std::uint8_t BotBrain::CommandToward(int column, int row) const {
  const Figure& me = figures_[slot_];
  int cc = ColumnOf(me.x), cr = RowOf(me.y);
  int tolerance = std::clamp(speed_ / 2, 1, 3);
  int ex = CentreX(cc) - me.x, ey = CentreY(cr) - me.y;
  auto horizontal = [](int toward) { return toward > 0 ? CmdRight : CmdLeft; };
  auto vertical = [](int toward) { return toward > 0 ? CmdDown : CmdUp; };
  if (column == cc && row == cr) {
    if (std::abs(ex) > tolerance) return horizontal(ex);
    if (std::abs(ey) > tolerance) return vertical(ey);
    return CmdIdle;
  }
  if (row == cr) {
    // Line up with the row first, so the hit box fits between the pillars.
    if (std::abs(ey) > tolerance) return vertical(ey);
    return horizontal(column - cc);
  }
  if (std::abs(ex) > tolerance) return horizontal(ex);
  return vertical(row - cr);
}

std::uint8_t BotBrain::Wander(bool fleeing) {
  const Figure& me = figures_[slot_];
  int cc = ColumnOf(me.x), cr = RowOf(me.y);
  int options[4], n = 0;
  for (int d = 0; d < 4; ++d) {
    int c = cc + Dx[d], r = cr + Dy[d];
    bool ok = fleeing ? Walkable(c, r) && cells_[c][r] != Seen::Flame
                      : Walkable(c, r) && danger_[c][r] == Never && cells_[c][r] != Seen::ItemDisease;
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
  std::uint8_t command = Decide(now);
  lastCommand_ = command & ~BombBit;
  return command;
}

std::uint8_t BotBrain::Decide(std::uint32_t now) {
  const Figure& me = figures_[slot_];
  if (passive_ || !me.Alive() || !me.placed) return CmdIdle;
  UpdateDanger(now);
  int cc = ColumnOf(me.x), cr = RowOf(me.y);
  if (cc < 1 || cc > Columns - 2 || cr < 1 || cr > Rows - 2) return CmdIdle;

  // Walking that does not move us means we misjudged a corner: try elsewhere.
  bool moved = me.x != stuckX_ || me.y != stuckY_;
  stuckX_ = me.x;
  stuckY_ = me.y;
  stillCount_ = (lastCommand_ <= CmdLeft && !moved) ? stillCount_ + 1 : 0;

  if (danger_[cc][cr] != Never) {
    int firstCell = -1, distance = 0;
    if (FindEscape(cc, cr, firstCell, distance)) {
      if (stillCount_ >= 3) {
        stillCount_ = 0;
        return Wander(true);
      }
      return CommandToward(firstCell / Rows, firstCell % Rows);
    }
    // No cell is safe for good: make for the one whose flames come last,
    // which a chain or a lost tile may yet leave standing.
    int dist[Columns][Rows], first[Columns][Rows];
    Flood(cc, cr, true, dist, first);
    int latest = danger_[cc][cr], cell = -1;
    for (int c = 1; c < Columns - 1; ++c)
      for (int r = 1; r < Rows - 1; ++r)
        if (dist[c][r] > 0 && danger_[c][r] > latest) {
          latest = danger_[c][r];
          cell = first[c][r];
        }
    if (cell >= 0 && stillCount_ < 3) return CommandToward(cell / Rows, cell % Rows);
    return Wander(true);
  }

  if (wanderLeft_ > 0) {
    --wanderLeft_;
    int c = cc + (wanderCommand_ <= CmdLeft ? Dx[wanderCommand_] : 0);
    int r = cr + (wanderCommand_ <= CmdLeft ? Dy[wanderCommand_] : 0);
    if (wanderCommand_ <= CmdLeft && Walkable(c, r) && danger_[c][r] == Never)
      return wanderCommand_;
    wanderLeft_ = 0;
  }
  if (stillCount_ >= 4) {
    stillCount_ = 0;
    wanderCommand_ = Wander(false);
    wanderLeft_ = 3;
    return wanderCommand_;
  }

  bool canBomb = OwnLiveBombs() < ownCapacity_ && dropColumn_ < 0;
  if (canBomb) {
    int here = BombValue(cc, cr);
    int firstCell = -1, trapped = 0;
    if (here > 0 && HasEscapeWithBomb(cc, cr, now, firstCell, &trapped)) {
      dropColumn_ = cc;
      dropRow_ = cr;
      dropTime_ = now;
      UpdateDanger(now);
      return CommandToward(firstCell / Rows, firstCell % Rows) | BombBit;
    }
  }

  // Somewhere worth going: items first, then spots where a bomb pays.
  int dist[Columns][Rows], first[Columns][Rows];
  Flood(cc, cr, false, dist, first);
  int bestScore = -1000000, bestCell = -1;
  // The nearest player and the way to it over cells both of us could walk.
  int target = NearestOpponent(cc, cr);
  int toEnemy[Columns][Rows], unused[Columns][Rows];
  if (target >= 0) {
    const Figure& enemy = figures_[target];
    Flood(ColumnOf(enemy.x), RowOf(enemy.y), false, toEnemy, unused);
  }
  for (int c = 1; c < Columns - 1; ++c)
    for (int r = 1; r < Rows - 1; ++r) {
      int d = dist[c][r];
      if (d < 0) continue;
      Seen s = cells_[c][r];
      int score = -1000000;
      if (s == Seen::ItemBomb || s == Seen::ItemRange || s == Seen::ItemSpeed) score = 60 - 3 * d;
      if (canBomb && !(c == cc && r == cr)) {
        int value = BombValue(c, r);
        if (value > 0) score = std::max(score, value - 3 * d);
      }
      if (score == -1000000 && target >= 0) {
        // Nothing to gain nearby: close in on a player, along the way it could walk.
        const Figure& enemy = figures_[target];
        int apart = toEnemy[c][r] >= 0
                        ? toEnemy[c][r]
                        : std::abs(ColumnOf(enemy.x) - c) + std::abs(RowOf(enemy.y) - r) + 6;
        score = -200 - apart * 4 - d;
      }
      if (c == goalColumn_ && r == goalRow_) score += 4;  // keep to a plan
      score = score * 8 + static_cast<int>(NextRandom() % 8);
      if (score > bestScore) {
        bestScore = score;
        bestCell = c * Rows + r;
      }
    }
  if (bestCell < 0) return Wander(false);
  goalColumn_ = bestCell / Rows;
  goalRow_ = bestCell % Rows;
  if (goalColumn_ == cc && goalRow_ == cr) return CommandToward(cc, cr);
  int step = first[goalColumn_][goalRow_];
  return CommandToward(step / Rows, step % Rows);
}

}  // namespace bg::bot
