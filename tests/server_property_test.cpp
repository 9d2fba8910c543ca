// Random play by five players over many matches, with the game's invariants
// checked after every handled datagram: every cell holds a defined CellCode,
// no timed effect is ever stuck, bombs are neither lost nor made up, and no
// datagram exceeds 48 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server_rules_harness.h"

namespace bg::test {
namespace {

bool DefinedCode(std::int8_t code) {
  return (code >= 0 && code <= CellItemDisease) || code == CellBurning || code == CellWall ||
         (code >= CellCrumbling && code <= CellCrumbling + 4) || (code >= CellBrick && code <= CellBrickDisease) ||
         code == CellBomb;
}

bool SolidWall(int c, int r) {
  return c == 0 || c == ArenaColumns - 1 || r == 0 || r == ArenaRows - 1 || (c % 2 == 0 && r % 2 == 0);
}

class Invariants {
 public:
  explicit Invariants(Game& g) : g_(g) {}

  // Call before each datagram.
  void Before() {
    std::memcpy(arena_, g_.core.Arena, sizeof arena_);
    starts_ = Starts();
    sent_ = g_.sink.sent.size();
  }

  // Call after each datagram; returns a description of the first broken
  // invariant, or an empty string.
  std::string After() {
    const ServerCore& core = g_.core;
    for (std::size_t k = sent_; k < g_.sink.sent.size(); ++k) {
      const std::vector<std::uint8_t>& d = g_.sink.sent[k].bytes;
      if (d.size() > MaxDatagram) return "a datagram of " + std::to_string(d.size()) + " bytes";
      if (d.size() == 2 && d[0] == CmdQuit) continue;  // JoinReply
      if (ReadRecords(d.data(), d.size(), [](const std::uint8_t*, std::size_t) {}) != ReadResult::Done)
        return "a record datagram without its RecEnd";
      for (std::size_t i = 0; i < d.size() && d[i] != RecEnd; i += RecordLength(d.data() + i, d.size() - i))
        if (d[i] == RecSound && g_.sink.sent[k].to == Game::PlayerEndpoint(0)) {
          explosions += d[i + 1] == SoundExplosion;
          kills += d[i + 1] == SoundKilled;
          pickups += d[i + 1] == SoundPickup;
        }
    }

    if (Starts() != starts_) {
      ++matches;
      for (int i = 0; i < SlotCount; ++i) owned_[i] = core.Slots[i].BombsLeft + LiveBombs(i);
    } else {
      CountBombPickups();
    }
    if (matches == 0) return {};  // no arena before the first match

    int bombCells = 0, flameCells[ArenaCells] = {}, crumbleCells[ArenaCells] = {}, burnCells[ArenaCells] = {};
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) {
        const std::int8_t code = core.Cell(c, r);
        if (!DefinedCode(code)) return Where("undefined code " + std::to_string(code), c, r);
        if ((code == CellWall) != SolidWall(c, r)) return Where("walls moved", c, r);
        if (code == CellBomb) ++bombCells;
      }

    const BombList& bombs = core.Effects.Bombs;
    if (bombCells != bombs.Count) return "bomb cells and bomb records differ";
    for (int k = 0; k < bombs.Count; ++k) {
      const BombRecord& b = bombs.Records[k];
      if (b.Step < 1 || b.Step > 50 || b.Owner >= SlotCount) return "a bomb record out of range";
      if (core.Cell(b.Column, b.Row) != CellBomb) return Where("a bomb record on a cell without a bomb", b.Column, b.Row);
    }
    for (int k = 0; k < core.Effects.Flames.Count(); ++k) {
      const FlameRecord& f = core.Effects.Flames.At(k);
      const std::int8_t code = core.Cell(f.Column, f.Row);
      if (f.Step < 1 || f.Step > 5 || f.Piece > 8) return "a flame record out of range";
      if (!(code >= 0 && code <= CellFloor) && code != CellBomb) return Where("a flame record on a solid cell", f.Column, f.Row);
      ++flameCells[f.Column * ArenaRows + f.Row];
    }
    for (int k = 0; k < core.Effects.Crumbles.Count(); ++k) {
      const CellRecord& b = core.Effects.Crumbles.At(k);
      const std::int8_t code = core.Cell(b.Column, b.Row);
      if (b.Step < 1 || b.Step > 5 || code < CellCrumbling || code > CellCrumbling + 4)
        return Where("a crumble record that does not match its cell", b.Column, b.Row);
      ++crumbleCells[b.Column * ArenaRows + b.Row];
    }
    for (int k = 0; k < core.Effects.Burns.Count(); ++k) {
      const CellRecord& b = core.Effects.Burns.At(k);
      // A bomb may be dropped on a burning item, and may go off there.
      const std::int8_t code = core.Cell(b.Column, b.Row);
      if (b.Step < 1 || b.Step > 6 || !(code == CellBurning || code == CellBomb || (code >= 0 && code <= CellFloor)))
        return Where("a burn record that does not match its cell", b.Column, b.Row);
      ++burnCells[b.Column * ArenaRows + b.Row];
    }
    // The other way round: every cell in motion has its record, so none is stuck.
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) {
        const std::int8_t code = core.Cell(c, r);
        const int at = c * ArenaRows + r;
        if (code >= 0 && code < SlotCount && flameCells[at] == 0) return Where("a stuck flame", c, r);
        if (code >= CellCrumbling && code <= CellCrumbling + 4 && crumbleCells[at] != 1)
          return Where("a stuck crumbling brick", c, r);
        if (code == CellBurning && burnCells[at] != 1) return Where("a stuck burning item", c, r);
      }

    for (int i = 0; i < SlotCount; ++i) {
      const PlayerSlot& p = core.Slots[i];
      if (p.BombsLeft + LiveBombs(i) != owned_[i])
        return "slot " + std::to_string(i) + ": bombs left " + std::to_string(p.BombsLeft) + " + live " +
               std::to_string(LiveBombs(i)) + " != owned " + std::to_string(owned_[i]);
      if (p.Score < -99 || p.Score > 99) return "a score out of range";
      if (!core.Connected(i)) continue;
      if (p.LifeCounter < 0 || p.LifeCounter > 148 || p.Disease < 0 || p.Disease > DiseaseFast)
        return "a life state out of range";
      const CellPos at = CellOfPosition(p.X, p.Y);
      if (at.column < 1 || at.column > 13 || at.row < 1 || at.row > 11) return "a figure off the arena";
    }
    return {};
  }

  int matches = 0;
  int explosions = 0;
  int kills = 0;
  int pickups = 0;

 private:
  long Starts() const {
    return std::count(g_.sink.console.begin(), g_.sink.console.end(), "starting game...\n");
  }

  int LiveBombs(int slot) const {
    int n = 0;
    for (int k = 0; k < g_.core.Effects.Bombs.Count; ++k) n += g_.core.Effects.Bombs.Records[k].Owner == slot;
    return n;
  }

  // An extra-bomb item (open, or still crumbling) that turned to floor was
  // taken by the first player in play standing on it.
  void CountBombPickups() {
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) {
        const std::int8_t was = arena_[c * ArenaRows + r];
        if ((was != CellItemBomb && was != CellBrickBomb - 14) || g_.core.Cell(c, r) != CellFloor) continue;
        for (int i = 0; i < SlotCount; ++i) {
          const PlayerSlot& p = g_.core.Slots[i];
          if (g_.core.Connected(i) && p.LifeCounter >= LifeAlive && CellOfPosition(p.X, p.Y) == CellPos{c, r}) {
            ++owned_[i];
            break;
          }
        }
      }
  }

  static std::string Where(const std::string& what, int c, int r) {
    return what + " at (" + std::to_string(c) + "," + std::to_string(r) + ")";
  }

  Game& g_;
  std::int8_t arena_[ArenaCells] = {};
  long starts_ = 0;
  std::size_t sent_ = 0;
  int owned_[SlotCount] = {};
};

// Players who walk in runs, drop bombs now and then, sometimes leave and come
// back, and a stranger who sends garbage.
class RandomPlay {
 public:
  explicit RandomPlay(std::uint32_t seed) : rng_(seed) {}

  int Below(int n) { return rng_.Rand() % n; }

  std::uint8_t NextCommand(const ServerCore& core, int slot) {
    // Head for an open or burning item in sight now and then, so pickups happen
    // too, and bombs go down on burning items.
    const PlayerSlot& p = core.Slots[slot];
    const CellPos at = CellOfPosition(p.X, p.Y);
    constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {1, 0, -1, 0};  // down, right, up, left
    for (int d = 0; d < 4 && Below(100) < 80; ++d)
      for (int i = 1; i <= 4; ++i) {
        const int c = at.column + Dx[d] * i, r = at.row + Dy[d] * i;
        if (c < 0 || c >= ArenaColumns || r < 0 || r >= ArenaRows || core.Cell(c, r) >= CellWall) break;
        const std::int8_t code = core.Cell(c, r);
        if ((code >= CellItemBomb && code <= CellItemDisease) || code == CellBurning)
          direction_[slot] = static_cast<std::uint8_t>(d);
      }
    if (Below(100) < 10) direction_[slot] = static_cast<std::uint8_t>(Below(12) == 0 ? CmdIdle : Below(4));
    if (direction_[slot] == CmdQuit) direction_[slot] = CmdIdle;
    // Bombs go down more often where the rules are tight: on a burning item
    // and next to live flames.
    const bool tight = core.Cell(at.column, at.row) == CellBurning ||
                       (core.Cell(at.column + 1, at.row) >= 0 && core.Cell(at.column + 1, at.row) < SlotCount);
    return static_cast<std::uint8_t>(direction_[slot] | (Below(100) < (tight ? 50 : 3) ? BombBit : 0));
  }

 private:
  LcgRandom rng_;
  std::uint8_t direction_[SlotCount] = {};
};

TEST(RandomPlay, InvariantsHoldAfterEveryDatagram) {
  ServerSettings settings;
  settings.MatchTime = 20000;
  LcgRandom arenas(99);
  Game g(settings, &arenas);
  Invariants check(g);
  RandomPlay play(2024);

  check.Before();
  g.Join(SlotCount);
  ASSERT_EQ(check.After(), "");

  constexpr int Datagrams = 120000;
  for (int n = 0; n < Datagrams; ++n) {
    check.Before();
    g.now += static_cast<std::uint32_t>(play.Below(45));
    // Mostly in turn, so that nobody falls silent for long; a slot that was
    // dropped for silence anyway joins again.
    const int slot = play.Below(10) == 0 ? play.Below(SlotCount) : n % SlotCount;
    const int kind = play.Below(1000);
    if (!g.core.Connected(slot)) {
      std::uint8_t d[MaxDatagram];
      g.core.HandleDatagram(d, BuildJoinRequest(d, "new"), Game::PlayerEndpoint(slot), g.now);
    } else if (kind < 2) {
      g.Send(slot, CmdQuit);  // leaves, and joins again at once into the same slot
      std::uint8_t d[MaxDatagram];
      g.core.HandleDatagram(d, BuildJoinRequest(d, "back"), Game::PlayerEndpoint(slot), g.now);
    } else if (kind < 6) {
      std::uint8_t d[60];
      const std::size_t len = static_cast<std::size_t>(play.Below(61));
      for (std::size_t k = 0; k < len; ++k) d[k] = static_cast<std::uint8_t>(play.Below(256));
      g.core.HandleDatagram(d, len, Game::PlayerEndpoint(play.Below(SlotCount + 1)), g.now);
    } else {
      g.Send(slot, play.NextCommand(g.core, slot));
    }
    const std::string broken = check.After();
    ASSERT_EQ(broken, "") << "after datagram " << n;
  }
  // The run is only worth something if it played: many matches, explosions
  // and pickups.
  EXPECT_GE(check.matches, 10);
  EXPECT_GE(check.explosions, 500);
  EXPECT_GE(check.kills, 100);
  EXPECT_GE(check.pickups, 10);
  RecordProperty("matches", check.matches);
  RecordProperty("explosions", check.explosions);
  RecordProperty("kills", check.kills);
  RecordProperty("pickups", check.pickups);
}

}  // namespace
}  // namespace bg::test
