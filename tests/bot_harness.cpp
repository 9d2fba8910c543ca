#include "bot_harness.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace bg::testing {
namespace {

bool Inner(int column, int row) {
  return column >= 1 && column <= 13 && row >= 1 && row <= 11 && !(column % 2 == 0 && row % 2 == 0);
}

bool DefinedCode(std::int8_t code) {
  return (code >= 0 && code <= 9) || code == 0x1f || code == 0x20 || (code >= 0x22 && code <= 0x26) ||
         (code >= 0x30 && code <= 0x34) || code == 0x40;
}

}  // namespace

SimGame::SimGame(const SimOptions& options)
    : options_(options), core_(options.settings, *this, *this), random_(options.seed ? options.seed : 1) {
  for (int p = 0; p < options_.players; ++p) {
    brains_.push_back(std::make_unique<bot::BotBrain>(options_.seed * 31 + p + 1, options_.levels[p]));
    slots_.push_back(-1);
  }
}

Endpoint SimGame::EndpointOf(int player) const {
  return Loopback(static_cast<std::uint16_t>(50000 + player));
}

int SimGame::Rand() {
  // A small LCG with the C library's range, so every seed gives its own arenas.
  random_ = random_ * 1103515245u + 12345u;
  return static_cast<int>((random_ >> 1) & 0x7fffffff);
}

void SimGame::SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) {
  ++totals_.datagramsOut;
  totals_.longestOut = std::max(totals_.longestOut, len);
  if (len > MaxDatagram) {
    Fail("a datagram of " + std::to_string(len) + " bytes left the server");
    return;
  }
  Outgoing o;
  o.to = to;
  std::memcpy(o.data, data, len);
  o.len = len;
  outbox_.push_back(o);
}

void SimGame::Console(const std::string& line) {
  if (line == "starting game...\n") {
    ++totals_.matches;
    matchStarted_ = true;
  }
}

void SimGame::Fail(const std::string& what) {
  if (!violation_.empty()) return;
  std::ostringstream s;
  s << what << " (fake time " << now_ << ", match " << totals_.matches << ")";
  violation_ = s.str();
}

bool SimGame::JoinAll() {
  for (int p = 0; p < options_.players; ++p) {
    std::uint8_t out[MaxDatagram];
    std::size_t n = BuildJoinRequest(out, "bot" + std::to_string(p + 1));
    now_ += options_.stepMs;
    Handle(p, out, n);
    if (slots_[p] < 0) return false;
  }
  return true;
}

void SimGame::Handle(int player, const std::uint8_t* data, std::size_t len) {
  std::memcpy(arenaBefore_, core_.Arena, sizeof arenaBefore_);
  for (int i = 0; i < SlotCount; ++i) lifeBefore_[i] = core_.Slots[i].LifeCounter;
  bombsBefore_ = core_.Effects.Bombs;
  matchStarted_ = false;
  sender_ = slots_[player];
  ++totals_.datagramsIn;
  core_.HandleDatagram(data, len, EndpointOf(player), now_);
  // A joining player's first datagram back is its JoinReply.
  if (slots_[player] < 0) {
    for (auto it = outbox_.begin(); it != outbox_.end(); ++it)
      if (it->to == EndpointOf(player)) {
        if (it->len == 2 && it->data[1] < SlotCount) {
          slots_[player] = it->data[1];
          brains_[player]->Join(slots_[player]);
        }
        outbox_.erase(it);
        break;
      }
  }
  Deliver();
  CountEvents();
  if (options_.checkInvariants) CheckInvariants();
}

void SimGame::Deliver() {
  for (const Outgoing& o : outbox_)
    for (int p = 0; p < options_.players; ++p)
      if (o.to == EndpointOf(p) && slots_[p] >= 0) brains_[p]->HandleDatagram(o.data, o.len, now_);
  outbox_.clear();
}

void SimGame::Rejoin(int player) {
  std::uint8_t out[MaxDatagram];
  now_ += options_.stepMs;
  Handle(player, out, BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(slots_[player])));
  slots_[player] = -1;
  now_ += options_.stepMs;
  Handle(player, out, BuildJoinRequest(out, "bot" + std::to_string(player + 1)));
}

void SimGame::Step() {
  int player = next_;
  next_ = (next_ + 1) % options_.players;
  now_ += options_.stepMs;
  if (slots_[player] < 0) return;
  std::uint8_t out[MaxDatagram];
  std::uint8_t command = brains_[player]->ChooseCommand(now_);
  Handle(player, out, BuildInputDatagram(out, command, static_cast<std::uint8_t>(slots_[player])));
}

void SimGame::PlayMatches(unsigned matches, std::uint64_t maxSteps) {
  unsigned target = totals_.matches + matches;
  unsigned lastRejoin = totals_.matches;
  for (std::uint64_t i = 0; i < maxSteps && totals_.matches < target && violation_.empty(); ++i) {
    Step();
    if (options_.rejoinEvery > 0 && totals_.matches - lastRejoin >= static_cast<unsigned>(options_.rejoinEvery)) {
      lastRejoin = totals_.matches;
      Rejoin(static_cast<int>(Rand() % options_.players));
    }
  }
}

void SimGame::CheckInvariants() {
  const auto& stores = core_.Effects;
  // Every cell holds a defined code, and the walls stay where they are.
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      std::int8_t code = core_.Cell(c, r);
      if (!DefinedCode(code)) return Fail("cell (" + std::to_string(c) + ", " + std::to_string(r) +
                                          ") holds undefined code " + std::to_string(code));
      // (Before the first match the arena has not been made yet.)
      if (totals_.matches > 0 && !Inner(c, r) && code != CellWall)
        return Fail("a border or pillar cell is no longer a wall");
    }

  // The bomb list and the arena agree.
  int bombCells = 0;
  for (int i = 0; i < ArenaCells; ++i) bombCells += core_.Arena[i] == CellBomb;
  if (stores.Bombs.Count < 0 || stores.Bombs.Count > BombList::Capacity)
    return Fail("bomb list count out of range");
  if (bombCells != stores.Bombs.Count) {
    std::string where;
    for (int i = 0; i < stores.Bombs.Count; ++i) {
      const BombRecord& b = stores.Bombs.Records[i];
      where += " (" + std::to_string(b.Column) + "," + std::to_string(b.Row) + ") step " +
               std::to_string(b.Step) + " cell " + std::to_string(core_.Cell(b.Column, b.Row)) +
               " was " + std::to_string(arenaBefore_[b.Column * ArenaRows + b.Row]) + ";";
    }
    return Fail(std::to_string(bombCells) + " bomb cells but " + std::to_string(stores.Bombs.Count) +
                " live bombs:" + where);
  }
  int live[SlotCount] = {};
  for (int i = 0; i < stores.Bombs.Count; ++i) {
    const BombRecord& b = stores.Bombs.Records[i];
    if (b.Owner >= SlotCount || core_.Cell(b.Column, b.Row) != CellBomb)
      return Fail("a live bomb record names no bomb cell");
    ++live[b.Owner];
  }
  totals_.peakBombs = std::max(totals_.peakBombs, stores.Bombs.Count);
  totals_.peakFlames = std::max(totals_.peakFlames, stores.Flames.Count());

  // Each player's bombs: those left plus those live make what it owns, one
  // at match start and one more for every extra-bomb item it took.
  if (matchStarted_) {
    for (int i = 0; i < SlotCount; ++i) capacity_[i] = core_.Slots[i].BombsLeft + live[i];
  } else {
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) {
        std::int8_t before = arenaBefore_[c * ArenaRows + r];
        bool bombItem = before == CellItemBomb || before == 0x23;  // 0x23: crumbling onto one
        if (!(bombItem && core_.Cell(c, r) == CellFloor)) continue;
        int taker = -1;
        for (int s = 0; s < SlotCount && taker < 0; ++s)
          if (core_.Connected(s) &&
              CellOfPosition(core_.Slots[s].X, core_.Slots[s].Y) == CellPos{c, r})
            taker = s;
        if (taker < 0) return Fail("an extra-bomb item vanished with nobody on its cell");
        ++capacity_[taker];
        ++totals_.pickups;
      }
  }
  for (int i = 0; i < SlotCount; ++i) {
    const PlayerSlot& p = core_.Slots[i];
    if (p.BombsLeft < 0) return Fail("slot " + std::to_string(i) + " has fewer than no bombs left");
    if (p.BombsLeft + live[i] != capacity_[i])
      return Fail("slot " + std::to_string(i) + ": " + std::to_string(p.BombsLeft) + " left + " +
                  std::to_string(live[i]) + " live != " + std::to_string(capacity_[i]) + " owned");
    if (p.LifeCounter < 0 || p.LifeCounter > 148) return Fail("LifeCounter out of range");
    if (p.Score < -99 || p.Score > 99) return Fail("score out of range");
    if (p.Disease < 0 || p.Disease > 5) return Fail("disease out of range");
    if (p.X < 0 || p.X > 255 || p.Y < 0 || p.Y > 255) return Fail("figure left the arena");
  }
}

void SimGame::CountEvents() {
  const auto& stores = core_.Effects;
  // Bombs that went off in this datagram, and whose owner was alive then.
  for (int i = 0; i < bombsBefore_.Count; ++i) {
    const BombRecord& b = bombsBefore_.Records[i];
    bool still = false;
    for (int j = 0; j < stores.Bombs.Count; ++j)
      still |= stores.Bombs.Records[j].Column == b.Column && stores.Bombs.Records[j].Row == b.Row;
    if (!still && !matchStarted_ && lifeBefore_[b.Owner] >= LifeAlive) ++totals_.ownExplosions[b.Owner];
  }
  // Bombs dropped in this datagram.
  for (int j = 0; j < stores.Bombs.Count && !matchStarted_; ++j) {
    const BombRecord& b = stores.Bombs.Records[j];
    bool known = false;
    for (int i = 0; i < bombsBefore_.Count; ++i)
      known |= bombsBefore_.Records[i].Column == b.Column && bombsBefore_.Records[i].Row == b.Row;
    if (!known && b.Owner < SlotCount) ++totals_.drops[b.Owner];
  }

  // Deaths, kills and wins, for the figures.
  int takingPart = 0;
  bool timeUp = false;
  for (int i = 0; i < SlotCount; ++i) takingPart += core_.Connected(i) && core_.Slots[i].LifeCounter > 4;
  for (int i = 0; i < SlotCount; ++i) {
    std::int32_t before = lifeBefore_[i], after = core_.Slots[i].LifeCounter;
    if (before >= LifeAlive && after == 4) {
      ++totals_.deaths[i];
      CellPos cell = CellOfPosition(core_.Slots[i].X, core_.Slots[i].Y);
      int killer = core_.Cell(cell.column, cell.row);
      if (killer == i) ++totals_.suicides[i];
      else if (killer >= 0 && killer < SlotCount) ++totals_.kills[killer];
    }
    if (before >= LifeAlive && after == 47) {
      if (takingPart == 1) ++totals_.wins[i];
      else timeUp = true;
    }
  }
  totals_.timeUps += timeUp;
}

}  // namespace bg::testing
