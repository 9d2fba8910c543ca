// Round trips per second over loopback: five closed-loop players (each
// sends an idle InputDatagram and waits for its StatusReply) against the
// real server, and the same five against a bare answerer that does nothing
// but receive and send 45 bytes back. The server should reach at least 0.9
// of the bare answerer's rate.
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>

#include "protocol/protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr int Players = 5;

// Five player sockets; a round sends one input from each and waits (at most
// 200 ms) until each has its StatusReply. Returns the replies received.
struct Players5 {
  UdpPeer Peers[Players];
  std::uint8_t Slots[Players] = {};
  int Round(std::uint16_t port) {
    std::uint8_t out[MaxDatagram];
    for (int i = 0; i < Players; ++i)
      Peers[i].Send(Loopback(port), out, BuildInputDatagram(out, CmdIdle, Slots[i]));
    bool answered[Players] = {};
    int replies = 0;
    udp::Socket waiting[Players];
    int owner[Players];
    bool ready[Players];
    while (replies < Players) {
      int count = 0;
      for (int i = 0; i < Players; ++i)
        if (!answered[i]) {
          waiting[count] = Peers[i].Socket();
          owner[count++] = i;
        }
      // A reply went missing (a match start has none).
      if (udp::WaitAny(waiting, ready, static_cast<std::size_t>(count), 200) == 0) break;
      for (int k = 0; k < count; ++k) {
        if (!ready[k]) continue;
        const int i = owner[k];
        while (auto d = Peers[i].Receive(0))
          if (d->size() == StatusReplySize && !answered[i]) {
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
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kIsRate);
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
    std::uint8_t out[MaxDatagram];
    players.Peers[i].Send(Loopback(port), out, BuildJoinRequest(out, "bench" + std::to_string(i)));
    auto reply = players.Peers[i].Receive(2000);
    if (!reply || reply->size() != 2 || (*reply)[1] >= SlotCount) {
      state.SkipWithError("join failed");
      return;
    }
    players.Slots[i] = (*reply)[1];
  }
  players.Round(port);  // the first input starts the match and is not answered
  RunRounds(state, players, port);
}

void BM_BareAnswerer(benchmark::State& state) {
  const udp::Socket socket = udp::Open();
  udp::Bind(socket, Loopback(0));
  const std::uint16_t port = udp::LocalEndpoint(socket).Port;
  // A process of its own, like the server: one blocking receive and one
  // 45-byte send per datagram, nothing else.
  const pid_t answerer = fork();
  if (answerer == 0) {
    std::uint8_t buffer[MaxDatagram] = {};
    std::uint8_t reply[StatusReplySize] = {};
    for (;;) {
      Endpoint from;
      if (udp::Receive(socket, buffer, sizeof buffer, from) < 0) continue;
      udp::Send(socket, from, reply, sizeof reply);
    }
  }
  // Not udp::Close: its shutdown would end the answerer's socket too.
  close(socket);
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
