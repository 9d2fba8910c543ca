// The bots' tournament: one-against-one matches between skill levels,
// played by bot brains against the server core with a simulated clock and
// no sockets. For every pair of levels it prints the win rate among the
// decided matches (those with a last one standing) with its 95% Wilson
// interval, each side's deaths in its own flames per bomb dropped, and the
// players each side caught in its flames.
//
//   bot_tournament [-m matches-per-pair] [-s seed] [-p easy:normal,normal:hard,...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr unsigned MatchesPerGame = 25;  // then a fresh game with the next seed and sides swapped

struct Side {
  unsigned Wins = 0, SelfKills = 0, Drops = 0, Kills = 0;
};

struct PairResult {
  bot::Level A, B;
  unsigned Matches = 0, TimeUps = 0;
  ::Side Side[2];
};

// The 95% Wilson score interval of w successes in n trials.
void Wilson(unsigned w, unsigned n, double& low, double& high) {
  if (n == 0) {
    low = 0;
    high = 1;
    return;
  }
  const double z = 1.959964, p = static_cast<double>(w) / n, z2n = z * z / n;
  double centre = (p + z2n / 2) / (1 + z2n);
  double half = z * std::sqrt(p * (1 - p) / n + z2n / (4.0 * n)) / (1 + z2n);
  low = centre - half;
  high = centre + half;
}

PairResult PlayPair(bot::Level a, bot::Level b, unsigned matches, std::uint32_t seed) {
  PairResult result;
  result.A = a;
  result.B = b;
  for (unsigned game = 0; result.Matches < matches; ++game) {
    SimOptions options;
    options.Players = 2;
    options.StepMs = 50;  // two players: one datagram each per 100 ms
    options.Seed = seed + game * 7919;
    options.CheckInvariants = false;  // the soak test checks them
    bool swapped = game % 2 == 1;     // both levels take both start corners
    options.Levels[0] = swapped ? b : a;
    options.Levels[1] = swapped ? a : b;
    SimGame sim(options);
    if (!sim.JoinAll()) {
      std::fprintf(stderr, "bot_tournament: the bots could not join\n");
      std::exit(1);
    }
    unsigned want = std::min(MatchesPerGame, matches - result.Matches);
    sim.PlayMatches(want + 1, 40000000);
    const SimTotals& t = sim.Totals();
    unsigned played = t.Matches > 0 ? t.Matches - 1 : 0;
    result.Matches += played;
    result.TimeUps += t.TimeUps;
    for (int p = 0; p < 2; ++p) {
      int slot = sim.SlotOf(p);
      Side& s = result.Side[(p == 1) != swapped ? 1 : 0];
      s.Wins += t.Wins[slot];
      s.SelfKills += t.Suicides[slot];
      s.Drops += t.Drops[slot];
      s.Kills += t.Kills[slot];
    }
    if (played == 0) break;  // the game stalled: say what we have
  }
  return result;
}

void Usage() {
  std::fprintf(stderr,
               "usage: bot_tournament [-m matches-per-pair] [-s seed] [-p a:b,...]\n"
               "  levels: easy, normal, hard; default pairs: easy:normal,normal:hard,easy:hard\n");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned matches = 500;
  std::uint32_t seed = 1;
  std::string pairs = "easy:normal,normal:hard,easy:hard";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "-m") matches = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (arg == "-s") seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    else if (arg == "-p") pairs = value;
    else {
      Usage();
      return 2;
    }
  }

  std::printf("%-16s %7s %7s %6s  %-7s %-15s  %-21s %-21s %s\n", "pair (A vs B)", "matches",
              "decided", "A wins", "A rate", "95% interval", "A own deaths/bombs",
              "B own deaths/bombs", "kills A, B");
  std::size_t at = 0;
  while (at < pairs.size()) {
    std::size_t comma = pairs.find(',', at);
    std::string pair =
        pairs.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? pairs.size() : comma + 1;
    std::size_t colon = pair.find(':');
    bot::Level a, b;
    if (colon == std::string::npos || !bot::ParseLevel(pair.substr(0, colon).c_str(), a) ||
        !bot::ParseLevel(pair.substr(colon + 1).c_str(), b)) {
      std::fprintf(stderr, "bot_tournament: bad pair '%s'\n", pair.c_str());
      return 2;
    }
    PairResult r = PlayPair(a, b, matches, seed);
    unsigned decided = r.Side[0].Wins + r.Side[1].Wins;
    double low, high;
    Wilson(r.Side[0].Wins, decided, low, high);
    char name[32], ownA[32], ownB[32];
    std::snprintf(name, sizeof name, "%s vs %s", bot::LevelName(a), bot::LevelName(b));
    auto own = [](char* out, const Side& s) {
      std::snprintf(out, 32, "%u/%u = %.1f%%", s.SelfKills, s.Drops,
                    s.Drops ? 100.0 * s.SelfKills / s.Drops : 0.0);
    };
    own(ownA, r.Side[0]);
    own(ownB, r.Side[1]);
    std::printf("%-16s %7u %7u %6u  %5.1f%%  %5.1f%% - %5.1f%%  %-21s %-21s %u, %u\n", name,
                r.Matches, decided, r.Side[0].Wins,
                decided ? 100.0 * r.Side[0].Wins / decided : 0.0, 100 * low, 100 * high, ownA, ownB,
                r.Side[0].Kills, r.Side[1].Kills);
    std::fflush(stdout);
  }
  return 0;
}
