// The cost of one decision of a hard bot (ChooseCommand), in positions
// taken from a five-player game of hard bots on the server core: bombs,
// flames and players about, the way a decision meets them in play. Each
// iteration decides afresh from a copy of the position. Besides the mean,
// the counters give the 99th percentile of single decisions (p99_us),
// each timed on its own with the steady clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

struct Position {
  bot::BotBrain Brain;
  std::uint32_t Now;
};

const std::vector<Position>& Positions() {
  static const std::vector<Position> positions = [] {
    SimOptions options;
    options.Players = SlotCount;
    options.Seed = 5;
    options.CheckInvariants = false;
    for (auto& level : options.Levels) level = bot::Level::Hard;
    SimGame game(options);
    std::vector<Position> out;
    if (!game.JoinAll()) return out;
    for (int step = 0; step < 200000 && out.size() < 256; ++step) {
      game.Step();
      const bot::BotBrain& brain = game.Brain(0);
      int bombs = 0;
      for (int i = 0; i < bot::BotBrain::MaxBombs; ++i) bombs += brain.Bombs()[i].Live;
      // Busy positions with our figure alive, a few datagrams apart.
      if (step % 37 == 0 && bombs >= 2 && brain.FigureOf(game.SlotOf(0)).Alive())
        out.push_back({brain, game.Now()});
    }
    return out;
  }();
  return positions;
}

void BM_HardDecision(benchmark::State& state) {
  const auto& positions = Positions();
  if (positions.empty()) {
    state.SkipWithError("no positions");
    return;
  }
  std::size_t i = 0;
  Position work = positions[0];
  std::vector<double> micros;
  for (auto _ : state) {
    state.PauseTiming();
    work = positions[i++ % positions.size()];
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.Brain.ChooseCommand(work.Now + 50));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["positions"] = static_cast<double>(positions.size());
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(BM_HardDecision)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
