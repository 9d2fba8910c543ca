// Walking and idling: the figure moves pixel by pixel, stops flush against
// cells it may not enter and slides by up to 3 pixels around corners, so
// players get into corridors without pixel-exact steering.
#include <algorithm>
#include <cstdlib>

#include "server/rules.h"

namespace bg {

namespace {

constexpr std::uint8_t WalkFrames[10] = {1, 2, 3, 2, 1, 4, 5, 6, 5, 4};
constexpr std::uint8_t IdleFrames[10] = {0, 0, 1, 1, 1, 0, 0, 2, 2, 2};
constexpr int IdleAnimationStart = 50;
constexpr int IdleCycleEnd = 60;
constexpr int MaxSlide = 3;

// Positions stay inside the arena in play; rounding down keeps a cell
// lookup sound even if one did not.
int CellIndex(std::int32_t v) { return v >> 4; }

struct Point {
  std::int32_t X, Y;
};

}  // namespace

void ServerCore::WalkPlayer(Turn& turn, int slot, int direction) {
  PlayerSlot& p = state_.Slots[slot];
  p.IdleCount = 0;
  p.Facing = static_cast<std::uint8_t>(direction);

  std::int32_t s = p.Speed;
  if (p.Disease == DiseaseSlow) s = 1;
  if (p.Disease == DiseaseFast) s = 9;
  if (s < 0) s = 0;  // a negative speed would walk through walls

  // Probe points on the leading edge of the hit box (X+2..X+15, Y+13..Y+26)
  // after the step, the step itself, and the offset that would bring the
  // leading edge flush against the cell it is about to enter.
  Point a{}, b{};
  std::int32_t dx = 0, dy = 0, offset = 0, slide = 0;
  switch (direction) {
    case CmdDown:
      a = {p.X + 2, p.Y + 26 + s};
      b = {p.X + 15, p.Y + 26 + s};
      dy = s;
      offset = CellIndex(a.Y) * 16 - 27 - p.Y;
      slide = std::min(s - offset, MaxSlide);
      break;
    case CmdRight:
      a = {p.X + 15 + s, p.Y + 13};
      b = {p.X + 15 + s, p.Y + 26};
      dx = s;
      offset = CellIndex(a.X) * 16 - 16 - p.X;
      slide = std::min(s - offset, MaxSlide);
      break;
    case CmdUp:
      a = {p.X + 2, p.Y + 13 - s};
      b = {p.X + 15, p.Y + 13 - s};
      dy = -s;
      offset = CellIndex(a.Y) * 16 + 3 - p.Y;
      slide = std::min(s + offset, MaxSlide);
      break;
    default:  // CmdLeft
      a = {p.X + 2 - s, p.Y + 13};
      b = {p.X + 2 - s, p.Y + 26};
      dx = -s;
      offset = CellIndex(a.X) * 16 + 14 - p.X;
      slide = std::min(s + offset, MaxSlide);
      break;
  }

  const bool horizontal = direction == CmdRight || direction == CmdLeft;
  if (std::abs(offset) >= s) {
    // The leading edge stays inside its cell: no cell is looked at.
    p.X += dx;
    p.Y += dy;
  } else {
    const bool freeA = IsPassable(CellAt(state_, CellIndex(a.X), CellIndex(a.Y)));
    const bool freeB = IsPassable(CellAt(state_, CellIndex(b.X), CellIndex(b.Y)));
    std::int32_t& along = horizontal ? p.X : p.Y;
    std::int32_t& across = horizontal ? p.Y : p.X;
    if (freeA && freeB) {
      p.X += dx;
      p.Y += dy;
    } else if (freeA) {
      along += offset;
      across -= slide;  // toward A: up or left
    } else if (freeB) {
      along += offset;
      across += slide;  // toward B: down or right
    } else {
      along += offset;
    }
  }

  p.WalkPhase = static_cast<std::uint8_t>((p.WalkPhase + 1) % 10);
  turn.SetFigure(BuildFigureRecord(
      slot, p.X, p.Y, static_cast<std::uint8_t>(direction * 7 + WalkFrames[p.WalkPhase])));
}

void ServerCore::IdlePlayer(Turn& turn, int slot) {
  PlayerSlot& p = state_.Slots[slot];
  p.WalkPhase = 0;
  ++p.IdleCount;
  if (p.IdleCount >= IdleCycleEnd || p.IdleCount < 0) p.IdleCount = IdleAnimationStart;
  const std::uint8_t frame =
      p.IdleCount < IdleAnimationStart
          ? static_cast<std::uint8_t>(p.Facing * 7)
          : static_cast<std::uint8_t>(28 + IdleFrames[p.IdleCount - IdleAnimationStart]);
  turn.SetFigure(BuildFigureRecord(slot, p.X, p.Y, frame));
}

}  // namespace bg
