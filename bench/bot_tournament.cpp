// The bots' tournament: seeded five-minute matches between levels and the
// reference opponents, played by bot brains against the server core with a
// simulated clock and no sockets. A row is "A:B" (one against one, sides
// swapped between games), "A*N:B" (N bots of level A against one B, B's
// seat going round), or "A*N" (N bots of one level together). For every
// row it prints, for the A side: the win rate among the decided matches
// (those with a last one standing) with its 95% Wilson interval, the share
// of A's wins in which B died in A's flames, direct kills per match, deaths
// in its own flames per bomb and per match, bombs per match, the share of
// a bot's matches without a bomb; then the mean match length, the share
// ending on the clock, and B's survival: the median time to its first death
// (matches it survived count as longer than any) and the shares of matches
// in which it died within 60 and 120 s.
//
//   bot_tournament [-m matches-per-row] [-s seed] [-p row,row,...]
#include <algorithm>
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

constexpr std::uint32_t Never = 0xffffffffu;

struct Row {
  bot::Level A = bot::Level::Hard, B = bot::Level::Idle;
  int Count = 1;  // bots of level A
  bool HasB = true;
};

struct Result {
  unsigned Matches = 0, Decided = 0, AWins = 0, AWinsByFlames = 0, TimeUps = 0;
  unsigned AKills = 0, ASelfKills = 0, ADrops = 0, ABotMatches = 0, ABotMatchesNoBomb = 0;
  unsigned BSelfKills = 0, BDrops = 0;
  double LengthSum = 0;
  std::vector<std::uint32_t> BDeaths;  // first death per match, Never when it survived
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

Result Play(const Row& row, unsigned matches, std::uint32_t seed) {
  Result result;
  const int players = row.Count + (row.HasB ? 1 : 0);
  for (unsigned game = 0; result.Matches < matches; ++game) {
    SimOptions options;
    options.Players = players;
    options.StepMs = 100 / players;  // one datagram each per 100 ms
    options.Seed = TournamentGameSeed(seed, game);
    options.CheckInvariants = false;  // the soak test checks them
    // B's seat goes round the start corners from game to game.
    const int bSeat = row.HasB ? static_cast<int>(game % players) : -1;
    for (int p = 0; p < players; ++p) options.Levels[p] = p == bSeat ? row.B : row.A;
    SimGame sim(options);
    if (!sim.JoinAll()) {
      std::fprintf(stderr, "bot_tournament: the bots could not join\n");
      std::exit(1);
    }
    unsigned want = std::min(TournamentMatchesPerGame, matches - result.Matches);
    sim.PlayMatches(want + 1, 400000000);
    const int bSlot = bSeat >= 0 ? sim.SlotOf(bSeat) : -1;
    for (const MatchLog& m : sim.Matches()) {
      if (result.Matches >= matches) break;
      ++result.Matches;
      result.LengthSum += m.Length / 1000.0;
      result.TimeUps += m.TimeUp;
      if (m.Winner >= 0) {
        ++result.Decided;
        if (m.Winner != bSlot) {
          ++result.AWins;
          result.AWinsByFlames += bSlot >= 0 && m.Suicides[bSlot] == 0;
        }
      }
      for (int p = 0; p < players; ++p) {
        int slot = sim.SlotOf(p);
        if (slot == bSlot) {
          result.BSelfKills += m.Suicides[slot];
          result.BDrops += m.Drops[slot];
          result.BDeaths.push_back(m.FirstDeath[slot] ? m.FirstDeath[slot] : Never);
          continue;
        }
        result.AKills += m.Kills[slot];
        result.ASelfKills += m.Suicides[slot];
        result.ADrops += m.Drops[slot];
        ++result.ABotMatches;
        result.ABotMatchesNoBomb += m.Drops[slot] == 0;
      }
    }
    if (sim.Matches().empty()) break;  // the game stalled: say what we have
  }
  return result;
}

bool ParseRow(const std::string& text, Row& row) {
  std::size_t colon = text.find(':');
  std::string a = text.substr(0, colon);
  std::size_t star = a.find('*');
  row.Count = 1;
  if (star != std::string::npos) {
    row.Count = std::atoi(a.c_str() + star + 1);
    a = a.substr(0, star);
  }
  row.HasB = colon != std::string::npos;
  if (row.Count < 1 || row.Count > SlotCount - (row.HasB ? 1 : 0)) return false;
  if (!row.HasB && row.Count < 2) return false;
  if (!bot::ParseLevel(a.c_str(), row.A, true)) return false;
  return !row.HasB || bot::ParseLevel(text.substr(colon + 1).c_str(), row.B, true);
}

void Usage() {
  std::fprintf(stderr,
               "usage: bot_tournament [-m matches-per-row] [-s seed] [-p row,...]\n"
               "  a row: A:B, A*N:B (N of A against one B) or A*N (N of A together)\n"
               "  levels: easy, normal, hard; references: idle, wanderer, dodger, duelist\n");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned matches = 400;
  std::uint32_t seed = 1;
  std::string rows =
      "easy:idle,normal:idle,hard:idle,easy*4:idle,normal*4:idle,hard*4:idle,"
      "easy:wanderer,normal:wanderer,hard:wanderer,easy:dodger,normal:dodger,hard:dodger,"
      "easy:duelist,normal:duelist,hard:duelist,easy:normal,normal:hard,easy:hard,hard*4";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "-m") matches = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (arg == "-s") seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    else if (arg == "-p") rows = value;
    else {
      Usage();
      return 2;
    }
  }

  std::printf("%-18s %5s %5s %6s %-13s %6s %6s %8s %6s %5s %6s %6s %5s %6s %6s %6s\n",
              "row (A vs B)", "match", "decid", "A rate", "95% interval", "byfire", "kill/m",
              "self/bmb", "self/m", "bmb/m", "nobomb", "len s", "clock", "B med", "B<60s",
              "B<120s");
  std::size_t at = 0;
  while (at < rows.size()) {
    std::size_t comma = rows.find(',', at);
    std::string text = rows.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? rows.size() : comma + 1;
    Row row;
    if (!ParseRow(text, row)) {
      std::fprintf(stderr, "bot_tournament: bad row '%s'\n", text.c_str());
      return 2;
    }
    Result r = Play(row, matches, seed);
    double low, high;
    Wilson(r.AWins, r.Decided, low, high);
    auto share = [](unsigned part, unsigned whole) { return whole ? 100.0 * part / whole : 0.0; };
    char median[16] = "-", within60[16] = "-", within120[16] = "-";
    if (row.HasB && !r.BDeaths.empty()) {
      std::vector<std::uint32_t> d = r.BDeaths;
      std::sort(d.begin(), d.end());
      std::uint32_t mid = d[d.size() / 2];
      if (mid == Never) std::snprintf(median, sizeof median, ">300");
      else std::snprintf(median, sizeof median, "%.0f", mid / 1000.0);
      auto within = [&](std::uint32_t ms) {
        return static_cast<unsigned>(
            std::count_if(d.begin(), d.end(), [&](std::uint32_t t) { return t <= ms; }));
      };
      std::snprintf(within60, sizeof within60, "%.1f%%", share(within(60000), d.size()));
      std::snprintf(within120, sizeof within120, "%.1f%%", share(within(120000), d.size()));
    }
    std::printf(
        "%-18s %5u %5u %5.1f%% %5.1f-%5.1f%% %5.1f%% %6.3f %7.2f%% %6.3f %5.1f %5.1f%% %6.0f "
        "%5.1f%% %6s %6s %6s\n",
        text.c_str(), r.Matches, r.Decided, share(r.AWins, r.Decided), 100 * low, 100 * high,
        share(r.AWinsByFlames, r.AWins), r.Matches ? 1.0 * r.AKills / r.Matches : 0.0,
        share(r.ASelfKills, r.ADrops), r.Matches ? 1.0 * r.ASelfKills / r.Matches : 0.0,
        r.Matches ? 1.0 * r.ADrops / r.Matches : 0.0, share(r.ABotMatchesNoBomb, r.ABotMatches),
        r.Matches ? r.LengthSum / r.Matches : 0.0, share(r.TimeUps, r.Matches), median, within60,
        within120);
    std::fflush(stdout);
  }
  return 0;
}
