// Random play by five players over many matches, with the game's invariants
// (tests/support/invariants.h) checked after every handled datagram and on
// every datagram sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/invariants.h"
#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

// The shared checker after every datagram, and the events that show the
// run really played.
class Invariants {
 public:
  explicit Invariants(Game& g) : g_(g) {}

  // Call before each datagram.
  void Before() {
    ledger_.Before(g_.Core.State());
    starts_ = Starts();
    sent_ = g_.Sink.Sent.size();
  }

  // Call after each datagram; returns a description of the first broken
  // invariant, or an empty string.
  std::string After() {
    for (std::size_t k = sent_; k < g_.Sink.Sent.size(); ++k) {
      const std::vector<std::uint8_t>& d = g_.Sink.Sent[k].Bytes;
      if (std::string broken = CheckDatagram(d.data(), d.size()); !broken.empty()) return broken;
      if (!(g_.Sink.Sent[k].To == Game::PlayerEndpoint(0))) continue;
      ReadRecords(d.data(), d.size(), [&](const std::uint8_t* r, std::size_t) {
        if (r[0] != RecSound) return;
        Explosions += r[1] == SoundExplosion;
        Kills += r[1] == SoundKilled;
        Pickups += r[1] == SoundPickup;
      });
    }
    const bool started = Starts() != starts_;
    Matches += started;
    if (std::string broken = CheckState(g_.Core.State()); !broken.empty()) return broken;
    return ledger_.After(g_.Core.State(), started);
  }

  int Matches = 0;
  int Explosions = 0;
  int Kills = 0;
  int Pickups = 0;

 private:
  long Starts() const {
    return std::count(g_.Sink.Lines.begin(), g_.Sink.Lines.end(), "starting game...\n");
  }

  Game& g_;
  BombLedger ledger_;
  long starts_ = 0;
  std::size_t sent_ = 0;
};

// Players who walk in runs, drop bombs now and then, sometimes leave and come
// back, and a stranger who sends garbage.
class RandomPlay {
 public:
  explicit RandomPlay(std::uint32_t seed) : rng_(seed) {}

  int Below(int n) { return rng_.Rand() % n; }

  std::uint8_t NextCommand(const ServerState& core, int slot) {
    // Head for an open or burning item in sight now and then, so pickups happen
    // too, and bombs go down on burning items.
    const PlayerSlot& p = core.Slots[slot];
    const CellPos at = CellOfPosition(p.X, p.Y);
    constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {1, 0, -1, 0};  // down, right, up, left
    for (int d = 0; d < 4 && Below(100) < 80; ++d)
      for (int i = 1; i <= 4; ++i) {
        const int c = at.Column + Dx[d] * i, r = at.Row + Dy[d] * i;
        if (c < 0 || c >= ArenaColumns || r < 0 || r >= ArenaRows || core.Cell(c, r) >= CellWall)
          break;
        const std::int8_t code = core.Cell(c, r);
        if ((code >= CellItemBomb && code <= CellItemDisease) || code == CellBurning)
          direction_[slot] = static_cast<std::uint8_t>(d);
      }
    if (Below(100) < 10)
      direction_[slot] = static_cast<std::uint8_t>(Below(12) == 0 ? CmdIdle : Below(4));
    if (direction_[slot] == CmdQuit) direction_[slot] = CmdIdle;
    // Bombs go down more often where the rules are tight: on a burning item
    // and next to live flames.
    const bool tight =
        core.Cell(at.Column, at.Row) == CellBurning ||
        (core.Cell(at.Column + 1, at.Row) >= 0 && core.Cell(at.Column + 1, at.Row) < SlotCount);
    return static_cast<std::uint8_t>(direction_[slot] |
                                     (Below(100) < (tight ? 50 : 3) ? BombBit : 0));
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
    g.Now += static_cast<std::uint32_t>(play.Below(45));
    // Mostly in turn, so that nobody falls silent for long; a slot that was
    // dropped for silence anyway joins again.
    const int slot = play.Below(10) == 0 ? play.Below(SlotCount) : n % SlotCount;
    const int kind = play.Below(1000);
    if (!g.State().Connected(slot)) {
      std::uint8_t d[MaxDatagram];
      g.HandleDatagram(d, BuildJoinRequest(d, "new"), Game::PlayerEndpoint(slot), g.Now);
    } else if (kind < 2) {
      g.Send(slot, CmdQuit);  // leaves, and joins again at once into the same slot
      std::uint8_t d[MaxDatagram];
      g.HandleDatagram(d, BuildJoinRequest(d, "back"), Game::PlayerEndpoint(slot), g.Now);
    } else if (kind < 6) {
      std::uint8_t d[60];
      const std::size_t len = static_cast<std::size_t>(play.Below(61));
      for (std::size_t k = 0; k < len; ++k) d[k] = static_cast<std::uint8_t>(play.Below(256));
      g.HandleDatagram(d, len, Game::PlayerEndpoint(play.Below(SlotCount + 1)), g.Now);
    } else {
      g.Send(slot, play.NextCommand(g.Core.State(), slot));
    }
    const std::string broken = check.After();
    ASSERT_EQ(broken, "") << "after datagram " << n;
  }
  // The run is only worth something if it played: many matches, explosions
  // and pickups.
  EXPECT_GE(check.Matches, 10);
  EXPECT_GE(check.Explosions, 500);
  EXPECT_GE(check.Kills, 100);
  EXPECT_GE(check.Pickups, 10);
  RecordProperty("matches", check.Matches);
  RecordProperty("explosions", check.Explosions);
  RecordProperty("kills", check.Kills);
  RecordProperty("pickups", check.Pickups);
}

}  // namespace
}  // namespace bg::test
