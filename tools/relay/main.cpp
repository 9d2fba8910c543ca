// blastgridrelay: a lossy loopback relay between Blastgrid clients and a
// server, for trying the game on a bad network by hand.
//
//   blastgridrelay -s serverport [-h serveraddress] [-p ownport] [-d drop%] [-r reorder%]
//                  [-z seed]
//
// The seed chooses which datagrams are lost: the same seed loses the same ones.
//
// Clients are started with -h 127.0.0.1 -s ownport. Runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "tools/relay/relay.h"

namespace {

volatile std::sig_atomic_t Stop = 0;
extern "C" void OnSignal(int) { Stop = 1; }

bool Number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long serverPort = bg::DefaultServerPort, ownPort = 1133, drop = 15, reorder = 15, seed = 12345;
  std::string host = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool ok = std::strlen(arg) >= 2 && arg[0] == '-' && i + 1 < argc;
    const char* value = ok ? argv[++i] : "";
    if (ok) {
      switch (arg[1]) {
        case 's': ok = Number(value, 1, 65535, serverPort); break;
        case 'p': ok = Number(value, 0, 65535, ownPort); break;
        case 'd': ok = Number(value, 0, 100, drop); break;
        case 'r': ok = Number(value, 0, 100, reorder); break;
        case 'z': ok = Number(value, 1, 2147483647, seed); break;
        case 'h': host = value; break;
        default: ok = false;
      }
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: blastgridrelay [-s serverport] [-h serveraddress] [-p ownport] "
                   "[-d drop%%] [-r reorder%%] [-z seed]\n");
      return 2;
    }
  }
  std::uint32_t server = 0;
  if (!bg::udp::ParseDotted(host, server)) {
    std::fprintf(stderr, "blastgridrelay: '%s' is not a dotted address\n", host.c_str());
    return 2;
  }
  bg::relay::LossyRelay relay;
  std::string error;
  relay.SetLoss(static_cast<int>(drop), static_cast<int>(reorder));
  if (!relay.Start({server, static_cast<std::uint16_t>(serverPort)},
                   static_cast<std::uint16_t>(ownPort), static_cast<std::uint32_t>(seed), error)) {
    std::fprintf(stderr, "blastgridrelay: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("relay 127.0.0.1:%u -> %s:%ld, dropping %ld%%, reordering %ld%%\n", relay.Port(),
              host.c_str(), serverPort, drop, reorder);
  std::fflush(stdout);
  while (!Stop) usleep(100 * 1000);
  relay.Stop();
  const auto& c = relay.Counters();
  std::printf("passed %llu, dropped %llu, reordered %llu\n",
              static_cast<unsigned long long>(c.Passed.load()),
              static_cast<unsigned long long>(c.Dropped.load()),
              static_cast<unsigned long long>(c.Reordered.load()));
  return 0;
}
