// blastgridbot: headless players for a Blastgrid server.
//
//   blastgridbot [-h address] [-s port] [-p port] [-n name] [-b count | -f players]
//                [-l easy|normal|hard] [-d seconds]
//
// Options are matched on their first two characters, as the client's are.
// Each bot has its own socket; with -b above 1 the bots are named name1,
// name2, ... With -f the number of bots follows the people on the server.
// The bots leave (CmdQuit) on SIGINT or SIGTERM, or when the duration given
// with -d is over, and a summary line for each is printed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bot/swarm.h"

namespace {

std::atomic<bool> StopFlag{false};

extern "C" void OnSignal(int) { StopFlag.store(true); }

struct BotOptions {
  std::string ServerAddress;  // empty: the machine's own first address
  long ServerPort = bg::DefaultServerPort;
  long LocalPort = 0;  // 0: a free port chosen by the system for every bot
  std::string Name = "bot";
  long Count = 1;
  bool CountGiven = false;
  long Fill = 0;  // 0: a fixed number of bots (-b)
  bg::bot::Level Level = bg::bot::Level::Normal;
  long DurationSeconds = 0;  // 0: until a signal
};

void Usage() {
  std::fprintf(stderr,
               "usage: blastgridbot [-h address] [-s port] [-p port] [-n name] "
               "[-b count | -f players] [-l level] [-d seconds]\n"
               "  -h  server address, dotted (default: this machine's first address)\n"
               "  -s  server port (default 1033)\n"
               "  -p  own port of the first bot, the others take the next ones\n"
               "      (default: any free port)\n"
               "  -n  name (default \"bot\"; several bots are name1, name2, ...)\n"
               "  -b  number of bots, 1 to 5 (default 1)\n"
               "  -f  keep this many players, 1 to 4, people and bots together, in the\n"
               "      arena: bots leave as people join and come back as they leave;\n"
               "      one slot always stays free\n"
               "  -l  skill: easy, normal or hard (default normal)\n"
               "  -d  seconds to play before leaving (default: until interrupted)\n");
}

// A whole decimal number within [low, high]; false for anything else.
bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

// Returns 0 when the options are good, otherwise the exit status.
int ParseOptions(int argc, char** argv, BotOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strlen(arg) < 2 || arg[0] != '-') {
      std::fprintf(stderr, "blastgridbot: unexpected argument '%s'\n", arg);
      Usage();
      return 2;
    }
    char option = arg[1];
    if (!std::strchr("hspnbfld", option)) {
      std::fprintf(stderr, "blastgridbot: unknown option '%s'\n", arg);
      Usage();
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "blastgridbot: option '%s' needs a value\n", arg);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    switch (option) {
      case 'h': {
        std::uint32_t ip = 0;
        ok = bg::udp::ParseDotted(value, ip);
        options.ServerAddress = value;
        break;
      }
      case 's': ok = ParseNumber(value, 1, 65535, options.ServerPort); break;
      case 'p': ok = ParseNumber(value, 0, 65535, options.LocalPort); break;
      case 'n': options.Name = value; break;
      case 'b':
        ok = ParseNumber(value, 1, bg::SlotCount, options.Count);
        options.CountGiven = true;
        break;
      case 'f': ok = ParseNumber(value, 1, bg::SlotCount - 1, options.Fill); break;
      case 'l':
        if (!bg::bot::ParseLevel(value, options.Level)) {
          std::fprintf(stderr, "blastgridbot: unknown level '%s' (easy, normal or hard)\n", value);
          return 2;
        }
        break;
      case 'd': ok = ParseNumber(value, 0, 86400, options.DurationSeconds); break;
    }
    if (!ok && option == 'f') {
      std::fprintf(stderr, "blastgridbot: bad value '%s' for option '%s': 1 to 4 players\n", value,
                   arg);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "blastgridbot: bad value '%s' for option '%s'\n", value, arg);
      return 2;
    }
  }
  if (options.Fill > 0 && options.CountGiven) {
    // Both say how many bots to run; neither can win quietly.
    std::fprintf(stderr,
                 "blastgridbot: -b and -f do not go together: -f sets the number of bots itself\n");
    return 2;
  }
  if (options.Fill > 0) options.Count = options.Fill;
  if (options.LocalPort != 0 && options.LocalPort + options.Count - 1 > 65535) {
    std::fprintf(stderr, "blastgridbot: ports from %ld for %ld bots run past 65535\n",
                 options.LocalPort, options.Count);
    return 2;
  }
  return 0;
}

// The name of bot i (from 1) of n: the digits always survive the server's
// 8-byte cut, the base name gives way.
std::string BotName(const std::string& base, long i, long n) {
  if (n == 1) return base.substr(0, bg::MaxClientName);
  std::string digits = std::to_string(i);
  return base.substr(0, bg::MaxClientName - digits.size()) + digits;
}

// One line for every bot that played.
void PrintSummaries(bg::bot::Swarm& swarm) {
  for (auto& b : swarm.Bots())
    if (b->EverJoined) std::printf("%s\n", bg::bot::SummaryLine(*b).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  BotOptions options;
  if (int status = ParseOptions(argc, argv, options)) return status;

  std::uint32_t serverIp = 0;
  if (options.ServerAddress.empty()) {
    if (!bg::udp::FindOwnAddress(serverIp)) {
      std::fprintf(stderr, "blastgridbot: this machine's own address cannot be found; use -h\n");
      return 1;
    }
  } else {
    bg::udp::ParseDotted(options.ServerAddress, serverIp);
  }

  bg::bot::Swarm swarm;
  swarm.SetServer({serverIp, static_cast<std::uint16_t>(options.ServerPort)});
  for (long i = 1; i <= options.Count; ++i) {
    std::string error;
    std::uint16_t port =
        options.LocalPort ? static_cast<std::uint16_t>(options.LocalPort + i - 1) : 0;
    if (!swarm.AddBot(BotName(options.Name, i, options.Count), {bg::udp::AnyAddress, port},
                      static_cast<std::uint32_t>(i * 7919 + port), error, options.Level)) {
      std::fprintf(stderr, "blastgridbot: %s\n", error.c_str());
      return 1;
    }
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("connecting to %s:%ld...\n", bg::DottedAddress(serverIp).c_str(), options.ServerPort);
  std::fflush(stdout);
  if (options.Fill > 0) {
    // The bots join and leave as the people come and go, until told to stop.
    swarm.SetFill(static_cast<int>(options.Fill));
    swarm.SetLog(stdout);
    swarm.Run(StopFlag, static_cast<std::uint32_t>(options.DurationSeconds * 1000));
    swarm.Quit();
    PrintSummaries(swarm);
    return 0;
  }
  int joined = swarm.Join(1000, 3);
  for (auto& b : swarm.Bots()) {
    if (b->State == bg::bot::Bot::State::Joined)
      std::printf("%s plays in slot %d (port %u)\n", b->Name.c_str(), b->Slot, b->LocalPort);
    else if (b->State == bg::bot::Bot::State::Refused)
      std::printf("%s: server has no free slot\n", b->Name.c_str());
    else std::printf("%s: server not found\n", b->Name.c_str());
  }
  std::fflush(stdout);
  if (joined == 0) return 3;

  swarm.SetLog(stdout);  // from now on, a bot that joins again says so
  swarm.Run(StopFlag, static_cast<std::uint32_t>(options.DurationSeconds * 1000));
  swarm.Quit();
  PrintSummaries(swarm);
  return 0;
}
