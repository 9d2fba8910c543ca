// blastgridserver: parses its options, binds its one UDP socket and hands
// every datagram that arrives to the game core, with its source and the
// millisecond clock. It ends with 0 when the last player leaves (unless
// -eternal), with 1 on a socket failure and with 2 on a bad command line.
#include <cstdio>
#include <string>

#include "server/core.h"
#include "server/net.h"
#include "server/options.h"

namespace {

constexpr int ExitSocketFailure = 1;
constexpr int ExitBadOptions = 2;

int Fail(bg::udp::Socket socket, const std::string& line) {
  bg::ConsoleLine(line);
  bg::udp::Close(socket);
  bg::udp::StopSocketLayer();
  return ExitSocketFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines must reach a pipe or a log file at once, not sit in a buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  bg::ServerOptions options;
  std::string error;
  if (!bg::ParseServerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "blastgridserver: %s\n", error.c_str());
    return ExitBadOptions;
  }

  bg::ConsoleLine(std::string("blastgridserver version ") + BLASTGRID_VERSION + "\n");
  bg::ConsoleLine("arena game server for up to five players over udp.\n");
  if (options.Settings.Eternal)
    bg::ConsoleLine("warning: server won't die (option -eternal used)\n");
  if (options.Settings.Repair)
    bg::ConsoleLine(
        "repairing lost tiles: one more datagram per player and tick (option -repair used)\n");

  if (options.Settings.Guard)
    bg::ConsoleLine(
        "guarding the game: rates per sender, silence by the clock (option -guard used)\n");

  if (!bg::udp::StartSocketLayer()) {
    bg::ConsoleLine("unable to startup socket.\n");
    return ExitSocketFailure;
  }
  const bg::udp::Socket socket = bg::udp::Open();
  if (socket == bg::udp::NoSocket) return Fail(socket, "unable to open socket.\n");

  std::string host = options.Host;
  std::uint32_t address = 0;
  if (host.empty()) {
    if (!bg::udp::FindOwnAddress(address))
      return Fail(socket, "unable to find the address of this machine; give one with -h.\n");
    host = bg::DottedAddress(address);
  }

  // Anything but an IPv4 address in dotted form fails, as the bind would.
  // Only the low 16 bits of the port reach the socket.
  if (!bg::udp::ParseDotted(host, address) ||
      !bg::udp::Bind(socket, {address, static_cast<std::uint16_t>(options.Port)}))
    return Fail(socket, "unable to bind socket to port " + std::to_string(options.Port) + ".\n");
  bg::ConsoleLine("server " + host + ":" + std::to_string(options.Port) + " running...\n");

  bg::SocketSink sink(socket);
  bg::StdRandom random;
  bg::ServerCore core(options.Settings, sink, random);  // all five slots start free
  bg::MillisecondClock clock;

  std::uint8_t buffer[bg::MaxDatagram];
  for (;;) {
    bg::Endpoint from;
    const long n = bg::udp::Receive(socket, buffer, sizeof buffer, from);
    if (n < 0) return Fail(socket, "error while waiting for packet.\n");
    if (!core.HandleDatagram(buffer, static_cast<std::size_t>(n), from, clock.Now())) break;
  }
  bg::udp::Close(socket);
  bg::udp::StopSocketLayer();
  return 0;
}
