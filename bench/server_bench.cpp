// The server core handling one InputDatagram (CmdIdle) for one of five
// connected, living players: the sender check, the idle step, the 45-byte
// StatusReply and the player pass. Datagrams come round-robin from the five
// players, as they do in play, so nobody falls silent.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/null_sink.h"
#include "protocol/info.h"
#include "protocol/watchers.h"
#include "server/core.h"
#include "server/match_recorder.h"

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

// The host's options -d and -v at work: every datagram sent to all and
// every StatusReply also go to a recorder (whose bytes are dropped: the disk
// is the writer thread's) and to four spectators, whose sends cost nothing.
class WatchedSink final : public bg::ServerSink, public bg::RecordingStore, public bg::DatagramOut {
 public:
  WatchedSink() : Recorder(*this, 300000, "bench"), Spectators(*this, 8, true) {}
  void SendTo(const bg::Endpoint&, const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
  void Console(const std::string&) override {}
  void SentToAll(const std::uint8_t* data, std::size_t len) override {
    Recorder.Shared(data, len);
    Spectators.Shared(data, len);
  }
  void SentStatus(const std::uint8_t* reply) override {
    Recorder.Status(reply, Now);
    Spectators.Status(reply, Now);
  }
  std::uint32_t Now = 0;
  std::int64_t Date() override { return 0; }
  void Begin(const std::vector<std::uint8_t>&) override {}
  void Append(const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
  void Finish(const std::vector<std::uint8_t>&) override {}

  bg::MatchRecorder Recorder;
  bg::Watchers Spectators;
};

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

// The same with recording and four spectators, who each send an input every
// 100 ms as their clients do: four spectators' datagrams for every five of
// the players', their cost counted in the players' datagrams.
void BM_IdleDatagramWatched(benchmark::State& state) {
  WatchedSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  const char* names[bg::SlotCount] = {"p0", "p1", "p2", "p3", "p4"};
  SetUpMatch(core, now);
  sink.Recorder.EndTurn(now, names);
  for (int v = 0; v < 4; ++v) {
    const std::uint8_t join[] = {bg::CmdQuit, bg::SlotNone, 1, 'v'};
    sink.Spectators.HandleDatagram(join, sizeof join, Peer(10 + v), now);
  }
  const auto step = static_cast<std::uint32_t>(state.range(0));
  int k = 0;
  for (auto _ : state) {
    const std::uint8_t idle[] = {bg::CmdIdle, static_cast<std::uint8_t>(k)};
    now += step;
    sink.Now = now;
    benchmark::DoNotOptimize(core.HandleDatagram(idle, sizeof idle, Peer(k), now));
    sink.Recorder.EndTurn(now, names);
    if (k < 4) {
      const std::uint8_t input[] = {bg::CmdIdle, 0};
      sink.Spectators.HandleDatagram(input, sizeof input, Peer(10 + k), now);
    }
    k = k == bg::SlotCount - 1 ? 0 : k + 1;
  }
  if (sink.Spectators.Count() != 4) state.SkipWithError("a spectator was dropped during the run");
  if (!sink.Recorder.Open()) state.SkipWithError("nothing was recorded");
}
BENCHMARK(BM_IdleDatagramWatched)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);

// On a machine too busy for steady timings, instructions tell the cost:
//   valgrind --tool=callgrind server_bench --count
// then callgrind_annotate --inclusive=yes: CountPlain and CountWatched each
// handle CountedDatagrams player datagrams (20 ms apart), the second with
// recording and four spectators as above.
constexpr int CountedDatagrams = 100000;

[[gnu::noinline]] void CountPlain() {
  NullSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  SetUpMatch(core, now);
  for (int n = 0; n < CountedDatagrams; ++n) {
    const int k = n % bg::SlotCount;
    const std::uint8_t idle[] = {bg::CmdIdle, static_cast<std::uint8_t>(k)};
    now += 20;
    benchmark::DoNotOptimize(core.HandleDatagram(idle, sizeof idle, Peer(k), now));
  }
}

[[gnu::noinline]] void CountWatched() {
  WatchedSink sink;
  bg::StdRandom random;
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;
  bg::ServerCore core(settings, sink, random);
  std::uint32_t now = 1000;
  const char* names[bg::SlotCount] = {"p0", "p1", "p2", "p3", "p4"};
  SetUpMatch(core, now);
  sink.Recorder.EndTurn(now, names);
  for (int v = 0; v < 4; ++v) {
    const std::uint8_t join[] = {bg::CmdQuit, bg::SlotNone, 1, 'v'};
    sink.Spectators.HandleDatagram(join, sizeof join, Peer(10 + v), now);
  }
  for (int n = 0; n < CountedDatagrams; ++n) {
    const int k = n % bg::SlotCount;
    const std::uint8_t idle[] = {bg::CmdIdle, static_cast<std::uint8_t>(k)};
    now += 20;
    sink.Now = now;
    benchmark::DoNotOptimize(core.HandleDatagram(idle, sizeof idle, Peer(k), now));
    sink.Recorder.EndTurn(now, names);
    if (k < 4) {
      const std::uint8_t input[] = {bg::CmdIdle, 0};
      sink.Spectators.HandleDatagram(input, sizeof input, Peer(10 + k), now);
    }
  }
}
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

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--count") {
    CountPlain();
    CountWatched();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
