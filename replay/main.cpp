// blastgridreplay FILE...: serves recorded matches to ordinary clients, which
// join it as they join a server. Console commands (one a line on standard
// input): pause, double, skip, quit; with -keys also the viewers' keys. Exits 0 when every match
// has been shown or on quit, 1 on a socket failure, 2 on a bad command line or a recording it
// cannot read (with one line saying why).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/recording.h"
#include "protocol/udp.h"
#include "replay/core.h"

namespace {

// The exit statuses promised in the opening comment.
constexpr int ExitSocketFailure = 1;
constexpr int ExitBadInput = 2;

const char* const Usage =
    "usage: blastgridreplay [-p port] [-h address] [-paused] [-double] [-skip n] [-repair] "
    "[-viewers n] [-keys] file...\n";

// Sends the core's datagrams through the one bound UDP socket, which the loop also receives on.
class SocketOut final : public bg::DatagramOut {
 public:
  explicit SocketOut(bg::udp::Socket socket) : socket_(socket) {}
  void SendTo(const bg::Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    bg::udp::Send(socket_, to, data, len);
  }

 private:
  bg::udp::Socket socket_;
};

// Console commands arrive on a thread of their own, so the loop never waits on a terminal.
class ConsoleReader {
 public:
  // Each line is queued under the mutex, and Next takes it out on the main loop's thread.
  ConsoleReader()
      : thread_([this] {
          std::string line;
          while (std::getline(std::cin, line)) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
          }
        }) {
    // Detached, since nothing can unblock getline. The thread exits when standard input ends.
    thread_.detach();  // blocked in a read of the terminal until the process ends
  }
  // Never waits: false when no line is queued.
  bool Next(std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return false;
    line = lines_.front();
    lines_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::thread thread_;
};

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads the whole file as raw bytes. An empty file succeeds with no bytes, and ReadRecording
  // then judges it.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each status line appear as soon as it is written, even when stdout is a
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bg::ReplaySettings settings;
  std::uint16_t port = bg::DefaultServerPort;
  std::string host;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Checked before the option is read, so argv[++i] below always exists.
    const bool valued = arg == "-p" || arg == "-h" || arg == "-skip" || arg == "-viewers";
    if (valued && i + 1 >= argc) {
      std::fprintf(stderr, "blastgridreplay: option %s needs a value\n%s", arg.c_str(), Usage);
      return ExitBadInput;
    }
    if (arg == "-p") {
      if (!bg::udp::ParsePort(argv[++i], port)) {
        std::fprintf(stderr, "blastgridreplay: bad port %s\n", argv[i]);
        return ExitBadInput;
      }
    } else if (arg == "-h") {
      host = argv[++i];
    } else if (arg == "-skip") {
      // atoi gives 0 for text that is not a number. The core treats a negative Skip as 0, and the
      // viewer cap is clamped to 0..MaxWatchers.
      settings.Skip = std::atoi(argv[++i]);
    } else if (arg == "-viewers") {
      settings.MaxViewers = std::atoi(argv[++i]);
    } else if (arg == "-paused") {
      settings.Paused = true;
    } else if (arg == "-double") {
      settings.Double = true;
    } else if (arg == "-repair") {
      settings.Repair = true;
    } else if (arg == "-keys") {
      settings.ViewerKeys = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "blastgridreplay: unknown option %s\n%s", arg.c_str(), Usage);
      return ExitBadInput;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(Usage, stderr);
    return ExitBadInput;
  }

  // Every recording is read before the socket opens, so a bad file ends with status 2 and nothing
  // is bound.
  std::vector<bg::Recording> matches;
  for (const std::string& path : files) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
      std::fprintf(stderr, "blastgridreplay: %s: cannot be read\n", path.c_str());
      return ExitBadInput;
    }
    bg::Recording r;
    const bg::RecordingError e = bg::ReadRecording(bytes.data(), bytes.size(), r);
    if (e != bg::RecordingError::None) {
      std::fprintf(stderr, "blastgridreplay: %s: %s\n", path.c_str(),
                   bg::RecordingErrorText(e).c_str());
      return ExitBadInput;
    }
    matches.push_back(std::move(r));
  }

  if (!bg::udp::StartSocketLayer()) return ExitSocketFailure;
  const bg::udp::Socket socket = bg::udp::Open();
  // With no -h, the socket binds to every local address.
  std::uint32_t address = bg::udp::AnyAddress;
  if (!host.empty() && !bg::udp::ParseDotted(host, address)) {
    std::fprintf(stderr, "blastgridreplay: bad address %s\n", host.c_str());
    return ExitBadInput;
  }
  if (socket == bg::udp::NoSocket || !bg::udp::Bind(socket, {address, port})) {
    std::printf("unable to bind socket to port %u.\n", static_cast<unsigned>(port));
    return ExitSocketFailure;
  }
  // Prints the port reported by the bound socket rather than the requested one.
  std::printf("blastgridreplay: %zu match(es) on port %u; commands: pause, double, skip, quit.\n",
              matches.size(), static_cast<unsigned>(bg::udp::LocalEndpoint(socket).Port));

  SocketOut out(socket);
  bg::ReplayCore core(std::move(matches), out, settings);
  ConsoleReader console;
  const auto start = std::chrono::steady_clock::now();
  // Milliseconds since start, wrapping in 32 bits. The core compares readings only by unsigned
  // differences.
  auto now = [&] {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  };
  std::uint8_t buffer[bg::MaxDatagram];
  bool running = true;
  // Each round prints pending lines, runs console commands, sends what is due, then waits for one
  // datagram for at most WaitMs. After quit, the rest of the round still runs once.
  while (running) {
    for (const std::string& line : core.TakeLines()) std::fputs(line.c_str(), stdout);
    std::string command;
    while (console.Next(command)) {
      if (command == "quit" || command == "q") running = false;
      else std::fputs(core.Command(command, now()).c_str(), stdout);
    }
    if (!core.Advance(now())) {
      std::fputs("every match has been shown.\n", stdout);
      break;
    }
    bg::Endpoint from;
    // Other negative results mean nothing arrived before the wait ended. They are skipped, and the
    // loop goes on.
    const long n = bg::udp::Receive(socket, buffer, sizeof buffer, from, core.WaitMs(now()));
    if (n == bg::udp::ReceiveFailed) {
      std::fputs("error while waiting for packet.\n", stdout);
      bg::udp::Close(socket);
      return ExitSocketFailure;
    }
    if (n >= 0) core.HandleDatagram(buffer, static_cast<std::size_t>(n), from, now());
  }
  bg::udp::Close(socket);
  bg::udp::StopSocketLayer();
  return 0;
}
