// The player pass: at the end of every handled datagram each connected
// player's cell is looked at: a disease passes on to a player in the same
// cell, a flame kills, an item is taken.
#include <cstdlib>

#include "server/rules.h"

namespace bg {

namespace {

constexpr std::size_t PickupMargin = 7;
constexpr std::int8_t MaxScore = 99;
constexpr std::int8_t MinScore = -99;
constexpr std::int8_t MaxSpeed = 7;
constexpr std::int32_t DiseasedLife = 148;
constexpr std::int32_t ImmuneLife = 64;
constexpr std::int32_t DyingFirst = 4;

bool Carries(const PlayerSlot& p) {
  return p.Disease >= DiseaseNoBombs && p.Disease <= DiseaseFast;
}
bool InPlay(const PlayerSlot& p) { return p.LifeCounter >= LifeAlive; }

}  // namespace

void ServerCore::CheckPlayerCells(Turn& turn) {
  for (int i = 0; i < SlotCount; ++i) {
    if (!state_.Connected(i)) continue;
    PlayerSlot& p = state_.Slots[i];
    const CellPos at = CellOfPosition(p.X, p.Y);

    // Disease hand-off, only between players who are both in play: a dead
    // giver would otherwise come back into the match, and a hopping winner
    // would be pulled out of his hop.
    if (Carries(p) && InPlay(p)) {
      for (int t = 0; t < SlotCount; ++t) {
        PlayerSlot& other = state_.Slots[t];
        if (t == i || !state_.Connected(t) || !InPlay(other) || other.Disease == DiseaseImmune)
          continue;
        if (!(CellOfPosition(other.X, other.Y) == at)) continue;
        other.Disease = p.Disease;
        other.LifeCounter = DiseasedLife;
        p.Disease = DiseaseImmune;
        p.LifeCounter = ImmuneLife;
        break;
      }
    }

    if (!InsideArena(at)) continue;
    std::int8_t& cell = state_.Cell(at.Column, at.Row);
    if (cell >= 0 && cell < SlotCount) {
      // A flame: the code is the slot whose bomb made it.
      const int killer = cell;
      if (!InPlay(p)) continue;
      p.LifeCounter = DyingFirst;
      turn.Tick.Sound(SoundKilled);
      if (killer != i && state_.Slots[killer].Score < MaxScore) ++state_.Slots[killer].Score;
      if (p.Score > MinScore) --p.Score;
      PostKillMessage(turn, i, killer);
      continue;
    }

    // Items go only to players in play: a hidden player waiting for the
    // next match must not take them, nor come back into the match by a
    // disease item.
    if (cell < CellItemBomb || cell > CellItemDisease || !InPlay(p)) continue;
    switch (cell) {
      case CellItemBomb: ++p.BombsLeft; break;
      case CellItemRange: ++p.FlameRange; break;
      case CellItemSpeed:
        if (p.Speed < MaxSpeed) ++p.Speed;
        break;
      default:  // CellItemDisease
        p.LifeCounter = DiseasedLife;
        p.Disease = std::abs(random_.Rand() % 4) + 2;
        break;
    }
    cell = CellFloor;
    turn.Tick.TileAndSound(at.Column, at.Row, TileFloor, SoundPickup);
    turn.Tick.CheckRoom(PickupMargin);
  }
}

}  // namespace bg
