// Round trips per second over loopback: five closed-loop players (each
// sends an idle InputDatagram and waits for its StatusReply) against the
// real server, and the same five against a bare answerer that does nothing
// but receive and send 45 bytes back. The server should reach at least 0.9
// of the bare answerer's rate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "bot_harness.h"
#include "protocol.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr int Players = 5;

// Five player sockets; a round sends one input from each and waits (at most
// 200 ms) until each has its StatusReply. Returns the replies received.
struct Players5 {
  int fds[Players];
  std::uint8_t slots[Players] = {};
  Players5() {
    for (int& fd : fds) fd = OpenLoopbackSocket();
  }
  ~Players5() {
    for (int fd : fds) close(fd);
  }
  int Round(std::uint16_t port) {
    std::uint8_t out[MaxDatagram];
    for (int i = 0; i < Players; ++i) SendToLoopback(fds[i], port, out, BuildInputDatagram(out, CmdIdle, slots[i]));
    bool answered[Players] = {};
    int replies = 0;
    pollfd p[Players];
    while (replies < Players) {
      for (int i = 0; i < Players; ++i) p[i] = {fds[i], static_cast<short>(answered[i] ? 0 : POLLIN), 0};
      if (poll(p, Players, 200) <= 0) break;  // a reply went missing (a match start has none)
      for (int i = 0; i < Players; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        std::uint8_t in[64];
        long n;
        while ((n = recv(fds[i], in, sizeof in, MSG_DONTWAIT)) >= 0)
          if (n == static_cast<long>(StatusReplySize) && !answered[i]) {
            answered[i] = true;
            ++replies;
          }
      }
    }
    return replies;
  }
};

void RunRounds(benchmark::State& state, Players5& players, std::uint16_t port) {
  std::int64_t trips = 0;
  for (auto _ : state) trips += players.Round(port);
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(trips);
}

void BM_RealServer(benchmark::State& state) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal", "-t", "600"});
  if (port == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  Players5 players;
  for (int i = 0; i < Players; ++i) {
    std::uint8_t out[MaxDatagram], in[64];
    SendToLoopback(players.fds[i], port, out, BuildJoinRequest(out, "bench" + std::to_string(i)));
    pollfd p{players.fds[i], POLLIN, 0};
    if (poll(&p, 1, 2000) != 1 || recv(players.fds[i], in, sizeof in, 0) != 2 || in[1] >= SlotCount) {
      state.SkipWithError("join failed");
      return;
    }
    players.slots[i] = in[1];
  }
  players.Round(port);  // the first input starts the match and is not answered
  RunRounds(state, players, port);
}

void BM_BareAnswerer(benchmark::State& state) {
  int fd = OpenLoopbackSocket();
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::uint16_t port = ntohs(sa.sin_port);
  // A process of its own, like the server: one blocking receive and one
  // 45-byte send per datagram, nothing else.
  const pid_t answerer = fork();
  if (answerer == 0) {
    std::uint8_t buffer[MaxDatagram] = {};
    std::uint8_t reply[StatusReplySize] = {};
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) < 0) continue;
      sendto(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
  close(fd);
  if (answerer < 0) {
    state.SkipWithError("fork failed");
    return;
  }
  {
    Players5 players;
    RunRounds(state, players, port);
  }
  kill(answerer, SIGKILL);
  waitpid(answerer, nullptr, 0);
}

}  // namespace

BENCHMARK(BM_BareAnswerer)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RealServer)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
