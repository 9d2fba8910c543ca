// The server core handling one InputDatagram (CmdIdle) for one of five
// connected, living players: the sender check, the idle step, the 45-byte
// StatusReply and the player pass. Datagrams come round-robin from the five
// players, as they do in play, so nobody falls silent.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/null_sink.h"
#include "protocol/info.h"
#include "server/core.h"

namespace {

bg::Endpoint Peer(int k) {
  const std::uint8_t b[4] = {10, 0, 0, static_cast<std::uint8_t>(k + 1)};
  bg::Endpoint e;
  std::memcpy(&e.Address, b, 4);
  e.Port = static_cast<std::uint16_t>(40000 + k);
  return e;
}

// Five players joined, then each sends one idle command: the first one
// starts the match, which puts everybody alive on the start cells.
void SetUpMatch(bg::ServerCore& core, std::uint32_t& now) {
  for (int k = 0; k < bg::SlotCount; ++k) {
    const std::uint8_t join[] = {bg::CmdQuit, bg::SlotNone, 2, 'p',
                                 static_cast<std::uint8_t>('0' + k)};
    core.HandleDatagram(join, sizeof join, Peer(k), now);
  }
  for (int round = 0; round < 20; ++round)
    for (int k = 0; k < bg::SlotCount; ++k) {
      const std::uint8_t idle[] = {bg::CmdIdle, static_cast<std::uint8_t>(k)};
      now += 20;
      core.HandleDatagram(idle, sizeof idle, Peer(k), now);
    }
}

// step_ms: clock advance per datagram. 0 never ticks; 20 is five players
// sending every 100 ms, so every fifth datagram runs an (idle) effect tick.
// With -repair that tick also sends the repair datagram to all five.
// With -info the same datagrams must cost the same: the option adds one
// look at byte 0 to the path of play.
void RunIdle(benchmark::State& state, bool repair, bool info = false) {
  NullSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;  // no match end in the middle of the measurement
  settings.Repair = repair;
  settings.Info = info;
  settings.InfoTheme = "frost";
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  SetUpMatch(core, now);
  const auto step = static_cast<std::uint32_t>(state.range(0));
  int k = 0;
  for (auto _ : state) {
    const std::uint8_t idle[] = {bg::CmdIdle, static_cast<std::uint8_t>(k)};
    now += step;
    benchmark::DoNotOptimize(core.HandleDatagram(idle, sizeof idle, Peer(k), now));
    k = k == bg::SlotCount - 1 ? 0 : k + 1;
  }
  for (int i = 0; i < bg::SlotCount; ++i)
    if (!core.State().Connected(i)) state.SkipWithError("a player was dropped during the run");
}
void BM_IdleDatagram(benchmark::State& state) { RunIdle(state, false); }
void BM_IdleDatagramRepair(benchmark::State& state) { RunIdle(state, true); }
void BM_IdleDatagramInfo(benchmark::State& state) { RunIdle(state, false, true); }
BENCHMARK(BM_IdleDatagram)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleDatagramRepair)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleDatagramInfo)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);

// One info query in a match of five: from one asker (after its burst, mostly
// refused by its limit) or from ever new addresses (answered at the overall
// rate). Either way it is a look-up and at most one send.
void BM_InfoQuery(benchmark::State& state) {
  NullSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;
  settings.Info = true;
  settings.InfoTheme = "frost";
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  SetUpMatch(core, now);
  std::uint8_t query[bg::InfoQuerySize];
  bg::BuildInfoQuery(query, {0, 1});
  const bool manySources = state.range(0) != 0;
  std::uint32_t n = 0;
  for (auto _ : state) {
    bg::Endpoint from = Peer(7);
    if (manySources) from.Address += n << 8;
    if ((++n & 31) == 0) ++now;
    benchmark::DoNotOptimize(core.HandleDatagram(query, sizeof query, from, now));
  }
}
BENCHMARK(BM_InfoQuery)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
