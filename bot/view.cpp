#include "bot/view.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace bg::bot {
namespace {

// How long a passing state may go unrefreshed before we stop believing it:
// flames, crumbling bricks and burning items send a tile every tick, so a
// missing end tile (a lost datagram) must not leave a ghost for good.
constexpr std::uint32_t PassingStateMs = 900;
constexpr std::uint32_t BombForgetMs = 7000;
constexpr std::uint32_t DropPendingMs = 600;
constexpr std::uint32_t DropClaimMs = 1500;  // a bomb showing this soon where we asked is ours
constexpr std::uint32_t SurvivalWaitMs = 800;
// A player sends every 100 ms and the server removes one silent for about
// twenty replies; a figure that shows nothing for this long is gone.
constexpr std::uint32_t VanishMs = 1500;
constexpr int MaxStep = 9;  // the most a figure moves in one reply
constexpr int MaxFigureX = ArenaColumns * CellPixels - 1, MaxFigureY = 234;  // still drawn

constexpr std::string_view KilledBy = " was killed by ";
constexpr std::string_view Left = " left.";

bool Inner(int column, int row) {
  return column >= 1 && column <= ArenaColumns - 2 && row >= 1 && row <= ArenaRows - 2 &&
         !IsPillarCell(column, row);
}

}  // namespace

bool SeenOfTile(int tile, Seen& seen) {
  if (tile == TileBrick) seen = Seen::Brick;
  else if (IsCrumblingTile(tile)) seen = Seen::Crumbling;
  else if (IsBombTile(tile)) seen = Seen::Bomb;
  else if (tile == TileFloor) seen = Seen::Floor;
  else if (tile == TileItemBomb) seen = Seen::ItemBomb;
  else if (tile == TileItemRange) seen = Seen::ItemRange;
  else if (tile == TileItemSpeed) seen = Seen::ItemSpeed;
  else if (tile == TileItemDisease) seen = Seen::ItemDisease;
  else if (IsFlameTile(tile)) seen = Seen::Flame;
  else if (IsBurningTile(tile)) seen = Seen::Burning;
  else return false;
  return true;
}

void ArenaView::Join(int slot) {
  slot_ = std::clamp(slot, 0, SlotCount - 1);
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      cells_[c][r] = Inner(c, r) ? Seen::Floor : Seen::Wall;
      cellTime_[c][r] = 0;
    }
  for (auto& f : figures_) f = Figure{};
  std::fill(std::begin(scores_), std::end(scores_), 0);
  for (auto& n : names_) n.clear();
  std::fill(std::begin(connected_), std::end(connected_), false);
  std::fill(std::begin(bomber_), std::end(bomber_), false);
  connected_[slot_] = true;
  std::fill(std::begin(lastSign_), std::end(lastSign_), 0);
  for (auto& f : lastFigure_) std::fill(std::begin(f), std::end(f), 0);
  matchStartSeen_ = false;
  minutes_ = seconds_ = 0;
  wasAlive_ = false;
  statusReplies_ = 0;
  ResetMatch();  // the figures (stats_) run over the brain's whole life
}

void ArenaView::ResetMatch() {
  for (auto& b : bombs_) b = BombSeen{};
  ownRange_ = StartRange;
  ownCapacity_ = StartCapacity;
  maxRangeSeen_ = StartRange;
  speed_ = 3;
  std::fill(std::begin(speedSamples_), std::end(speedSamples_), 0);
  dropColumn_ = dropRow_ = -1;
  lastX_ = lastY_ = -1;
  survivalCount_ = 0;
  lastTileColumn_ = lastTileRow_ = -1;
}

void ArenaView::HandleDatagram(const std::uint8_t* data, std::size_t len, std::uint32_t now) {
  if (len > MaxDatagram) len = MaxDatagram;
  if (len >= StatusReplySize && data[0] == RecScore && data[1] == SlotClock) ++statusReplies_;
  lastTileColumn_ = lastTileRow_ = -1;
  hopBegun_ = false;
  ReadRecords(data, len, [&](const std::uint8_t* rec, std::size_t n) { ApplyRecord(rec, n, now); });
  if (hopBegun_) {
    // The last one standing hops alone; when the clock ends a match every
    // survivor hops in the same reply, and that is no win.
    bool alone = true;
    for (int i = 0; i < SlotCount; ++i)
      if (i != slot_ && (figures_[i].Alive() || figures_[i].Hopping())) alone = false;
    stats_.Wins += alone;
  }
}

void ArenaView::ApplyRecord(const std::uint8_t* rec, std::size_t n, std::uint32_t now) {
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
    case RecText:
      if (n >= 3 && rec[1] <= SlotClock) ApplyText(rec[1], rec + 3, n - 3, now);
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
        if (BombSeen* b = FindBomb(lastTileColumn_, lastTileRow_)) {
          b->Range = std::min<int>(rec[1], ArenaColumns);
          maxRangeSeen_ = std::max(maxRangeSeen_, b->Range);
          if (b->Own) ownRange_ = b->Range;
        }
      }
      break;
    case RecSound:
      if (n == 2 && rec[1] == SoundMatchStart) {
        ++stats_.MatchesSeen;
        matchStart_ = now;
        matchStartSeen_ = true;
        ResetMatch();
      }
      break;
    default: break;
  }
  lastTileColumn_ = tileColumn;
  lastTileRow_ = tileRow;
}

void ArenaView::ApplyText(int slot, const std::uint8_t* text, std::size_t len, std::uint32_t now) {
  std::string_view line(reinterpret_cast<const char*>(text), len);
  if (slot < SlotCount) {
    // A name record: somebody holds that slot (a newcomer has bombed nothing yet).
    if (!connected_[slot] || names_[slot] != line) bomber_[slot] = false;
    names_[slot] = line;
    connected_[slot] = true;
    lastSign_[slot] = now;
    return;
  }
  const std::string& own = names_[slot_];
  if (line.size() > KilledBy.size() + 1 && line.back() == '.') {
    std::size_t at = line.find(KilledBy);
    if (at != std::string_view::npos && !own.empty()) {
      std::string_view victim = line.substr(0, at);
      std::string_view killer = line.substr(at + KilledBy.size());
      killer.remove_suffix(1);
      if (killer == own && victim == own) ++stats_.SelfKills;
      else if (killer == own) ++stats_.Kills;
      return;
    }
  }
  if (line.size() > Left.size() && line.ends_with(Left)) {
    std::string_view name = line.substr(0, line.size() - Left.size());
    // Of two slots with that name, the one whose figure is no longer seen left.
    int gone = -1;
    for (int i = 0; i < SlotCount; ++i)
      if (i != slot_ && connected_[i] && names_[i] == name && (gone < 0 || !figures_[i].Visible))
        gone = i;
    if (gone >= 0) connected_[gone] = bomber_[gone] = false;
  }
}

bool ArenaView::SlotTaken(int slot, std::uint32_t now) const {
  // A free slot's figure is always hidden (with whatever frame it had).
  const Figure& f = figures_[slot];
  if (slot == slot_ || f.Visible) return true;
  if (!connected_[slot]) return false;
  if (now - lastSign_[slot] <= VanishMs) return true;
  // Hidden in play with no sign of life: not blinking, removed.
  if (f.Alive()) return false;
  // Out of play (dead or waiting): every player still there comes alive
  // when a match starts.
  bool startedWithout = matchStartSeen_ && now - matchStart_ > VanishMs &&
                        static_cast<std::int32_t>(lastSign_[slot] - matchStart_) < 0;
  return !startedWithout;
}

BombSeen* ArenaView::FindBomb(int column, int row) {
  for (auto& b : bombs_)
    if (b.Live && b.Column == column && b.Row == row) return &b;
  return nullptr;
}

const BombSeen* ArenaView::BombAt(int column, int row) const {
  for (const auto& b : bombs_)
    if (b.Live && b.Column == column && b.Row == row) return &b;
  return nullptr;
}

void ArenaView::ApplyTile(int column, int row, int tile, std::uint32_t now) {
  if (!Inner(column, row)) return;  // the server never sends the border or pillars
  Seen after;
  if (!SeenOfTile(tile, after)) return;

  Seen before = cells_[column][row];
  const Figure& me = figures_[slot_];
  bool onIt = me.Placed && me.Cell() == CellPos{column, row};
  if (IsItem(before) && after == Seen::Floor && onIt && me.Alive()) {
    // We walked onto it and the server cleared the cell: the item is ours.
    if (before == Seen::ItemBomb) ++ownCapacity_;
    if (before == Seen::ItemRange) ++ownRange_;
  }

  BombSeen* bomb = FindBomb(column, row);
  if (after == Seen::Bomb) {
    if (!bomb) {
      for (auto& b : bombs_)
        if (!b.Live) {
          bomb = &b;
          break;
        }
      if (!bomb) bomb = &bombs_[0];  // more bombs than the server can have: reuse
      *bomb = BombSeen{};
      bomb->Live = true;
      bomb->Column = column;
      bomb->Row = row;
      bomb->FirstSeen = now;
      bomb->Own = column == dropColumn_ && row == dropRow_ && now - dropTime_ < DropClaimMs;
      if (bomb->Own) {
        ++stats_.BombsDropped;
        dropColumn_ = dropRow_ = -1;
      } else {
        // Whoever stands on a new bomb dropped it: that player bombs.
        for (int i = 0; i < SlotCount; ++i)
          if (i != slot_ && figures_[i].Alive() && figures_[i].Placed &&
              figures_[i].Cell() == CellPos{column, row})
            bomber_[i] = true;
      }
    }
    ++bomb->TicksSeen;
    bomb->LastSeen = now;
  } else if (bomb) {
    if (after == Seen::Flame && bomb->Own && me.Alive() && survivalCount_ < 4) {
      ++stats_.OwnExplosions;
      survivalDue_[survivalCount_++] = now + SurvivalWaitMs;
    }
    bomb->Live = false;
  }
  cells_[column][row] = after;
  cellTime_[column][row] = now;
}

void ArenaView::ApplyFigure(int slot, int x, int y, int frame, std::uint32_t now) {
  Figure& f = figures_[slot];
  f.Frame = frame;
  bool visible = y < 235;
  std::uint8_t* seen = lastFigure_[slot];
  if (visible || seen[0] != x || seen[1] != y || seen[2] != frame) lastSign_[slot] = now;
  seen[0] = static_cast<std::uint8_t>(x);
  seen[1] = static_cast<std::uint8_t>(y);
  seen[2] = static_cast<std::uint8_t>(frame);
  f.Visible = visible;
  if (slot != slot_) {
    if (visible) {
      if (f.Placed) {
        f.StepX = std::clamp(x - f.SeenX, -MaxStep, MaxStep);
        f.StepY = std::clamp(y - f.SeenY, -MaxStep, MaxStep);
      }
      if (!f.Placed || x != f.SeenX || y != f.SeenY || !f.Alive()) f.MovedAt = now;
      f.X = f.SeenX = x;
      f.Y = f.SeenY = y;
      f.Placed = true;
    } else if (f.Placed && f.Alive()) {
      // Blinking: it went on the way it was going, as far as we can tell.
      f.X = std::clamp(f.SeenX + f.StepX, 0, MaxFigureX);
      f.Y = std::clamp(f.SeenY + f.StepY, 0, MaxFigureY);
    }
    if (!f.Alive()) {
      f.Placed = f.Placed && visible;
      f.MovedAt = now;
    }
    return;
  }
  if (f.Alive() && !wasAlive_) {
    // A new life: a match started, even if we missed its sound.
    ownRange_ = StartRange;
    ownCapacity_ = StartCapacity;
    survivalCount_ = 0;
    lastX_ = lastY_ = -1;
  }
  if (f.Dying() && wasAlive_) {
    ++stats_.Deaths;
    survivalCount_ = 0;
  }
  if (frame >= 35 && visible && wasAlive_) hopBegun_ = true;
  wasAlive_ = f.Alive();
  if (!visible) {
    // Blinking: every reply answers one command of ours, so the figure
    // took our last step if the cell ahead let it. The speed is measured
    // only between two replies in a row that show it.
    if (f.Placed && f.Alive() && lastCommand_ <= CmdLeft) {
      int nx = std::clamp(f.X + CommandDx[lastCommand_] * speed_, 0, MaxFigureX);
      int ny = std::clamp(f.Y + CommandDy[lastCommand_] * speed_, 0, MaxFigureY);
      CellPos ahead = CellOfPosition(nx, ny);
      if (Walkable(ahead.Column, ahead.Row)) {
        f.X = nx;
        f.Y = ny;
      }
    }
    lastX_ = lastY_ = -1;
    return;
  }
  if (f.Alive() && lastX_ >= 0 && lastCommand_ <= CmdLeft) {
    int moved = lastCommand_ == CmdDown || lastCommand_ == CmdUp ? std::abs(y - lastY_)
                                                                 : std::abs(x - lastX_);
    if (moved > 0 && moved <= 9) {
      speedSamples_[speedNext_] = moved;
      speedNext_ = (speedNext_ + 1) % 6;
      speed_ = *std::max_element(std::begin(speedSamples_), std::end(speedSamples_));
    }
  }
  f.X = x;
  f.Y = y;
  f.Placed = true;
  lastX_ = x;
  lastY_ = y;
  // Survival checks that have come due without a death in between.
  int kept = 0;
  for (int i = 0; i < survivalCount_; ++i) {
    if (static_cast<std::int32_t>(now - survivalDue_[i]) >= 0) ++stats_.OwnSurvived;
    else survivalDue_[kept++] = survivalDue_[i];
  }
  survivalCount_ = kept;
}

bool ArenaView::IsOpponent(int slot) const {
  const Figure& f = figures_[slot];
  // A figure off the inner cells (a damaged record) is nobody to reckon with.
  return slot != slot_ && f.Placed && f.Alive() && Inner(f.Cell().Column, f.Cell().Row);
}

void ArenaView::NoteDrop(int column, int row, std::uint32_t now) {
  dropColumn_ = column;
  dropRow_ = row;
  dropTime_ = now;
}

bool ArenaView::PendingDrop(std::uint32_t now, CellPos& cell) const {
  if (dropColumn_ < 0 || now - dropTime_ >= DropPendingMs) return false;
  cell = {dropColumn_, dropRow_};
  return true;
}

void ArenaView::ForgetStale(std::uint32_t now) {
  if (dropColumn_ >= 0 && now - dropTime_ >= DropPendingMs) dropColumn_ = dropRow_ = -1;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      Seen s = cells_[c][r];
      bool passing = s == Seen::Flame || s == Seen::Crumbling || s == Seen::Burning;
      if (passing && now - cellTime_[c][r] > PassingStateMs) cells_[c][r] = Seen::Floor;
    }
  for (auto& b : bombs_) {
    if (!b.Live) continue;
    if (cells_[b.Column][b.Row] != Seen::Bomb ||
        (now - b.FirstSeen > BombForgetMs && now - b.LastSeen > PassingStateMs)) {
      if (cells_[b.Column][b.Row] == Seen::Bomb) cells_[b.Column][b.Row] = Seen::Floor;
      b.Live = false;
    }
  }
}

int ArenaView::RangeOf(const BombSeen& bomb) const {
  // A bomb whose RecRange was lost is assumed as long as the longest seen.
  return bomb.Range >= 0 ? bomb.Range : std::max(maxRangeSeen_, 3);
}

int ArenaView::TicksLeft(const BombSeen& bomb, std::uint32_t now) const {
  // Time can only overstate the ticks run (the server ticks at most every
  // 100 ms), and the tiles seen understate them when datagrams are lost.
  int byTime = static_cast<int>((now - bomb.FirstSeen) / TickMs);
  int age = std::max(bomb.TicksSeen - 1, byTime);
  return std::max(0, FuseTicks - age);
}

int ArenaView::SlowSpeed() const {
  // A step cut short by a wall or a corner's slide is no slowness: only
  // when the last three steps were all short is the figure slow.
  int recent = 0;
  for (int back = 1; back <= 3; ++back) {
    int sample = speedSamples_[(speedNext_ + 6 - back) % 6];
    if (sample == 0) return speed_;
    recent = std::max(recent, sample);
  }
  return std::min(speed_, recent);
}

int ArenaView::OwnLiveBombs() const {
  int n = 0;
  for (const auto& b : bombs_) n += b.Live && b.Own;
  return n;
}

bool ArenaView::Walkable(int column, int row) const {
  if (column < 0 || column >= ArenaColumns || row < 0 || row >= ArenaRows) return false;
  switch (cells_[column][row]) {
    case Seen::Floor:
    case Seen::Burning:
    case Seen::Flame:
    case Seen::ItemBomb:
    case Seen::ItemRange:
    case Seen::ItemSpeed:
    case Seen::ItemDisease: return true;
    default: return false;
  }
}

}  // namespace bg::bot
