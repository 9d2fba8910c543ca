// The server core handling one InputDatagram (CmdIdle) for one of five
// connected, living players: the sender check, the idle step, the 45-byte
// StatusReply and the player pass. Datagrams come round-robin from the five
// players, as they do in play, so nobody falls silent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "bench/null_sink.h"
#include "protocol/info.h"
#include "protocol/watchers.h"
#include "server/core.h"
#include "server/match_recorder.h"
#include "server/watch_tap.h"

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

// The spectators' socket, as the server has one of its own for them.
class NullOut final : public bg::DatagramOut {
 public:
  void SendTo(const bg::Endpoint&, const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
};

// The host's options -d and -v at work, through the server's own WatchTap:
// every datagram sent to all and every StatusReply also go to a recorder
// (whose bytes are dropped: the disk is the writer thread's) and to four
// spectators, whose sends cost nothing.
class WatchedSink final : public bg::ServerSink, public bg::RecordingStore {
 public:
  WatchedSink() {
    Tap.Recorder.emplace(*this, 300000, "bench");
    Tap.Spectators.emplace(SpectatorOut, 8);
  }
  void SendTo(const bg::Endpoint&, const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
  void Console(const std::string&) override {}
  void SentToAll(const std::uint8_t* data, std::size_t len) override { Tap.SentToAll(data, len); }
  void SentStatus(const std::uint8_t* reply) override { Tap.SentStatus(reply); }
  std::int64_t Date() override { return 0; }
  void Begin(const std::vector<std::uint8_t>&) override {}
  void Append(const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
  void Finish(const std::vector<std::uint8_t>&) override {}

  NullOut SpectatorOut;
  bg::WatchTap<true, true> Tap;
};

bg::ServerSettings EndlessSettings() {
  bg::ServerSettings settings;
  settings.MatchTime = 0xFFFFFFFF;  // no match end in the middle of the measurement
  return settings;
}

// Five idle players on a core of their own, their datagrams round-robin.
// With a WatchedSink the match is recorded and watched by four spectators,
// who each send an input every 100 ms as their clients do: four spectators'
// datagrams for every five of the players', their cost counted in the
// players' datagrams.
template <class Sink>
class IdleMatch {
 public:
  static constexpr bool Watched = std::is_same_v<Sink, WatchedSink>;
  static constexpr int Spectators = 4;

  explicit IdleMatch(const bg::ServerSettings& settings) : core_(settings, sink_, random_) {
    SetUpMatch(core_, now_);
    for (int k = 0; k < bg::SlotCount; ++k) {
      players_[k] = Peer(k);
      idle_[k][0] = bg::CmdIdle;
      idle_[k][1] = static_cast<std::uint8_t>(k);
    }
    if constexpr (Watched) {
      sink_.Tap.Now = now_;
      sink_.Tap.EndTurn(core_.State());
      for (int v = 0; v < Spectators; ++v) {
        spectators_[v] = Peer(10 + v);
        const std::uint8_t join[] = {bg::CmdQuit, bg::SlotNone, 1, 'v'};
        sink_.Tap.Spectators->HandleDatagram(join, sizeof join, spectators_[v], now_);
      }
    }
  }

  // The next player's idle datagram, step ms after the last one, as the
  // server's receive loop hands it on; then, in turn, a spectator's input.
  void Next(std::uint32_t step) {
    now_ += step;
    if constexpr (Watched) sink_.Tap.Now = now_;
    benchmark::DoNotOptimize(core_.HandleDatagram(idle_[k_], 2, players_[k_], now_));
    if constexpr (Watched) {
      sink_.Tap.EndTurn(core_.State());
      if (k_ < Spectators) sink_.Tap.Spectators->HandleDatagram(input_, 2, spectators_[k_], now_);
    }
    k_ = k_ == bg::SlotCount - 1 ? 0 : k_ + 1;
  }

  // What a finished run must still hold: every player, spectator and the
  // recording; the reason it does not, or nullptr.
  const char* Broken() const {
    for (int i = 0; i < bg::SlotCount; ++i)
      if (!core_.State().Connected(i)) return "a player was dropped during the run";
    if constexpr (Watched) {
      if (sink_.Tap.Spectators->Count() != Spectators)
        return "a spectator was dropped during the run";
      if (!sink_.Tap.Recorder->Open()) return "nothing was recorded";
    }
    return nullptr;
  }

  bg::ServerCore& Core() { return core_; }
  std::uint32_t& Now() { return now_; }

 private:
  // The sources and datagrams, as the receive loop has them.
  bg::Endpoint players_[bg::SlotCount];
  std::uint8_t idle_[bg::SlotCount][2] = {};
  bg::Endpoint spectators_[Spectators];
  const std::uint8_t input_[2] = {bg::CmdIdle, 0};

  Sink sink_;
  bg::StdRandom random_;
  bg::ServerCore core_;
  std::uint32_t now_ = 1000;
  int k_ = 0;
};

// step_ms: clock advance per datagram. 0 never ticks; 20 is five players
// sending every 100 ms, so every fifth datagram runs an (idle) effect tick.
// With -repair that tick also sends the repair datagram to all five.
// With -info the same datagrams must cost the same: the option adds one
// look at byte 0 to the path of play.
template <class Sink>
void RunIdle(benchmark::State& state, const bg::ServerSettings& settings) {
  IdleMatch<Sink> match(settings);
  const auto step = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) match.Next(step);
  if (const char* broken = match.Broken()) state.SkipWithError(broken);
}

void BM_IdleDatagram(benchmark::State& state) { RunIdle<NullSink>(state, EndlessSettings()); }
void BM_IdleDatagramWatched(benchmark::State& state) {
  RunIdle<WatchedSink>(state, EndlessSettings());
}
void BM_IdleDatagramRepair(benchmark::State& state) {
  bg::ServerSettings settings = EndlessSettings();
  settings.Repair = true;
  RunIdle<NullSink>(state, settings);
}
void BM_IdleDatagramInfo(benchmark::State& state) {
  bg::ServerSettings settings = EndlessSettings();
  settings.Info = true;
  settings.InfoTheme = "frost";
  RunIdle<NullSink>(state, settings);
}
BENCHMARK(BM_IdleDatagram)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleDatagramWatched)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleDatagramRepair)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleDatagramInfo)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);
// With -guard each datagram is first counted against its sender's rate. At
// 20 ms apart (every player at its client's pace) all of them count; at 0 ms
// most are over the rate and dropped before they reach the game.
void BM_IdleDatagramGuard(benchmark::State& state) {
  bg::ServerSettings settings = EndlessSettings();
  settings.Guard = true;
  RunIdle<NullSink>(state, settings);
}
BENCHMARK(BM_IdleDatagramGuard)->Arg(0)->Arg(20)->Unit(benchmark::kNanosecond);

// On a machine too busy for steady timings, instructions tell the cost:
// server_bench --count runs Count on a plain match and on a recorded and
// watched one, and bench/server_count.sh runs it under callgrind and prints
// the instructions per datagram of each.
constexpr int CountedDatagrams = 100000;

template <class Sink>
[[gnu::noinline]] void Count(IdleMatch<Sink>& match) {
  for (int n = 0; n < CountedDatagrams; ++n) match.Next(20);
  if (const char* broken = match.Broken()) std::printf("server_bench: %s\n", broken);
}

// One info query in a match of five: from one asker (after its burst, mostly
// refused by its limit) or from ever new addresses (answered at the overall
// rate). Either way it is a look-up and at most one send.
void BM_InfoQuery(benchmark::State& state) {
  bg::ServerSettings settings = EndlessSettings();
  settings.Info = true;
  settings.InfoTheme = "frost";
  IdleMatch<NullSink> match(settings);
  bg::ServerCore& core = match.Core();
  std::uint32_t& now = match.Now();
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
    IdleMatch<NullSink> plain(EndlessSettings());
    Count(plain);
    IdleMatch<WatchedSink> watched(EndlessSettings());
    Count(watched);
    std::printf("counted: %d player datagrams, then as many with %d spectators' %d\n",
                CountedDatagrams, IdleMatch<WatchedSink>::Spectators,
                CountedDatagrams / bg::SlotCount * IdleMatch<WatchedSink>::Spectators);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
