// Over real UDP with the real programs: a player who stands still among
// bots. Starts blastgridserver on loopback with matches of the given length
// and blastgridbot with four bots of a level, joins as a client that sends
// an idle input every 100 ms, and prints, for each match it takes part in,
// the seconds from the match's start to its figure's death (or "survived"),
// then the share of matches it died in and the median time to its death,
// and how far apart the server's effect ticks came (from the bombs' fuses).
//
//   bot_udp_check [-m matches] [-t seconds] [-l level]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bot/view.h"
#include "protocol/protocol.h"
#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {
std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}
}  // namespace

int main(int argc, char** argv) {
  int matches = 10, seconds = 120;
  std::string level = "hard";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "-m") matches = std::atoi(argv[i + 1]);
    else if (arg == "-t") seconds = std::atoi(argv[i + 1]);
    else if (arg == "-l") level = argv[i + 1];
  }
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal", "-t", std::to_string(seconds)});
  if (port == 0) {
    std::fprintf(stderr, "bot_udp_check: the server did not start\n");
    return 1;
  }
  // The bots first, so the player's first match is one with them.
  ChildProcess bots;
  bots.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(port), "-b", "4", "-l", level});
  if (!bots.WaitForOutput("bot4 plays in slot", 5000)) {
    std::fprintf(stderr, "bot_udp_check: the bots did not join\n%s", bots.Output().c_str());
    return 1;
  }
  UdpPeer person;
  std::uint8_t out[MaxDatagram];
  int slot = -1;
  for (int i = 0; i < 50 && slot < 0; ++i) {
    person.Send(Loopback(port), out, BuildJoinRequest(out, "still"));
    while (auto d = person.Receive(100)) {
      std::uint8_t s = 0;
      if (ParseJoinReply(d->data(), d->size(), s) && s < SlotCount) slot = s;
    }
  }
  if (slot < 0) {
    std::fprintf(stderr, "bot_udp_check: no slot\n");
    return 1;
  }

  using SteadyClock = std::chrono::steady_clock;
  std::vector<double> deaths;  // seconds; a large value for a match survived
  SteadyClock::time_point start;
  bool inMatch = false, alive = false;
  // The server ticks on the first datagram 100 ms or more after its last
  // tick, so over the network its ticks come a little apart from 100 ms:
  // each bomb is timed from its first drawing to its flames, FuseTicks on.
  SteadyClock::time_point drawn[ArenaColumns][ArenaRows];
  bool ticking[ArenaColumns][ArenaRows] = {};
  std::vector<double> fuses;
  int seen = 0;
  auto next = SteadyClock::now();
  while (seen < matches) {
    next += std::chrono::milliseconds(100);
    person.Send(Loopback(port), out,
                BuildInputDatagram(out, CmdIdle, static_cast<std::uint8_t>(slot)));
    while (auto d = person.Receive(0)) {
      ReadRecords(d->data(), d->size(), [&](const std::uint8_t* r, std::size_t n) {
        if (r[0] == RecSound && n == 2 && r[1] == SoundMatchStart) {
          if (inMatch && alive) {
            std::printf("match %d: survived\n", seen);
            deaths.push_back(1e9);
          }
          if (inMatch) ++seen;
          inMatch = true;
          alive = true;
          start = SteadyClock::now();
        }
        if (r[0] == RecTile && n == 4 && r[1] < ArenaColumns && r[2] < ArenaRows) {
          bool& live = ticking[r[1]][r[2]];
          const bool bomb = r[3] >= TileBombFirst && r[3] <= TileBombLast;
          if (bomb && !live) drawn[r[1]][r[2]] = SteadyClock::now();
          if (live && r[3] >= TileFlameFirst && r[3] <= TileFlameLast)
            fuses.push_back(
                std::chrono::duration<double>(SteadyClock::now() - drawn[r[1]][r[2]]).count());
          live = bomb;
        }
        if (r[0] == RecPlayer && n == 5 && r[1] == slot && inMatch && alive && r[4] >= 31 &&
            r[4] <= 34) {
          alive = false;
          double t = std::chrono::duration<double>(SteadyClock::now() - start).count();
          std::printf("match %d: died after %.1f s\n", seen + 1, t);
          std::fflush(stdout);
          deaths.push_back(t);
        }
      });
    }
    std::this_thread::sleep_until(next);
  }
  person.Send(Loopback(port), out,
              BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(slot)));
  bots.Signal(SIGTERM);
  bots.Wait(5000);
  std::sort(deaths.begin(), deaths.end());
  int died = static_cast<int>(
      std::count_if(deaths.begin(), deaths.end(), [](double t) { return t < 1e8; }));
  // With an even count, the middle two's mean.
  std::size_t half = deaths.size() / 2;
  double median = deaths.empty()           ? 0
                  : deaths.size() % 2 == 1 ? deaths[half]
                                           : (deaths[half - 1] + deaths[half]) / 2;
  std::printf("%d matches among four %s bots: died in %d (%.0f%%), median %s\n",
              static_cast<int>(deaths.size()), level.c_str(), died,
              deaths.empty() ? 0.0 : 100.0 * died / deaths.size(),
              median > 1e8 ? "survived" : FormatSeconds(median).c_str());
  if (!fuses.empty()) {
    // Chained bombs go off early: the median is a bomb that burnt its fuse.
    std::sort(fuses.begin(), fuses.end());
    double fuse = fuses[fuses.size() / 2];
    std::printf(
        "a bomb's flames came %.2f s after it was first drawn (median of %zu): a tick "
        "every %.0f ms\n",
        fuse, fuses.size(), fuse * 1000 / bot::FuseTicks);
  }
  return 0;
}
