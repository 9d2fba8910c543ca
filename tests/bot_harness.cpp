/*
 * Plays bot brains against the server core in one process, with a fake clock that only advances
 * when the harness moves it. Step picks the next player in turn, asks its brain for a command and
 * passes the datagram to Handle. Handle takes before-images of the state, feeds the core, catches
 * a joining player's JoinReply, hands every queued reply to its brain, then tallies events and may
 * check invariants. The object is the core's sink and random source: SendTo fills the outbox, and
 * Console turns each start line into a closed MatchLog. JoinAll must come first, because players
 * without a slot are skipped.
 */
#include "tests/bot_harness.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace bg::testing {

// The core gets this object as both sink and random source. A seed of 0 becomes 1 for the LCG.
// Brain seeds differ per player: seed 11 gives 342 and 343.
SimGame::SimGame(const SimOptions& options)
    : options_(options),
      core_(options.Settings, *this, *this),
      random_(options.Seed ? options.Seed : 1) {
  for (int p = 0; p < options_.Players; ++p) {
    brains_.push_back(
        std::make_unique<bot::BotBrain>(options_.Seed * 31 + p + 1, options_.Levels[p]));
    slots_.push_back(-1);
  }
}

Endpoint SimGame::EndpointOf(int player) const {
  // Each player gets its own port (player 2 is 50002), so outgoing datagrams can be matched back
  // to a player by endpoint.
  return Loopback(static_cast<std::uint16_t>(50000 + player));
}

int SimGame::Rand() {
  // A small LCG with the C library's range, so every seed gives its own arenas.
  random_ = random_ * 1103515245u + 12345u;
  // Dropping the low bit and masking to 31 bits keeps the result non-negative.
  return static_cast<int>((random_ >> 1) & 0x7fffffff);
}

void SimGame::SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) {
  ++totals_.DatagramsOut;
  totals_.LongestOut = std::max(totals_.LongestOut, len);
  // An over-long datagram is recorded as a violation and not queued.
  if (len > MaxDatagram) {
    Fail("a datagram of " + std::to_string(len) + " bytes left the server");
    return;
  }
  Outgoing o;
  o.To = to;
  std::memcpy(o.Data, data, len);
  o.Len = len;
  outbox_.push_back(o);
}

void SimGame::Console(const std::string& line) {
  if (line == "starting game...\n") {
    ++totals_.Matches;
    matchStarted_ = true;
    // The first start has no earlier match to close. Otherwise the earlier match's Length runs up
    // to this start.
    if (inMatch_) {
      current_.Length = now_ - current_.Start;
      matches_.push_back(current_);
    }
    current_ = MatchLog{};
    current_.Start = now_;
    inMatch_ = true;
  }
}

void SimGame::Fail(const std::string& what) {
  // Only the first violation is kept, stamped with the fake time and match count.
  if (!violation_.empty()) return;
  std::ostringstream s;
  s << what << " (fake time " << now_ << ", match " << totals_.Matches << ")";
  violation_ = s.str();
}

bool SimGame::JoinAll() {
  for (int p = 0; p < options_.Players; ++p) {
    std::uint8_t out[MaxDatagram];
    std::size_t n = BuildJoinRequest(out, "bot" + std::to_string(p + 1));
    now_ += options_.StepMs;
    Handle(p, out, n);
    // Joining stops at the first player left without a slot, so later players never join.
    if (slots_[p] < 0) return false;
  }
  return true;
}

void SimGame::Handle(int player, const std::uint8_t* data, std::size_t len) {
  // These before-images let the ledger and CountEvents compare the state before and after this one
  // datagram.
  ledger_.Before(core_.State());
  for (int i = 0; i < SlotCount; ++i) lifeBefore_[i] = core_.State().Slots[i].LifeCounter;
  bombsBefore_ = core_.State().Effects.Bombs;
  // Cleared here so that it is true afterwards only if this datagram started a match.
  matchStarted_ = false;
  sender_ = slots_[player];
  ++totals_.DatagramsIn;
  core_.HandleDatagram(data, len, EndpointOf(player), now_);
  // A joining player's first datagram back is its JoinReply.
  if (slots_[player] < 0) {
    for (auto it = outbox_.begin(); it != outbox_.end(); ++it)
      if (it->To == EndpointOf(player)) {
        // A two-byte reply carries the slot in byte 1. Any first reply is removed from the outbox,
        // even one that gives no slot. The break is needed because erase invalidates the iterator.
        if (it->Len == 2 && it->Data[1] < SlotCount) {
          slots_[player] = it->Data[1];
          brains_[player]->Join(slots_[player]);
        }
        outbox_.erase(it);
        break;
      }
  }
  Deliver();
  CountEvents();
  if (options_.CheckInvariants) CheckInvariants();
}

void SimGame::Deliver() {
  for (const Outgoing& o : outbox_)
    for (int p = 0; p < options_.Players; ++p)
      if (o.To == EndpointOf(p) && slots_[p] >= 0) brains_[p]->HandleDatagram(o.Data, o.Len, now_);
  outbox_.clear();
}

void SimGame::Rejoin(int player) {
  std::uint8_t out[MaxDatagram];
  now_ += options_.StepMs;
  Handle(player, out, BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(slots_[player])));
  // The slot is cleared between quit and join so that Handle catches the new JoinReply.
  slots_[player] = -1;
  now_ += options_.StepMs;
  Handle(player, out, BuildJoinRequest(out, "bot" + std::to_string(player + 1)));
}

void SimGame::Step() {
  int player = next_;
  next_ = (next_ + 1) % options_.Players;
  now_ += options_.StepMs;
  // The clock still advances on a slotless player's turn.
  if (slots_[player] < 0) return;
  std::uint8_t out[MaxDatagram];
  std::uint8_t command = brains_[player]->ChooseCommand(now_);
  Handle(player, out, BuildInputDatagram(out, command, static_cast<std::uint8_t>(slots_[player])));
}

void SimGame::PlayMatches(unsigned matches, std::uint64_t maxSteps) {
  unsigned target = totals_.Matches + matches;
  unsigned lastRejoin = totals_.Matches;
  for (std::uint64_t i = 0; i < maxSteps && totals_.Matches < target && violation_.empty(); ++i) {
    Step();
    if (options_.RejoinEvery > 0 &&
        totals_.Matches - lastRejoin >= static_cast<unsigned>(options_.RejoinEvery)) {
      lastRejoin = totals_.Matches;
      Rejoin(static_cast<int>(Rand() % options_.Players));
    }
  }
}

// The server's invariants, and bombs neither lost nor made up.
void SimGame::CheckInvariants() {
  const ServerState& state = core_.State();
  if (std::string broken = test::CheckState(state); !broken.empty()) return Fail(broken);
  if (std::string broken = ledger_.After(state, matchStarted_); !broken.empty())
    return Fail(broken);
  totals_.Pickups = ledger_.Pickups();
  totals_.PeakBombs = std::max(totals_.PeakBombs, state.Effects.Bombs.Count);
  totals_.PeakFlames = std::max(totals_.PeakFlames, state.Effects.Flames.Count());
}

void SimGame::CountEvents() {
  const auto& stores = core_.State().Effects;
  // Bombs that went off in this datagram, and whose owner was alive then.
  for (int i = 0; i < bombsBefore_.Count; ++i) {
    // A bomb is identified by its cell. If no bomb remains there, it went off. This is skipped
    // when a match started in this datagram.
    const BombRecord& b = bombsBefore_.Records[i];
    bool still = false;
    for (int j = 0; j < stores.Bombs.Count; ++j)
      still |= stores.Bombs.Records[j].Column == b.Column && stores.Bombs.Records[j].Row == b.Row;
    if (!still && !matchStarted_ && lifeBefore_[b.Owner] >= LifeAlive)
      ++totals_.OwnExplosions[b.Owner];
  }
  // Bombs dropped in this datagram.
  for (int j = 0; j < stores.Bombs.Count && !matchStarted_; ++j) {
    const BombRecord& b = stores.Bombs.Records[j];
    bool known = false;
    for (int i = 0; i < bombsBefore_.Count; ++i)
      known |= bombsBefore_.Records[i].Column == b.Column && bombsBefore_.Records[i].Row == b.Row;
    // An owner outside the slot range is not counted as a drop.
    if (!known && b.Owner < SlotCount) {
      ++totals_.Drops[b.Owner];
      ++current_.Drops[b.Owner];
    }
  }

  // Deaths, kills and wins, for the figures.
  int takingPart = 0;
  bool timeUp = false;
  for (int i = 0; i < SlotCount; ++i)
    takingPart += core_.State().Connected(i) && core_.State().Slots[i].LifeCounter > 4;
  for (int i = 0; i < SlotCount; ++i) {
    std::int32_t before = lifeBefore_[i], after = core_.State().Slots[i].LifeCounter;
    // A fall from alive to exactly 4 counts as a death. The core's value at the figure's cell is
    // read as the slot to credit.
    if (before >= LifeAlive && after == 4) {
      ++totals_.Deaths[i];
      // Keeps 0 meaning "did not die": a death at the match's start moment is stored as 1.
      if (current_.FirstDeath[i] == 0) current_.FirstDeath[i] = std::max(1u, now_ - current_.Start);
      CellPos cell = CellOfPosition(core_.State().Slots[i].X, core_.State().Slots[i].Y);
      int killer = core_.State().Cell(cell.Column, cell.Row);
      if (killer == i) {
        ++totals_.Suicides[i];
        ++current_.Suicides[i];
      } else if (killer >= 0 && killer < SlotCount) {
        ++totals_.Kills[killer];
        ++current_.Kills[killer];
      }
    }
    // A fall from alive to 47 is a win if only one slot is taking part, otherwise the clock ended
    // the match.
    if (before >= LifeAlive && after == 47) {
      if (takingPart == 1) {
        ++totals_.Wins[i];
        current_.Winner = i;
      } else {
        timeUp = true;
      }
    }
  }
  totals_.TimeUps += timeUp;
  current_.TimeUp = current_.TimeUp || timeUp;
}

bool PlayAgainstStill(bot::Level level, std::uint32_t seed, unsigned matches,
                      const std::function<void(const StillMatch&)>& each) {
  unsigned played = 0;
  for (unsigned game = 0; played < matches; ++game) {
    SimOptions options;
    options.Players = 2;
    options.StepMs = 50;
    // With seed 5, game 1 gets 5 + 7919 = 7924.
    options.Seed = TournamentGameSeed(seed, game);
    options.CheckInvariants = false;
    // Even games seat the idle player first, odd games second.
    const int stillSeat = static_cast<int>(game % 2);
    options.Levels[stillSeat] = bot::Level::Idle;
    options.Levels[1 - stillSeat] = level;
    SimGame sim(options);
    if (!sim.JoinAll()) return false;
    const unsigned want = std::min(TournamentMatchesPerGame, matches - played);
    std::vector<StillMatch> starts;
    std::uint32_t lastStart = sim.Core().State().MatchStartClock;
    // Matches() lists only ended matches, so play continues until `want` of them have been closed
    // by a later start.
    for (std::uint64_t i = 0; i < 400000000 && sim.Matches().size() < want; ++i) {
      sim.Step();
      // A new match is noticed by a change in MatchStartClock, and the state is copied at that
      // moment.
      if (sim.Core().State().MatchStartClock == lastStart) continue;
      lastStart = sim.Core().State().MatchStartClock;
      StillMatch m;
      m.Start = sim.Core().State();
      m.StartNow = sim.Now();
      m.Hunter = sim.SlotOf(1 - stillSeat);
      m.Still = sim.SlotOf(stillSeat);
      starts.push_back(m);
    }
    if (sim.Matches().size() < want) return false;
    for (const MatchLog& log : sim.Matches()) {
      if (played >= matches) break;
      for (StillMatch& m : starts)
        if (m.StartNow == log.Start) {
          m.Log = log;
          each(m);
          ++played;
        }
    }
  }
  return true;
}

}  // namespace bg::testing
