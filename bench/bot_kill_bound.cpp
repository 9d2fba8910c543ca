// How near hard comes to the physical limit against a player who stands
// still. For each seeded match of one hard bot against the idle reference
// (the tournament's hard:idle games), this takes the arena as the match
// began and works out a lower bound of the time any bot, knowing every
// cell, needs to kill a player who never moves: the cheapest way from the
// hunter's start to a cell from which a bomb of the starting range reaches
// the player, every open cell walked at the starting speed and every brick
// on the way costing a whole bomb (its fuse and the crumbling after it: a
// bomb breaks one brick on each arm and the next one on the way lies behind
// it), then one more fuse. Items picked up on the way could beat the
// starting range and speed, so it is a bound for those. It then
// prints hard's time to the kill as a ratio to the bound, match by match,
// and the median.
//
//   bot_kill_bound [-m matches] [-s seed]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <vector>

#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr int FuseMs = 4900;    // a bomb's 49 effect ticks
constexpr int CrumbleMs = 500;  // then its bricks crumble to floor
constexpr int StartRange = 2;

struct Arena {
  bool Brick[ArenaColumns][ArenaRows] = {};
  CellPos Hunter{}, Prey{};
};

// The bound in milliseconds, -1 when no way exists.
int Bound(const Arena& a, int speed, int stepMs) {
  const int cellMs = (CellPixels + speed - 1) / speed * stepMs;
  int best[ArenaColumns][ArenaRows];
  for (auto& column : best) std::fill(std::begin(column), std::end(column), -1);
  using Item = std::pair<int, int>;  // time, cell
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  best[a.Hunter.Column][a.Hunter.Row] = 0;
  queue.push({0, a.Hunter.Column * ArenaRows + a.Hunter.Row});
  int bound = -1;
  while (!queue.empty()) {
    auto [t, index] = queue.top();
    queue.pop();
    int c = index / ArenaRows, r = index % ArenaRows;
    if (t != best[c][r]) continue;
    if (bound >= 0 && t + FuseMs >= bound) break;
    // A bomb here: does an arm reach the player over open cells?
    static constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {-1, 0, 1, 0};
    bool reaches = a.Prey == CellPos{c, r};
    for (int d = 0; d < 4 && !reaches; ++d)
      for (int i = 1; i <= StartRange; ++i) {
        int x = c + Dx[d] * i, y = r + Dy[d] * i;
        if (IsSolidCell(x, y) || a.Brick[x][y]) break;
        if (CellPos{x, y} == a.Prey) reaches = true;
      }
    if (reaches && (bound < 0 || t + FuseMs < bound)) bound = t + FuseMs;
    for (int d = 0; d < 4; ++d) {
      int x = c + Dx[d], y = r + Dy[d];
      if (IsSolidCell(x, y)) continue;
      // A brick costs a bomb, not the walk into it: the bomb may go down a
      // cell short of it, its arm reaching over the open cell between.
      int next = t + (a.Brick[x][y] ? FuseMs + CrumbleMs : cellMs);
      if (best[x][y] >= 0 && best[x][y] <= next) continue;
      best[x][y] = next;
      queue.push({next, x * ArenaRows + y});
    }
  }
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned matches = 400;
  std::uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-m") == 0) matches = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "-s") == 0)
      seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: bot_kill_bound [-m matches] [-s seed]\n");
      return 2;
    }
  }
  std::vector<double> ratios, bounds, kills;
  unsigned played = 0, survived = 0;
  const bool finished = PlayAgainstStill(bot::Level::Hard, seed, matches, [&](const StillMatch& m) {
    ++played;
    // The arena as the match began, and where the two stood.
    Arena a;
    for (int c = 0; c < ArenaColumns; ++c)
      for (int r = 0; r < ArenaRows; ++r) a.Brick[c][r] = IsIntactBrick(m.Start.Cell(c, r));
    const PlayerSlot& h = m.Start.Slots[m.Hunter];
    const PlayerSlot& p = m.Start.Slots[m.Still];
    a.Hunter = CellOfPosition(h.X, h.Y);
    a.Prey = CellOfPosition(p.X, p.Y);
    const int bound = Bound(a, std::max<int>(h.Speed, 3), 100);
    const std::uint32_t death = m.Log.FirstDeath[m.Still];
    if (bound <= 0) return;
    bounds.push_back(bound / 1000.0);
    if (death == 0) {
      ++survived;
      ratios.push_back(1e9);  // longer than any
      return;
    }
    kills.push_back(death / 1000.0);
    ratios.push_back(static_cast<double>(death) / bound);
  });
  if (!finished) return 1;
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("matches %u, the still player survived %u\n", played, survived);
  std::printf("bound: median %.1f s (%.1f to %.1f)\n", median(bounds),
              bounds.empty() ? 0 : *std::min_element(bounds.begin(), bounds.end()),
              bounds.empty() ? 0 : *std::max_element(bounds.begin(), bounds.end()));
  std::printf("hard's kill: median %.1f s\n", median(kills));
  std::printf("ratio of hard's kill to the bound: median %.2f\n", median(ratios));
  return 0;
}
