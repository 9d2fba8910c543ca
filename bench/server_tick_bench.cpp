// A busy mid-match tick: one InputDatagram whose effect tick finds nine bombs
// due; five go off at once (long arms, bricks to crumble, items to burn), the
// others are reached by those flames first and wait for the next tick. The
// flames of earlier explosions still burn, and the player pass follows.
// The state is put back before every datagram; BM_RestoreOnly measures that
// part alone, so the tick costs the difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/null_sink.h"
#include "server/core.h"
#include "server/rules.h"

namespace {

bg::Endpoint Peer(int k) { return {0x0100000au, static_cast<std::uint16_t>(40000 + k)}; }

void Send(bg::ServerCore& core, int slot, std::uint8_t command, std::uint32_t now) {
  const std::uint8_t d[] = {command, static_cast<std::uint8_t>(slot)};
  core.HandleDatagram(d, sizeof d, Peer(slot), now);
}

void DropAt(bg::ServerState& state, int slot, int c, int r, int range) {
  bg::PlayerSlot& p = state.Slots[slot];
  const std::int32_t x = p.X, y = p.Y;
  p.X = 16 * c;
  p.Y = 16 * r - 12;
  p.BombsLeft = 1;
  p.FlameRange = static_cast<std::int8_t>(range);
  bg::DropBomb(state, slot, bg::CmdIdle | bg::BombBit);
  p.X = x;
  p.Y = y;
}

// Five players in a running match on an open arena with bricks and items
// about; three explosions a tick ago, eight bombs due now.
void SetUpBusyTick(bg::ServerCore& core, std::uint32_t& now) {
  for (int k = 0; k < bg::SlotCount; ++k) {
    const std::uint8_t join[] = {bg::CmdQuit, bg::SlotNone, 2, 'p',
                                 static_cast<std::uint8_t>('0' + k)};
    core.HandleDatagram(join, sizeof join, Peer(k), now);
  }
  Send(core, 0, bg::CmdIdle, now);  // starts the match
  bg::ServerState state = core.State();
  for (int c = 1; c < bg::ArenaColumns - 1; ++c)
    for (int r = 1; r < bg::ArenaRows - 1; ++r)
      if (c % 2 || r % 2)
        state.Cell(c, r) = (c * 7 + r * 3) % 11 == 0 ? bg::CellBrickRange : bg::CellFloor;
  state.Cell(4, 9) = bg::CellItemBomb;
  state.Cell(10, 3) = bg::CellItemSpeed;
  for (bg::PlayerSlot& p : state.Slots) p.LifeCounter = bg::LifeAlive;

  const int earlier[][2] = {{3, 1}, {11, 11}, {7, 9}};
  for (auto [c, r] : earlier) DropAt(state, 1, c, r, 4);
  for (int k = 0; k < state.Effects.Bombs.Count; ++k) state.Effects.Bombs.Records[k].Step = 50;
  core.Restore(state);
  now += 100;
  Send(core, 1, bg::CmdIdle, now);
  state = core.State();

  const int due[][2] = {{1, 5}, {5, 3}, {9, 5}, {13, 7}, {3, 9}, {7, 11}, {11, 1}, {13, 3}};
  int slot = 0;
  for (auto [c, r] : due) {
    DropAt(state, slot, c, r, 6);
    slot = (slot + 1) % bg::SlotCount;
  }
  for (int k = 0; k < state.Effects.Bombs.Count; ++k) state.Effects.Bombs.Records[k].Step = 50;
  DropAt(state, 4, 5, 5, 3);  // reached by (5,3) and (9,5): a chain
  core.Restore(state);
}

template <bool Tick>
void RunBusy(benchmark::State& state) {
  NullSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  SetUpBusyTick(core, now);
  const bg::ServerState snapshot = core.State();
  now += 100;
  // A trial run counts the bombs that go off in the measured datagram.
  Send(core, 2, bg::CmdRight, now);
  const int explosions = snapshot.Effects.Bombs.Count - core.State().Effects.Bombs.Count;
  for (auto _ : state) {
    core.Restore(snapshot);
    if (Tick) Send(core, 2, bg::CmdRight, now);
    benchmark::ClobberMemory();
  }
  state.counters["explosions"] = explosions;
}

void BM_BusyTickDatagram(benchmark::State& state) { RunBusy<true>(state); }
void BM_RestoreOnly(benchmark::State& state) { RunBusy<false>(state); }

BENCHMARK(BM_BusyTickDatagram);
BENCHMARK(BM_RestoreOnly);

}  // namespace

BENCHMARK_MAIN();
