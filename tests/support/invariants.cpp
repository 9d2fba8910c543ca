/*
 * Checks a server state, and each datagram the server sends, against the game's rules, and returns
 * a message for the first fault it finds or an empty string. CheckState checks the arena first,
 * then the effect stores, then the slots, and stops at the first non-empty message. The arena and
 * store checks run only once an arena has been made. CheckDatagram takes a two-byte JoinReply as
 * it is; any other datagram is split by ReadRecords, and CheckRecord judges each record.
 * BombLedger keeps a copy of the arena from before each datagram and a bomb total per slot, so it
 * can compare each player's bombs after the datagram.
 */
#include "tests/support/invariants.h"

#include <cstring>

#include "protocol/protocol.h"

namespace bg::test {

namespace {

// The crumbling codes are the five values from CellCrumbling through CellCrumbling + 4.
constexpr std::int8_t CellCrumblingLast = CellCrumbling + 4;
// LifeCounter is valid from 0 up to this bound, inclusive.
constexpr std::int32_t LifeMost = 148;  // diseased: alive and blinking

// Any code outside these ranges and single values is undefined, whatever cell it is in.
bool DefinedCode(std::int8_t code) {
  return (code >= 0 && code <= CellItemDisease) || code == CellBurning || code == CellWall ||
         (code >= CellCrumbling && code <= CellCrumblingLast) ||
         (code >= CellBrick && code <= CellBrickDisease) || code == CellBomb;
}

// The border ring and the pillar cells are not inner cells; for example, column 0 and row
// ArenaRows - 1 are always outside.
bool InnerCell(int column, int row) {
  return column >= 1 && column <= ArenaColumns - 2 && row >= 1 && row <= ArenaRows - 2 &&
         !IsPillarCell(column, row);
}

// A flame cell holds a slot number, 0 up to SlotCount - 1.
bool IsFlameCode(std::int8_t code) { return code >= 0 && code < SlotCount; }

std::string At(const std::string& what, int column, int row) {
  return what + " at (" + std::to_string(column) + "," + std::to_string(row) + ")";
}

std::string Slot(int i, const std::string& what) {
  return "slot " + std::to_string(i) + ": " + what;
}

std::string CheckArena(const ServerState& state) {
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      const std::int8_t code = state.Cell(c, r);
      if (!DefinedCode(code)) return At("undefined code " + std::to_string(code), c, r);
      // This compares two bools, so it fails both for a wall on an inner cell and for any other
      // code on the border or a pillar.
      if ((code == CellWall) != !InnerCell(c, r)) return At("a wall out of place", c, r);
    }
  return {};
}

std::string CheckStores(const ServerState& state) {
  const EffectStores& fx = state.Effects;
  int bombCells = 0;
  for (std::int8_t code : state.Arena) bombCells += code == CellBomb;
  // Count is range-checked before the loop below uses it to index Records.
  if (fx.Bombs.Count < 0 || fx.Bombs.Count > BombList::Capacity)
    return "a bomb list count out of range";
  if (bombCells != fx.Bombs.Count)
    return std::to_string(bombCells) + " bomb cells but " + std::to_string(fx.Bombs.Count) +
           " bomb records";
  for (int k = 0; k < fx.Bombs.Count; ++k) {
    const BombRecord& b = fx.Bombs.Records[k];
    if (!InnerCell(b.Column, b.Row) || b.Step < 1 || b.Step > 50 || b.Owner >= SlotCount ||
        b.Range < 1)
      return At("a bomb record out of range", b.Column, b.Row);
    if (state.Cell(b.Column, b.Row) != CellBomb)
      return At("a bomb record on a cell without a bomb", b.Column, b.Row);
  }

  // The capacities are worked out so that the rules never fill a queue.
  if (fx.Flames.Full() || fx.Crumbles.Full() || fx.Burns.Full()) return "an effect queue full";
  // These are per-cell tallies of records, indexed column * ArenaRows + row; for example, column
  // 2, row 3 is slot 2 * ArenaRows + 3.
  int flames[ArenaCells] = {}, crumbles[ArenaCells] = {}, burns[ArenaCells] = {};
  for (int k = 0; k < fx.Flames.Count(); ++k) {
    const FlameRecord& f = fx.Flames.At(k);
    if (!InnerCell(f.Column, f.Row) || f.Step < 1 || f.Step > 5 || f.Piece > 8)
      return At("a flame record out of range", f.Column, f.Row);
    const std::int8_t code = state.Cell(f.Column, f.Row);
    // A flame record may sit on a flame, on floor, or on a bomb.
    if (!(IsFlameCode(code) || code == CellFloor || code == CellBomb))
      return At("a flame record on a cell that cannot burn", f.Column, f.Row);
    ++flames[f.Column * ArenaRows + f.Row];
  }
  for (int k = 0; k < fx.Crumbles.Count(); ++k) {
    const CellRecord& b = fx.Crumbles.At(k);
    if (!InnerCell(b.Column, b.Row) || b.Step < 1 || b.Step > 5)
      return At("a crumble record out of range", b.Column, b.Row);
    const std::int8_t code = state.Cell(b.Column, b.Row);
    if (code < CellCrumbling || code > CellCrumblingLast)
      return At("a crumble record on a cell not crumbling", b.Column, b.Row);
    ++crumbles[b.Column * ArenaRows + b.Row];
  }
  for (int k = 0; k < fx.Burns.Count(); ++k) {
    const CellRecord& b = fx.Burns.At(k);
    if (!InnerCell(b.Column, b.Row) || b.Step < 1 || b.Step > 6)
      return At("a burn record out of range", b.Column, b.Row);
    // A burning item is passable: a bomb may have been dropped on it, and may have gone off.
    const std::int8_t code = state.Cell(b.Column, b.Row);
    if (!(code == CellBurning || code == CellBomb || IsFlameCode(code) || code == CellFloor))
      return At("a burn record on a cell that does not burn", b.Column, b.Row);
    ++burns[b.Column * ArenaRows + b.Row];
  }
  // The other way round: every cell in motion has its record, so none is stuck.
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      const std::int8_t code = state.Cell(c, r);
      const int at = c * ArenaRows + r;
      // Flames may overlap, so a flame cell needs at least one record; a crumbling or burning cell
      // needs exactly one.
      if (IsFlameCode(code) && flames[at] == 0) return At("a stuck flame", c, r);
      if (code >= CellCrumbling && code <= CellCrumblingLast && crumbles[at] != 1)
        return At("a stuck crumbling brick", c, r);
      if (code == CellBurning && burns[at] != 1) return At("a stuck burning item", c, r);
    }
  return {};
}

// `generated` limits the figure position checks to states that have an arena.
std::string CheckSlots(const ServerState& state, bool generated) {
  for (int i = 0; i < SlotCount; ++i) {
    const PlayerSlot& p = state.Slots[i];
    if (p.Port < -1 || p.Port > 65535) return Slot(i, "port out of range");
    // The name array must hold a zero byte somewhere within its size.
    if (std::memchr(p.Name, 0, sizeof p.Name) == nullptr) return Slot(i, "name without its end");
    if (p.LifeCounter < 0 || p.LifeCounter > LifeMost)
      return Slot(i, "LifeCounter " + std::to_string(p.LifeCounter));
    if (p.Score < -99 || p.Score > 99) return Slot(i, "score " + std::to_string(p.Score));
    if (p.Disease < DiseaseNone || p.Disease > DiseaseFast)
      return Slot(i, "disease " + std::to_string(p.Disease));
    if (p.Facing > 3 || p.WalkPhase > 9 || p.IdleCount < 0 || p.IdleCount > 59)
      return Slot(i, "walk or idle state out of range");
    if (p.Speed < 0 || p.Speed > 7 || p.BombsLeft < 0 || p.FlameRange < 0)
      return Slot(i, "speed, bombs or range out of range");
    if (p.SilenceCount < 0 || p.SilenceCount > 21)
      return Slot(i, "SilenceCount " + std::to_string(p.SilenceCount));
    // The cached figure record must open with RecPlayer and the slot's own index.
    if (p.StatusCache[0] != RecPlayer || p.StatusCache[1] != i || p.StatusCache[4] > 36)
      return Slot(i, "figure record out of place");
    // Only connected figures whose LifeCounter has reached LifeAlive are checked against the
    // arena.
    if (generated && state.Connected(i) && p.LifeCounter >= LifeAlive) {
      const CellPos at = CellOfPosition(p.X, p.Y);
      if (!InnerCell(at.Column, at.Row))
        return Slot(i, At("a figure in play off the inner cells", at.Column, at.Row));
      const std::int8_t code = state.Cell(at.Column, at.Row);
      // A figure must not stand on a code at or above CellBrick, except a bomb, which it may have
      // just dropped.
      if (code >= CellBrick && code != CellBomb)
        return Slot(i, At("a figure in play inside a brick", at.Column, at.Row));
    }
  }
  return {};
}

// r is one record of n bytes as ReadRecords hands it over; record kinds not listed here pass.
std::string CheckRecord(const std::uint8_t* r, std::size_t n) {
  switch (r[0]) {
    case RecPlayer:
      if (r[1] >= SlotCount || r[4] > 36) return "a RecPlayer out of range";
      break;
    case RecTile:
      if (!InnerCell(r[1], r[2])) return At("a RecTile for a cell that never changes", r[1], r[2]);
      if (r[3] < TileBrick || r[3] > TileBurningLast)
        return "a RecTile of tile " + std::to_string(r[3]);
      break;
    case RecText:
      if (r[1] > SlotEveryone) return "a RecText for slot " + std::to_string(r[1]);
      break;
    case RecScore:
      // The clock is a 4-byte record; minutes above 9 or seconds above 59 fail.
      if (r[1] == SlotClock) {
        if (n != 4 || r[2] > 9 || r[3] > 59)
          return "a clock of " + std::to_string(r[2]) + ":" + std::to_string(r[3]);
      } else {
        // The score byte is read as signed; for example, 0xFF is -1.
        const int score = static_cast<std::int8_t>(r[2]);
        if (r[1] >= SlotCount || score < -99 || score > 99) return "a RecScore out of range";
      }
      break;
    case RecSound:
      if (r[1] > SoundMatchStart) return "a RecSound of sound " + std::to_string(r[1]);
      break;
    case RecRange:
      // The range byte is read as signed, so a byte of 0x80 or above counts as negative and fails.
      if (static_cast<std::int8_t>(r[1]) < 1)
        return "a RecRange of " + std::to_string(static_cast<std::int8_t>(r[1]));
      break;
    default: break;
  }
  return {};
}

}  // namespace

std::string CheckState(const ServerState& state) {
  // Before the first match there is no arena yet: all zeros.
  const bool generated = state.Cell(0, 0) == CellWall;
  // Each stage runs only while the ones before it found nothing.
  std::string broken = generated ? CheckArena(state) : std::string();
  if (broken.empty() && generated) broken = CheckStores(state);
  if (broken.empty()) broken = CheckSlots(state, generated);
  return broken;
}

std::string CheckDatagram(const std::uint8_t* data, std::size_t len) {
  if (len < 1 || len > MaxDatagram) return "a datagram of " + std::to_string(len) + " bytes";
  // A two-byte datagram opening with CmdQuit is a JoinReply, not a run of records.
  if (len == 2 && data[0] == CmdQuit) {
    if (data[1] >= SlotCount && data[1] != SlotRefused)
      return "a JoinReply of slot " + std::to_string(data[1]);
    return {};
  }
  std::string broken;
  std::size_t read = 0;
  const ReadResult result = ReadRecords(data, len, [&](const std::uint8_t* r, std::size_t n) {
    // Only the first failure is kept, but the byte count still grows for every record, so the
    // length check below stays exact.
    if (broken.empty()) broken = CheckRecord(r, n);
    read += n;
  });
  if (!broken.empty()) return broken;
  // The records plus the one RecEnd byte must fill the datagram; for example, a 45-byte reply
  // needs 44 bytes of records.
  if (result != ReadResult::Done || read + 1 != len)
    return "a record datagram of " + std::to_string(len) + " bytes that does not end at its RecEnd";
  // A StatusReply is a 4-byte clock record followed by one 8-byte block per slot, RecScore then
  // RecPlayer; slot 2 starts at byte 4 + 16 = 20.
  if (len == StatusReplySize && data[0] == RecScore && data[1] == SlotClock)
    for (int i = 0; i < SlotCount; ++i) {
      const std::uint8_t* s = data + 4 + 8 * i;
      if (s[0] != RecScore || s[1] != i || s[3] != RecPlayer || s[4] != i)
        return Slot(i, "out of its place in a StatusReply");
    }
  return {};
}

void BombLedger::Before(const ServerState& state) {
  // This copy lets After see which extra-bomb cells turned to floor during the datagram.
  std::memcpy(arena_, state.Arena, sizeof arena_);
}

std::string BombLedger::After(const ServerState& state, bool matchStarted) {
  // These are the bombs on the board per owner; records with an owner of SlotCount or more count
  // for nobody.
  int live[SlotCount] = {};
  for (int k = 0; k < state.Effects.Bombs.Count; ++k)
    if (state.Effects.Bombs.Records[k].Owner < SlotCount)
      ++live[state.Effects.Bombs.Records[k].Owner];
  // A match start resets each slot's total to what it now holds, and nothing is checked on that
  // turn.
  if (matchStarted) {
    started_ = true;
    for (int i = 0; i < SlotCount; ++i) owned_[i] = state.Slots[i].BombsLeft + live[i];
    return {};
  }
  // Before the first match start the totals mean nothing, so nothing is checked.
  if (!started_) return {};
  // An extra-bomb item (open, or crumbling onto one) that turned to floor was
  // taken by the first player in play standing on it.
  constexpr std::int8_t CrumblingOntoBomb = CellBrickBomb - (CellBrick - CellCrumbling);
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r) {
      const std::int8_t was = arena_[c * ArenaRows + r];
      if ((was != CellItemBomb && was != CrumblingOntoBomb) || state.Cell(c, r) != CellFloor)
        continue;
      int taker = -1;
      // The first connected, living player on that cell in slot order takes the item.
      for (int i = 0; i < SlotCount && taker < 0; ++i) {
        const PlayerSlot& p = state.Slots[i];
        if (state.Connected(i) && p.LifeCounter >= LifeAlive &&
            CellOfPosition(p.X, p.Y) == CellPos{c, r})
          taker = i;
      }
      if (taker < 0) return At("an extra-bomb item vanished with nobody on its cell", c, r);
      ++owned_[taker];
      ++pickups_;
    }
  // Every slot must hold bombs left plus live bombs equal to its total, with any pickups counted.
  for (int i = 0; i < SlotCount; ++i)
    if (state.Slots[i].BombsLeft + live[i] != owned_[i])
      return Slot(i, std::to_string(state.Slots[i].BombsLeft) + " bombs left + " +
                         std::to_string(live[i]) + " live != " + std::to_string(owned_[i]) +
                         " owned");
  return {};
}

}  // namespace bg::test
