// The arena and the match lifecycle: generating a new arena, starting a
// match, the LifeCounter through dying, the winner's hop and blinking, and
// the two ways a match ends (one player left, or the match time used up).
#include <cstdlib>

#include "server/rules.h"

namespace bg {

namespace {

constexpr int HiddenItemsPerKind = 10;
constexpr int BrickAttempts = 400;
constexpr std::size_t ArenaSyncMargin = 7;
constexpr std::size_t NewcomerSyncMargin = 5;
// The inner cells, inside the border.
constexpr int FirstInnerColumn = 1;
constexpr int LastInnerColumn = ArenaColumns - 2;
constexpr int FirstInnerRow = 1;
constexpr int LastInnerRow = ArenaRows - 2;
constexpr std::int32_t SpawnLife = 64;
constexpr std::int32_t HopStart = 47;
constexpr std::int32_t HopEnd = 5;
constexpr std::int32_t DyingLast = 4;

struct StartPosition {
  std::int32_t X, Y;
};
constexpr StartPosition StartPositions[SlotCount] = {
    {16, 4}, {208, 164}, {208, 4}, {16, 164}, {112, 84}};

// The cells around the start positions, cleared after the bricks are laid.
constexpr CellPos StartArea[17] = {{1, 1},  {2, 1},  {1, 2},  {12, 1},  {13, 1},  {13, 2},
                                   {1, 10}, {1, 11}, {2, 11}, {13, 10}, {12, 11}, {13, 11},
                                   {6, 5},  {7, 5},  {7, 6},  {7, 7},   {8, 7}};

// How high the winner's hop lifts the figure, by LifeCounter mod 7.
constexpr std::int32_t HopTable[7] = {0, 0, 2, 3, 4, 3, 2};

// abs(v) mod m without overflowing on the most negative int.
int DrawMod(int v, int m) {
  long long a = v;
  if (a < 0) a = -a;
  return static_cast<int>(a % m);
}

}  // namespace

void ServerCore::GenerateArena() {
  ServerState& st = state_;
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      st.Cell(c, r) = IsSolidCell(c, r) ? CellWall : CellFloor;
    }
  // The column is always drawn before the row, so arenas follow the
  // generator's sequence exactly. A random source must keep hitting floor
  // now and then, or the redraw would never end.
  for (int k = 0; k < 4; ++k)
    for (int n = 0; n < HiddenItemsPerKind; ++n) {
      int c, r;
      do {
        c = DrawMod(random_.Rand(), ArenaColumns);
        r = DrawMod(random_.Rand(), ArenaRows);
      } while (st.Cell(c, r) != CellFloor);
      st.Cell(c, r) = static_cast<std::int8_t>(CellBrickBomb + k);
    }
  for (int n = 0; n < BrickAttempts; ++n) {
    const int c = DrawMod(random_.Rand(), ArenaColumns);
    const int r = DrawMod(random_.Rand(), ArenaRows);
    if (st.Cell(c, r) == CellFloor) st.Cell(c, r) = CellBrick;
  }
  for (const CellPos& p : StartArea) st.Cell(p.Column, p.Row) = CellFloor;
}

void ServerCore::StartMatch(const Turn& turn) {
  Say("starting game...\n");
  GenerateArena();
  state_.MatchStartClock = state_.LastTickClock = turn.Now;
  for (int i = 0; i < SlotCount; ++i) {
    if (!state_.Connected(i)) continue;
    PlayerSlot& p = state_.Slots[i];
    p.X = StartPositions[i].X;
    p.Y = StartPositions[i].Y;
    p.WalkPhase = 0;
    p.Facing = 0;
    p.IdleCount = 0;
    p.BombsLeft = 1;
    p.FlameRange = 2;
    p.Speed = settings_.StartSpeed;
    p.LifeCounter = SpawnLife;
    p.Disease = DiseaseNone;
  }
  SendArenaSync();
  state_.Effects.Clear();
}

void ServerCore::SendArenaSync() {
  TickWriter out(state_, sink_);
  SendCells(out, true);
}

void ServerCore::SendCells(TickWriter& out, bool matchStart) {
  const std::size_t margin = matchStart ? ArenaSyncMargin : NewcomerSyncMargin;
  for (int c = FirstInnerColumn; c <= LastInnerColumn; ++c)
    for (int r = FirstInnerRow; r <= LastInnerRow; ++r) {
      const std::int8_t code = state_.Cell(c, r);
      // Open items and intact bricks, and at a match start the floor too;
      // walls and anything in motion are not sent.
      if (IsOpenItem(code) || IsIntactBrick(code) || (matchStart && code == CellFloor))
        out.Tile(c, r, TileForCell(code));
      if (matchStart && c == LastInnerColumn && r == FirstInnerRow)
        out.SoundAndMusic(SoundMatchStart);
      // The last cell's datagram goes out even when it holds nothing.
      if (c == LastInnerColumn && r == LastInnerRow) out.Send();
      else out.CheckRoom(margin);
    }
}

bool ServerCore::StepLifeState(Turn& turn, int slot) {
  PlayerSlot& p = state_.Slots[slot];
  std::int32_t& life = p.LifeCounter;

  if (life <= DyingLast) {
    turn.SetFigure(BuildFigureRecord(slot, p.X, life == 0 ? HiddenY : p.Y,
                                     static_cast<std::uint8_t>(35 - (life < 0 ? 0 : life))));
    if (life > 0) {
      --life;
      return false;
    }
    // Dead or waiting: this datagram drives the start and end rules.
    int takingPart = 0;
    int lastAlive = -1;
    for (int i = 0; i < SlotCount; ++i) {
      if (!state_.Connected(i)) continue;
      if (state_.Slots[i].LifeCounter > DyingLast) ++takingPart;
      if (state_.Slots[i].LifeCounter >= LifeAlive) lastAlive = i;
    }
    if (takingPart == 0) {
      StartMatch(turn);
      return true;
    }
    if (takingPart == 1 && lastAlive >= 0) state_.Slots[lastAlive].LifeCounter = HopStart;
    return false;
  }

  // The winner's hop (only counters 5..47 reach here).
  if (p.Y < HopEnd) p.Y = HopEnd;
  const int phase = life % 7;
  turn.SetFigure(BuildFigureRecord(slot, p.X, p.Y - HopTable[phase], phase < 2 ? 35 : 36));
  life = life > HopEnd ? life - 1 : 0;
  return false;
}

void ServerCore::StepBlink(Turn& turn, int slot) {
  PlayerSlot& p = state_.Slots[slot];
  if (p.LifeCounter <= LifeAlive) return;
  --p.LifeCounter;
  if (p.LifeCounter == LifeAlive) p.Disease = DiseaseNone;
  if (p.LifeCounter > LifeAlive && p.LifeCounter % 2 == 0) turn.Figure[3] = HiddenY;
}

void ServerCore::CheckMatchTime() {
  if (static_cast<std::uint32_t>(state_.LastTickClock - state_.MatchStartClock) <=
      settings_.MatchTime)
    return;
  for (PlayerSlot& p : state_.Slots)
    if (p.LifeCounter >= LifeAlive) p.LifeCounter = HopStart;
}

}  // namespace bg
