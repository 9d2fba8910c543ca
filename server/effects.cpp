// Bombs and the timed effects: dropping a bomb, the effect tick that
// advances fuses, flames, crumbling bricks and burning items and sends their
// tiles, and the explosion with its four flame arms.
#include "server/rules.h"

namespace bg {

namespace {

constexpr std::int8_t BombEndStep = 50;
constexpr std::int8_t ChainStep = 49;  // a bomb reached by a flame goes off one or two ticks later
constexpr std::int8_t FlameEndStep = 5;
constexpr std::int8_t CrumbleEndStep = 5;
constexpr std::int8_t BurnEndStep = 6;
constexpr std::size_t TickMargin = 9;

// The fuse's pulse: each picture for two ticks, then back through the middle one.
constexpr std::uint8_t BombTiles[8] = {TileBombFirst,     TileBombFirst,    TileBombFirst + 1,
                                       TileBombFirst + 1, TileBombLast,     TileBombLast,
                                       TileBombFirst + 1, TileBombFirst + 1};
// The flame phase shown at each step: it flares, shrinks, then dies down.
constexpr std::uint8_t FlameStepPhases[5] = {1, 0, 1, 2, 3};
constexpr std::uint8_t CentrePiece = 8;
constexpr std::uint8_t EndPiece = 4;  // added to an arm's piece at its last cell

// Up, right, down, left: the arm pieces 0..3.
constexpr int ArmDx[4] = {0, 1, 0, -1};
constexpr int ArmDy[4] = {-1, 0, 1, 0};

bool IsBrick(std::int8_t code) { return code >= CellBrick && code <= CellBrickDisease; }
bool IsCrumbling(std::int8_t code) { return code >= CellCrumbling && code <= CellCrumbling + 4; }

std::uint8_t U8(int v) { return static_cast<std::uint8_t>(v); }

void AppendTile(TickWriter& tick, int column, int row, std::uint8_t tile) {
  tick.Tile(column, row, tile);
  tick.CheckRoom(TickMargin);
}

// The bomb at `index` of the bomb list explodes and leaves the list; the last
// bomb of the list then stands at `index`.
void Explode(ServerState& state, TickWriter& tick, int index) {
  EffectStores& fx = state.Effects;
  const BombRecord bomb = fx.Bombs.Records[index];
  const int owner = bomb.Owner;
  const std::int8_t flame = static_cast<std::int8_t>(owner);

  state.Cell(bomb.Column, bomb.Row) = flame;
  // The bomb goes back to its owner even when he has died or left.
  if (owner < SlotCount) ++state.Slots[owner].BombsLeft;
  fx.Flames.Append({0, bomb.Column, bomb.Row, CentrePiece});
  tick.Sound(SoundExplosion);

  for (int dir = 0; dir < 4; ++dir) {
    for (int i = 1; i <= bomb.Range; ++i) {
      const int c = bomb.Column + ArmDx[dir] * i;
      const int r = bomb.Row + ArmDy[dir] * i;
      const std::int8_t code = CellAt(state, c, r);
      if (IsFlameOrFloor(code)) {
        state.Cell(c, r) = flame;
        fx.Flames.Append({0, U8(c), U8(r), U8(i == bomb.Range ? dir + EndPiece : dir)});
        continue;
      }
      if (IsOpenItem(code)) {
        state.Cell(c, r) = CellBurning;
        fx.Burns.Append({0, U8(c), U8(r)});
      } else if (code == CellBomb) {
        for (int k = 0; k < fx.Bombs.Count; ++k) {
          BombRecord& other = fx.Bombs.Records[k];
          if (other.Column == c && other.Row == r) {
            other.Step = ChainStep;
            break;
          }
        }
      } else if (IsBrick(code)) {
        state.Cell(c, r) = static_cast<std::int8_t>(code - BrickToCrumbling);
        fx.Crumbles.Append({0, U8(c), U8(r)});
      }
      break;  // anything but flame or floor ends the arm
    }
  }
  fx.Bombs.Remove(index);
}

void RunBombPass(ServerState& state, TickWriter& tick) {
  BombList& bombs = state.Effects.Bombs;
  int i = 0;
  while (i < bombs.Count) {
    BombRecord& b = bombs.Records[i];
    if (b.Step >= BombEndStep) {
      Explode(state, tick, i);
      continue;  // the bomb moved into this place is examined now
    }
    const std::uint8_t tile = BombTiles[static_cast<std::uint8_t>(b.Step) % 8];
    ++b.Step;
    // The second step's tile carries the range, for the client's danger view.
    if (b.Step == 2) tick.TileAndRange(b.Column, b.Row, tile, b.Range);
    else tick.Tile(b.Column, b.Row, tile);
    tick.CheckRoom(TickMargin);
    ++i;
  }
}

// A queue pass covers the records that were live when it began, including
// those that explosions of this tick's bomb pass appended. Records end in the
// order they were made, so an ending record is always the oldest.
void RunFlamePass(ServerState& state, TickWriter& tick) {
  auto& flames = state.Effects.Flames;
  const int live = flames.Count();
  for (int n = 0, at = 0; n < live; ++n) {
    FlameRecord& f = flames.At(at);
    std::int8_t& cell = state.Cell(f.Column, f.Row);
    if (f.Step >= FlameEndStep) {
      // Where crossing flames cleared the cell early, a bomb may have been
      // dropped on it since; it stays, and the bomb pass keeps drawing it.
      const bool bombDropped = cell == CellBomb;
      if (!bombDropped) cell = CellFloor;
      const int column = f.Column, row = f.Row;
      flames.DropOldest();
      if (!bombDropped) AppendTile(tick, column, row, TileFloor);
      continue;
    }
    const std::uint8_t tile = FlameTile(f.Piece, FlameStepPhases[f.Step < 0 ? 0 : f.Step]);
    ++f.Step;
    if (cell != CellBomb) AppendTile(tick, f.Column, f.Row, tile);
    ++at;
  }
}

void RunCrumblePass(ServerState& state, TickWriter& tick) {
  auto& crumbles = state.Effects.Crumbles;
  const int live = crumbles.Count();
  for (int n = 0, at = 0; n < live; ++n) {
    CellRecord& rec = crumbles.At(at);
    std::int8_t& cell = state.Cell(rec.Column, rec.Row);
    if (rec.Step >= CrumbleEndStep) {
      // A plain brick leaves floor, a hiding brick its item.
      if (IsCrumbling(cell)) cell = static_cast<std::int8_t>(cell - CrumblingToContent);
      const int column = rec.Column, row = rec.Row;
      crumbles.DropOldest();
      AppendTile(tick, column, row, TileForCell(cell));
      continue;
    }
    const std::uint8_t tile = U8(TileCrumblingFirst + rec.Step);
    ++rec.Step;
    AppendTile(tick, rec.Column, rec.Row, tile);
    ++at;
  }
}

void RunBurnPass(ServerState& state, TickWriter& tick) {
  auto& burns = state.Effects.Burns;
  const int live = burns.Count();
  for (int n = 0, at = 0; n < live; ++n) {
    CellRecord& rec = burns.At(at);
    std::int8_t& cell = state.Cell(rec.Column, rec.Row);
    // A burning item is passable, so a bomb may have been dropped on it (and
    // may even have gone off since): the record then leaves the cell alone.
    const bool burning = cell == CellBurning;
    if (rec.Step >= BurnEndStep) {
      if (burning) cell = CellFloor;
      const int column = rec.Column, row = rec.Row;
      burns.DropOldest();
      if (burning) AppendTile(tick, column, row, TileFloor);
      continue;
    }
    const std::uint8_t tile = U8(TileBurningFirst + rec.Step);
    ++rec.Step;
    if (burning) AppendTile(tick, rec.Column, rec.Row, tile);
    ++at;
  }
}

}  // namespace

void DropBomb(ServerState& state, int slot, std::uint8_t command) {
  PlayerSlot& p = state.Slots[slot];
  const bool wanted = (command <= CmdIdle && p.Disease == DiseaseAutoBomb) ||
                      (command >= BombBit && p.Disease != DiseaseNoBombs);
  if (!wanted || p.BombsLeft <= 0 || state.Effects.Bombs.Full()) return;
  const CellPos at = CellOfPosition(p.X, p.Y);
  if (!IsPassable(CellAt(state, at.Column, at.Row))) return;  // walls, bricks, bombs
  --p.BombsLeft;
  state.Cell(at.Column, at.Row) = CellBomb;
  state.Effects.Bombs.Append({1, U8(at.Column), U8(at.Row), U8(slot), p.FlameRange});
}

void RunEffectTick(ServerState& state, TickWriter& tick) {
  RunBombPass(state, tick);
  RunFlamePass(state, tick);
  RunCrumblePass(state, tick);
  RunBurnPass(state, tick);
}

}  // namespace bg
