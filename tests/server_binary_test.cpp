// The real blastgridserver as a subprocess on loopback: its console lines
// read through a pipe, its exit statuses, and the join, refusal, chat and
// leave paths over UDP. Also the option parsing, as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"
#include "server/options.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using bg::testing::Bytes;
using bg::testing::ChildProcess;
using bg::testing::FreeUdpPort;
using bg::testing::UdpPeer;

namespace {

// Every wait on the server, whether for a console line, an exit or a datagram, defaults to five
// seconds, so a server that hangs fails the test instead of blocking it.
constexpr int TimeoutMs = 5000;

// Receives until a datagram satisfies `want`; every datagram on the way
// keeps to the size limit.
template <class Want>
std::optional<Bytes> ReceiveUntil(const UdpPeer& peer, Want want) {
  // The predicate runs for each datagram that arrives. EXPECT_LE records a failure without ending
  // the wait, so an oversized datagram fails the test while the search for the wanted one goes on.
  return peer.ReceiveUntil(
      [&](const Bytes& d) {
        EXPECT_LE(d.size(), MaxDatagram);
        return want(d);
      },
      TimeoutMs);
}

// The server's process and its console: a line at a time, as a test reads it.
struct ServerProcess : ChildProcess {
  // The process starts as soon as the object is built, from the path in the macro BG_SERVER_BIN,
  // with only the given arguments after it.
  explicit ServerProcess(const std::vector<std::string>& args) { Start(BG_SERVER_BIN, args); }
  // These wrappers only add the five-second default to the base's calls. A nullopt from ReadLine
  // means no line came within the wait, which the tests use to show that the server stayed silent.
  std::optional<std::string> ReadLine(int timeoutMs = TimeoutMs) {
    return ChildProcess::ReadLine(timeoutMs);
  }
  int Wait(int timeoutMs = TimeoutMs) { return ChildProcess::Wait(timeoutMs); }
};

std::string Loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

// Builds into a buffer of MaxDatagram bytes, then shrinks it to the length BuildJoinRequest
// returns, so the datagram sent has no trailing zero bytes.
Bytes JoinRequestFor(const std::string& name) {
  Bytes d(MaxDatagram);
  d.resize(BuildJoinRequest(d.data(), name));
  return d;
}

// Starts a server on a free loopback port and reads its start-up lines.
struct RunningServer {
  explicit RunningServer(std::vector<std::string> extra = {}) : Port(FreeUdpPort()) {
    std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(Port)};
    args.insert(args.end(), extra.begin(), extra.end());
    Process.emplace(args);
  }
  int Port;
  std::optional<ServerProcess> Process;
};

// Reads the start-up lines in a fixed order: the version line, one non-empty notice whose text is
// not checked, then the -eternal warning and the -repair line only when those flags were given.
// Callers must pass the same flags the server got, or each later ReadLine reads the wrong line.
void ExpectBanner(ServerProcess& server, bool eternal, bool repair = false) {
  EXPECT_EQ(server.ReadLine(), "blastgridserver version " BLASTGRID_VERSION);
  auto notice = server.ReadLine();
  ASSERT_TRUE(notice.has_value());
  EXPECT_FALSE(notice->empty());
  if (eternal) {
    EXPECT_EQ(server.ReadLine(), "warning: server won't die (option -eternal used)");
  }
  if (repair) {
    EXPECT_EQ(server.ReadLine(),
              "repairing lost tiles: one more datagram per player and tick (option -repair used)");
  }
}

// Five joins fill the server. The reply to join i is {4, i}, so slots are handed out in join order
// from 0. The sixth join is refused with {4, 6}, and its log line carries no name.
TEST(ServerBinary, JoinRefusalChatLeaveAndShutdown) {
  RunningServer s;
  ServerProcess& server = *s.Process;
  ExpectBanner(server, false);
  EXPECT_EQ(server.ReadLine(), "server " + Loopback(s.Port) + " running...");

  std::vector<std::unique_ptr<UdpPeer>> peers;
  for (int i = 0; i < 6; ++i) peers.push_back(std::make_unique<UdpPeer>());
  // The fifth name is empty and is still accepted, so its join and leave lines begin with " (".
  const std::string names[6] = {"ann", "bob", "cy", "dee", "", "sixth"};
  for (int i = 0; i < 5; ++i) {
    peers[i]->Send(s.Port, JoinRequestFor(names[i]));
    auto reply = peers[i]->Receive(TimeoutMs);
    ASSERT_TRUE(reply.has_value()) << i;
    EXPECT_EQ(*reply, (Bytes{4, static_cast<std::uint8_t>(i)}));
    EXPECT_EQ(server.ReadLine(), names[i] + " (" + Loopback(peers[i]->Port()) + ") joined game.");
  }
  peers[5]->Send(s.Port, JoinRequestFor(names[5]));
  EXPECT_EQ(peers[5]->Receive(TimeoutMs), (Bytes{4, 6}));
  EXPECT_EQ(server.ReadLine(),
            "player (" + Loopback(peers[5]->Port()) + ") was rejected due to too many players.");
  // 300 ms of silence is taken as proof that the refused peer gets no further datagrams.
  EXPECT_EQ(peers[5]->Receive(300), std::nullopt) << "a refused player gets nothing more";

  // ann chats; everybody, ann included, gets the relayed line.
  Bytes chat(MaxDatagram);
  // The chat goes out under slot 0, the slot that ann was given.
  chat.resize(BuildChatDatagram(chat.data(), 0, "hi"));
  peers[0]->Send(s.Port, chat);
  // The relayed line puts the sender's name in brackets before the text. ReceiveUntil skips any
  // other datagram until this exact one arrives.
  const Bytes relay = {8, 5, 8, '[', 'a', 'n', 'n', ']', ' ', 'h', 'i', 5};
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(ReceiveUntil(*peers[i], [&](const Bytes& d) { return d == relay; })) << i;

  for (int i = 0; i < 5; ++i) {
    // A quit is the command byte followed by the player's slot. Without -eternal, the last leave
    // is followed by two closing lines and exit status 0.
    peers[i]->Send(s.Port, {CmdQuit, static_cast<std::uint8_t>(i)});
    EXPECT_EQ(server.ReadLine(), names[i] + " (" + Loopback(peers[i]->Port()) + ") left game.");
  }
  EXPECT_EQ(server.ReadLine(), "all players left.");
  EXPECT_EQ(server.ReadLine(), "server shut down due to no players any more.");
  EXPECT_EQ(server.Wait(), 0);
}

// With -repair the banner says so, and a player in a match gets datagrams of
// eleven RecTile records besides the tick's own.
TEST(ServerBinary, RepairStreamWhenAsked) {
  // ExpectBanner must then expect both the eternal warning and the repair line, in that order.
  RunningServer s({"-eternal", "-repair"});
  ServerProcess& server = *s.Process;
  ExpectBanner(server, true, true);
  EXPECT_EQ(server.ReadLine(), "server " + Loopback(s.Port) + " running...");
  UdpPeer peer;
  peer.Send(s.Port, JoinRequestFor("ann"));
  // The join reply is the two-byte datagram {4, 0}. Waiting for size 2 skips anything else queued
  // before it.
  EXPECT_EQ(ReceiveUntil(peer, [](const Bytes& d) { return d.size() == 2; }), (Bytes{4, 0}));
  // The match-start sync sends datagrams of the same form, but no more than 12.
  int repairs = 0;
  // Each round sends an idle command, sleeps 40 ms, and drains what has arrived with 5 ms waits. A
  // repair datagram is 45 bytes: eleven four-byte records that each start with RecTile, then
  // RecEnd. Since the sync sends at most 12 of these, reaching 25 shows the repair stream. The
  // loop stops at 25 or after 100 rounds.
  for (int i = 0; i < 100 && repairs < 25; ++i) {
    peer.Send(s.Port, {CmdIdle, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The loop ends at the first 5 ms wait that brings no datagram.
    while (auto d = peer.Receive(5)) {
      bool tiles = d->size() == 45;
      // k takes the values 0, 4, …, 40, the starts of the eleven records.
      for (std::size_t k = 0; tiles && k < 44; k += 4) tiles = (*d)[k] == RecTile;
      repairs += tiles && d->back() == RecEnd;
    }
  }
  EXPECT_GE(repairs, 25);
}

TEST(ServerBinary, EternalKeepsRunningWhenEmpty) {
  RunningServer s({"-eternal"});
  ServerProcess& server = *s.Process;
  ExpectBanner(server, true);
  EXPECT_EQ(server.ReadLine(), "server " + Loopback(s.Port) + " running...");
  UdpPeer peer;
  // The same peer joins and quits twice. The second round shows that a server left empty still
  // takes a join, and slot 0 is given out again. Neither round prints the shut-down line.
  for (int round = 0; round < 2; ++round) {
    peer.Send(s.Port, JoinRequestFor("ann"));
    // Skips what the first round left queued: sync, replies, messages.
    EXPECT_EQ(ReceiveUntil(peer, [](const Bytes& d) { return d.size() == 2; }), (Bytes{4, 0}));
    EXPECT_EQ(server.ReadLine(), "ann (" + Loopback(peer.Port()) + ") joined game.");
    peer.Send(s.Port, {CmdQuit, 0});
    EXPECT_EQ(server.ReadLine(), "ann (" + Loopback(peer.Port()) + ") left game.");
    EXPECT_EQ(server.ReadLine(), "all players left.");
  }
  // After the second round no line comes within 300 ms, and the process is still running.
  EXPECT_EQ(server.ReadLine(300), std::nullopt);
  EXPECT_TRUE(server.Running());
}

TEST(ServerBinary, BindFailures) {
  // The holder's socket stays bound for the whole loop, so the server's bind to that port fails.
  UdpPeer holder;  // keeps its port busy
  struct Case {
    const char* What;
    std::string Host;
    int Port;
  } cases[] = {
      {"port in use", "127.0.0.1", holder.Port()},
      {"host not dotted", "localhost", FreeUdpPort()},
      {"host not on this machine", "192.0.2.1", FreeUdpPort()},
  };
  // Each failing server still prints its banner before the bind error, then exits with status 1.
  for (const auto& c : cases) {
    ServerProcess server({"-h", c.Host, "-p", std::to_string(c.Port)});
    ExpectBanner(server, false);
    EXPECT_EQ(server.ReadLine(), "unable to bind socket to port " + std::to_string(c.Port) + ".")
        << c.What;
    EXPECT_EQ(server.Wait(), 1) << c.What;
  }
}

// Bad options end the program with status 2 before any banner is printed.
TEST(ServerBinary, BadOptionsEndWithOneLineAndStatusTwo) {
  // The parsing itself is the table below; here the program's way out.
  const std::vector<std::vector<std::string>> cases = {
      {"-eternal", "-t"},
      {"-p", "65536"},
      {"-t", "0"},
      {"-s", "-1"},
  };
  for (const auto& args : cases) {
    std::string text;
    // text is only the arguments joined with spaces, for the failure messages.
    for (const auto& a : args) text += a + " ";
    ServerProcess server(args);
    EXPECT_EQ(server.Wait(), 2) << text;
    // Standard error's one line is all there is: no banner.
    const std::string output = server.Output();
    // rfind with position 0 can only match at the start, so this is a prefix test. The newline
    // count of 1 means the output is exactly one line.
    EXPECT_EQ(output.rfind("blastgridserver: ", 0), 0u) << text << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << text << output;
  }
}

// Without -h the server binds the machine's own first address (or says it
// cannot find one).
TEST(ServerBinary, DefaultHostIsTheMachinesAddress) {
  // The machine's address depends on where the test runs, so either outcome is accepted: a running
  // line with a dotted address, or the refusal line with status 1.
  int port = FreeUdpPort();
  ServerProcess server({"-p", std::to_string(port)});
  ExpectBanner(server, false);
  auto line = server.ReadLine();
  ASSERT_TRUE(line.has_value());
  if (line->rfind("server ", 0) == 0) {
    const std::string tail = ":" + std::to_string(port) + " running...";
    // This guard keeps the size subtractions below from wrapping around.
    ASSERT_GT(line->size(), tail.size());
    EXPECT_EQ(line->substr(line->size() - tail.size()), tail);
    std::uint32_t address = 0;
    EXPECT_TRUE(udp::ParseDotted(line->substr(7, line->size() - 7 - tail.size()), address))
        << *line;
  } else {
    EXPECT_EQ(*line, "unable to find the address of this machine; give one with -h.");
    EXPECT_EQ(server.Wait(), 1);
  }
}

// One accepted command line and the options it must give. Repair defaults to false, so cases
// without -repair can leave it out.
struct OptionCase {
  std::vector<std::string> Args;
  int Port;
  std::string Host;
  int Speed;
  bool Eternal;
  std::uint32_t MatchTime;
  bool Repair = false;
};

TEST(ServerOptions, AcceptedCommandLines) {
  // Defaults are port 1033, an empty host, speed 3 and match time 300000; -t 60 giving 60000 shows
  // that the time is seconds times 1000, capped at 600000. Speed is cut to its low 8 bits and then
  // capped at 7: 263 becomes 7, 256 becomes 0, and 9 becomes 7. " 12x" gives 12, since parsing
  // stops at the first non-digit. Unknown words are ignored, and the last repeated option wins.
  const OptionCase cases[] = {
      {{}, 1033, "", 3, false, 300000},
      {{"-p", "2000"}, 2000, "", 3, false, 300000},
      {{"-port", "2000"}, 2000, "", 3, false, 300000},
      {{"-p", "0"}, 0, "", 3, false, 300000},
      {{"-p", "65535"}, 65535, "", 3, false, 300000},
      {{"-p", " 12x"}, 12, "", 3, false, 300000},
      {{"-p", "-h"}, 0, "", 3, false, 300000},  // a value is never taken as an option
      {{"-p", "1", "-p", "2"}, 2, "", 3, false, 300000},
      {{"-h", "10.1.2.3"}, 1033, "10.1.2.3", 3, false, 300000},
      {{"-host", "0.0.0.0"}, 1033, "0.0.0.0", 3, false, 300000},
      {{"-eternal"}, 1033, "", 3, true, 300000},
      {{"-e"}, 1033, "", 3, false, 300000},
      {{"-eternally"}, 1033, "", 3, false, 300000},
      {{"-x", "-y", "stray"}, 1033, "", 3, false, 300000},
      {{"-s", "9"}, 1033, "", 7, false, 300000},
      {{"-s", "0"}, 1033, "", 0, false, 300000},
      {{"-speed", "5"}, 1033, "", 5, false, 300000},
      {{"-s", "256"}, 1033, "", 0, false, 300000},  // the low 8 bits
      {{"-s", "263"}, 1033, "", 7, false, 300000},
      {{"-s", "127"}, 1033, "", 7, false, 300000},
      {{"-t", "900"}, 1033, "", 3, false, 600000},
      {{"-t", "120"}, 1033, "", 3, false, 120000},
      {{"-t", "600"}, 1033, "", 3, false, 600000},
      {{"-t", "1"}, 1033, "", 3, false, 1000},
      {{"-time", "99999999999"}, 1033, "", 3, false, 600000},
      {{"-h", "1.2.3.4", "-eternal", "-t", "60", "-s", "2", "-p", "5000"},
       5000,
       "1.2.3.4",
       2,
       true,
       60000},
      {{"-repair"}, 1033, "", 3, false, 300000, true},
      {{"-r"}, 1033, "", 3, false, 300000, true},
      {{"-p", "-repair"}, 0, "", 3, false, 300000, false},
      {{"-eternal", "-repair", "-t", "60"}, 1033, "", 3, true, 60000, true},
  };
  for (const auto& c : cases) {
    // argv[0] holds the program name, as main would see it. The pointers point into c.Args, which
    // stays unchanged during the call.
    std::vector<const char*> argv = {"blastgridserver"};
    std::string text;
    for (const auto& a : c.Args) {
      argv.push_back(a.c_str());
      text += a + " ";
    }
    bg::ServerOptions o;
    std::string error;
    // The error text is printed on failure so that a refused line shows why.
    ASSERT_TRUE(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), o, error))
        << text << error;
    EXPECT_EQ(o.Port, c.Port) << text;
    EXPECT_EQ(o.Host, c.Host) << text;
    EXPECT_EQ(o.Settings.StartSpeed, c.Speed) << text;
    EXPECT_EQ(o.Settings.Eternal, c.Eternal) << text;
    EXPECT_EQ(o.Settings.MatchTime, c.MatchTime) << text;
    EXPECT_EQ(o.Settings.Repair, c.Repair) << text;
  }
}

TEST(ServerOptions, RefusedCommandLines) {
  // Refused lines: an option with no value left after it, a port outside 0..65535, a match time
  // that is zero, negative or not a number, and a speed whose low 8 bits are negative. 99999999999
  // is refused as a port but accepted and capped as a time.
  const std::vector<std::vector<std::string>> cases = {
      {"-p"},
      {"-h"},
      {"-s"},
      {"-t"},
      {"-p", "2000", "-time"},
      {"-p", "65536"},
      {"-p", "-1"},
      {"-p", "99999999999"},
      {"-t", "0"},
      {"-t", "-1"},
      {"-t", "never"},
      {"-s", "-1"},
      {"-s", "200"},  // low 8 bits -56
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv = {"blastgridserver"};
    std::string text;
    for (const auto& a : args) {
      argv.push_back(a.c_str());
      text += a + " ";
    }
    bg::ServerOptions o;
    std::string error;
    // The error must be non-empty and hold no newline, which keeps the binary's standard error to
    // a single line.
    EXPECT_FALSE(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
