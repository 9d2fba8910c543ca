// blastgridserver: parses its options, binds its one UDP socket and hands
// every datagram that arrives to the game core, with its source and the
// millisecond clock. It ends with 0 when the last player leaves (unless
// -eternal), with 1 on a socket failure and with 2 on a bad command line.
//
// With -d (recording) or -v (spectators) the loop also serves a second
// socket and wakes now and then: the game's socket is always read first, so
// spectators can never hold a player's datagram up, and a SIGTERM closes the
// match being recorded before the server ends with 0.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "protocol/watchers.h"
#include "server/core.h"
#include "server/net.h"
#include "server/options.h"
#include "server/recording_files.h"
#include "server/watch_tap.h"

namespace {

constexpr int ExitSocketFailure = 1;
constexpr int ExitBadOptions = 2;
constexpr int WakeMs = 200;  // how soon a SIGTERM is seen

volatile std::sig_atomic_t Stopping = 0;
extern "C" void OnStopSignal(int) { Stopping = 1; }

int Fail(bg::udp::Socket socket, const std::string& line) {
  bg::ConsoleLine(line);
  bg::udp::Close(socket);
  bg::udp::StopSocketLayer();
  return ExitSocketFailure;
}

// The loop with recording, spectators or both, as Tap says. Returns the
// exit status.
template <class Tap>
int ServeWatched(const bg::ServerOptions& options, bg::udp::Socket socket,
                 bg::udp::Socket spectatorSocket, std::uint32_t address) {
  bg::SocketOut spectatorOut(spectatorSocket);
  bg::TappedSocketSink<Tap> sink(socket);
  if constexpr (Tap::Watching) {
    sink.Tap.Spectators.emplace(spectatorOut, options.MaxSpectators);
    bg::ConsoleLine("spectators join at " + bg::DottedAddress(address) + ":" +
                    std::to_string(options.SpectatorPort) + " (at most " +
                    std::to_string(options.MaxSpectators) + ").\n");
  }
  std::unique_ptr<bg::RecordingFiles> files;
  if constexpr (Tap::Recording) {
    files = std::make_unique<bg::RecordingFiles>(options.RecordDirectory, options.KeepRecordings,
                                                 bg::ConsoleLine);
    sink.Tap.Recorder.emplace(*files, options.Settings.MatchTime, options.Theme);
    bg::ConsoleLine("recording every match into " + options.RecordDirectory + ".\n");
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  bg::StdRandom random;
  bg::ServerCore core(options.Settings, sink, random);
  bg::MillisecondClock clock;
  const bg::udp::Socket sockets[2] = {socket, spectatorSocket};
  const std::size_t count = spectatorSocket == bg::udp::NoSocket ? 1 : 2;
  std::uint8_t buffer[bg::MaxDatagram];
  int status = 0;
  while (!Stopping) {
    bool ready[2] = {false, false};
    bg::udp::WaitAny(sockets, ready, count, WakeMs);
    bg::Endpoint from;
    // The game first: one of its datagrams, then one of the spectators'.
    const long n = bg::udp::Receive(socket, buffer, sizeof buffer, from, 0);
    if (n == bg::udp::ReceiveFailed) {
      bg::ConsoleLine("error while waiting for packet.\n");
      status = ExitSocketFailure;
      break;
    }
    if (n >= 0) {
      sink.Tap.Now = clock.Now();
      const bool on = core.HandleDatagram(buffer, static_cast<std::size_t>(n), from, sink.Tap.Now);
      sink.Tap.EndTurn(core.State());
      if (!on) break;
    }
    if constexpr (Tap::Watching) {
      const long m = bg::udp::Receive(spectatorSocket, buffer, sizeof buffer, from, 0);
      if (m >= 0)
        sink.Tap.Spectators->HandleDatagram(buffer, static_cast<std::size_t>(m), from, clock.Now());
    }
  }
  if (Stopping) bg::ConsoleLine("server stopped by a signal.\n");
  if constexpr (Tap::Recording) {
    sink.Tap.Recorder->Close();
    sink.Tap.Recorder.reset();
  }
  files.reset();  // waits until every recording is on the disk
  return status;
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

  if (options.Settings.Info)
    bg::ConsoleLine("answering info queries about this game (option -info used)\n");
  if (options.Settings.Guard)
    bg::ConsoleLine(
        "guarding the game: rates per sender, silence by the clock (option -guard used)\n");
  if (options.Settings.Gather > 0)
    bg::ConsoleLine("the first match waits a second for " +
                    std::to_string(options.Settings.Gather) + " players (option -gather used)\n");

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

  if (options.SpectatorPort != 0 || !options.RecordDirectory.empty()) {
    bg::udp::Socket spectatorSocket = bg::udp::NoSocket;
    if (options.SpectatorPort != 0) {
      spectatorSocket = bg::udp::Open();
      if (spectatorSocket == bg::udp::NoSocket ||
          !bg::udp::Bind(spectatorSocket,
                         {address, static_cast<std::uint16_t>(options.SpectatorPort)})) {
        bg::udp::Close(spectatorSocket);
        return Fail(socket, "unable to bind the spectators' socket to port " +
                                std::to_string(options.SpectatorPort) + ".\n");
      }
    }
    const bool record = !options.RecordDirectory.empty();
    const int status =
        spectatorSocket == bg::udp::NoSocket
            ? ServeWatched<bg::WatchTap<true, false>>(options, socket, spectatorSocket, address)
        : record
            ? ServeWatched<bg::WatchTap<true, true>>(options, socket, spectatorSocket, address)
            : ServeWatched<bg::WatchTap<false, true>>(options, socket, spectatorSocket, address);
    bg::udp::Close(spectatorSocket);
    bg::udp::Close(socket);
    bg::udp::StopSocketLayer();
    return status;
  }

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
