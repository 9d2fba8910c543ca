// PresentScaled at the frame's own size, the window's start size, the sizes
// that fullscreen gives on 720-, 1080- and 2160-line screens (and a resized
// window between), with and without smoothing, beside a plain memcpy of the
// destination's size and SDL's own nearest-neighbour stretch, all in one run.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/scale.h"

namespace {

SDL_Surface* MakeSurface(int w, int h) {
  return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
}

struct Surfaces {
  SDL_Surface* Source;
  SDL_Surface* Destination;
  Surfaces(int w, int h) : Source(MakeSurface(240, 228)), Destination(MakeSurface(w, h)) {
    auto* p = static_cast<std::uint32_t*>(Source->pixels);
    std::uint32_t seed = 12345;
    for (int i = 0; i < 240 * 228; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = seed;
    }
  }
  ~Surfaces() {
    SDL_FreeSurface(Source);
    SDL_FreeSurface(Destination);
  }
};

void SetBytes(benchmark::State& state, int w, int h) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
}

void BM_PresentScaled(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool smoothing = state.range(2) != 0;
  Surfaces s(w, h);
  for (auto _ : state) {
    bg::PresentScaled(s.Source, s.Destination, smoothing);
    benchmark::DoNotOptimize(s.Destination->pixels);
    benchmark::ClobberMemory();
  }
  SetBytes(state, w, h);
}

void BM_Memcpy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  std::vector<std::uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, w, h);
}

void BM_SDLSoftStretch(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Surfaces s(w, h);
  for (auto _ : state) {
    if (SDL_SoftStretch(s.Source, nullptr, s.Destination, nullptr) != 0) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    benchmark::DoNotOptimize(s.Destination->pixels);
    benchmark::ClobberMemory();
  }
  SetBytes(state, w, h);
}

// Destination sizes, each measured by all three.
constexpr int Sizes[][2] = {{240, 228},   {480, 456},   {500, 475},   {758, 720},
                            {1137, 1080}, {1920, 1824}, {2274, 2160}, {3840, 3648}};

// Other builds share the machine: run with --benchmark_repetitions=N and
// compare the minima, the runs least disturbed.
double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SizesWithSmoothing(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "smooth"})->ComputeStatistics("min", Minimum);
  for (const auto& size : Sizes)
    for (int smooth : {0, 1}) b->Args({size[0], size[1], smooth});
}

void SizesOnly(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->ComputeStatistics("min", Minimum);
  for (const auto& size : Sizes) b->Args({size[0], size[1]});
}

BENCHMARK(BM_PresentScaled)->Apply(SizesWithSmoothing);
BENCHMARK(BM_Memcpy)->Apply(SizesOnly);
BENCHMARK(BM_SDLSoftStretch)->Apply(SizesOnly);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
