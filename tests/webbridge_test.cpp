// The browser bridge: its decisions on their own, then the real blastgridweb
// between WebSocket clients of the tests' own and a server on loopback,
// under hostile input.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "protocol/protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"
#include "tests/support/ws_client.h"
#include "webbridge/core.h"
#include "webbridge/options.h"

using namespace bg;
using namespace bg::web;
using namespace bg::testing;

namespace {

using Outcome = MessageAssembler::Outcome;

// One frame as fed to the assembler: its payload size, whether it opens a message (First), ends
// one (Final) and is binary, with the verdict Feed must give for it.
struct Piece {
  std::size_t Length;
  bool First, Final, Binary;
  Outcome Expected;
};

// The cases fix the limit at 48 bytes: 48 in one piece completes and 49 is TooLong, as are pieces
// of 40 and 9, while 20 and 28 complete at 48. A continuation with no opening piece stays Pending,
// and a second opening piece starts over, so 30 then 30 completes at 30, not 60.
TEST(WebBridgeCore, GathersPiecesIntoOneDatagramAndRefusesTheRest) {
  const struct {
    const char* Name;
    std::vector<Piece> Pieces;
    // Zero when no piece completes, and also for the empty message, which completes with length
    // zero.
    std::size_t Length;  // of the last complete message
  } cases[] = {
      {"one piece", {{2, true, true, true, Outcome::Complete}}, 2},
      {"a full datagram", {{48, true, true, true, Outcome::Complete}}, 48},
      {"one byte too many", {{49, true, true, true, Outcome::TooLong}}, 0},
      {"pieces adding up",
       {{20, true, false, true, Outcome::Pending}, {28, false, true, true, Outcome::Complete}},
       48},
      {"pieces adding up to too much",
       {{40, true, false, true, Outcome::Pending}, {9, false, true, true, Outcome::TooLong}},
       0},
      {"text", {{3, true, true, false, Outcome::NotBinary}}, 0},
      {"a piece with no start", {{3, false, true, true, Outcome::Pending}}, 0},
      {"a fresh start drops a half message",
       {{30, true, false, true, Outcome::Pending}, {30, true, true, true, Outcome::Complete}},
       30},
      {"empty", {{0, true, true, true, Outcome::Complete}}, 0},
  };
  // All pieces are cut from this one 64 KiB buffer; only each piece's length matters, not its
  // bytes.
  const Bytes data(1 << 16, 0x41);
  for (const auto& c : cases) {
    // A new assembler for each case, so a half message cannot carry into the next case.
    MessageAssembler assembler;
    std::size_t length = 0;
    for (const Piece& piece : c.Pieces) {
      EXPECT_EQ(assembler.Feed(data.data(), piece.Length, piece.First, piece.Final, piece.Binary),
                piece.Expected)
          << c.Name;
      // Length is read only on Complete, and the case checks the last completed message.
      if (piece.Expected == Outcome::Complete) length = assembler.Length();
    }
    EXPECT_EQ(length, c.Length) << c.Name;
  }
}

// With a burst of 5 and 10 messages a second, one token comes back every 100 ms. With a cap of two
// connections, a count of one is admitted and a count of two is not.
TEST(WebBridgeCore, RateSilenceQueueAndAdmission) {
  Limits limits;
  limits.BurstMessages = 5;
  limits.MessagesPerSecond = 10;
  limits.DroppedInARowToClose = 3;
  limits.SilenceMs = 1000;
  limits.MaxQueuedReplies = 2;
  limits.MaxConnections = 2;
  EXPECT_TRUE(Admit(limits, 1));
  EXPECT_FALSE(Admit(limits, 2));

  // A peer made at 1000 ms starts with a full bucket: five messages at that same instant relay and
  // the sixth drops.
  Peer peer = NewPeer(limits, 1000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(OnMessage(peer, limits, 2, 1000), Inbound::Relay);
  EXPECT_EQ(OnMessage(peer, limits, 2, 1000), Inbound::Drop);
  EXPECT_EQ(OnMessage(peer, limits, 2, 1099), Inbound::Drop) << "a token takes 100 ms";
  // The token that comes back at 1100 is spent at once, so the loop below, one message every 100
  // ms, always finds a fresh one.
  EXPECT_EQ(OnMessage(peer, limits, 2, 1100), Inbound::Relay);
  // Ten a second for a long time: always within the rate.
  for (std::uint32_t t = 1200; t < 5000; t += 100)
    EXPECT_EQ(OnMessage(peer, limits, 2, t), Inbound::Relay);
  // An empty message is dropped even with tokens to spare.
  EXPECT_EQ(OnMessage(peer, limits, 0, 5100), Inbound::Drop) << "an empty message";
  // A flood: the bucket empties, then dropping goes on until the close.
  Peer flood = NewPeer(limits, 0);
  // Nine messages at one instant: exactly five relay from the full bucket, the rest drop, and with
  // three drops allowed in a row the ninth verdict is Close.
  std::vector<Inbound> verdicts;
  for (int i = 0; i < 9; ++i) verdicts.push_back(OnMessage(flood, limits, 2, 0));
  EXPECT_EQ(verdicts.back(), Inbound::Close);
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), Inbound::Relay), 5);

  // Activity counts from the empty message at 5100, though it was dropped: with SilenceMs at 1000
  // the peer is not silent at 6099 but is at 6100. Counting from the last relay at 4900 would make
  // it silent by 5900.
  EXPECT_FALSE(IsSilent(peer, limits, 5100 + 999));
  EXPECT_TRUE(IsSilent(peer, limits, 5100 + 1000));
  // A clock that wraps around counts on.
  Peer late = NewPeer(limits, 0xffffff00u);
  // Made at 0xffffff00, at 0x100 the unsigned difference is 0x200, or 512 ms, which is under the
  // 1000 ms silence, and the full bucket still relays at 0x10.
  EXPECT_FALSE(IsSilent(late, limits, 0x100));
  EXPECT_EQ(OnMessage(late, limits, 2, 0x10), Inbound::Relay);

  // With MaxQueuedReplies at 2, two replies wait and a third closes the peer; after OnWritten a
  // reply can be queued again.
  EXPECT_EQ(OnReply(peer, limits), Outbound::Queue);
  EXPECT_EQ(OnReply(peer, limits), Outbound::Queue);
  EXPECT_EQ(OnReply(peer, limits), Outbound::Close);
  OnWritten(peer);
  EXPECT_EQ(OnReply(peer, limits), Outbound::Queue);
}

// The failing cases are --cert without --key, --port with no value, ports 0 and 65536, a zero
// connection cap, a server given by name rather than by address, and an unknown option. problem is
// filled exactly when reading fails.
TEST(WebBridgeOptions, ReadsTheCommandLine) {
  const struct {
    std::vector<const char*> Args;
    bool Good;
  } cases[] = {
      {{}, true},
      {{"--port", "9000", "--server", "127.0.0.2", "--server-port", "2000"}, true},
      {{"--cert", "c.pem", "--key", "k.pem", "--root", "/tmp"}, true},
      {{"--max-connections", "3", "--silence-seconds", "2", "--listen", "127.0.0.1"}, true},
      {{"--cert", "c.pem"}, false},
      {{"--port"}, false},
      {{"--port", "0"}, false},
      {{"--port", "65536"}, false},
      {{"--max-connections", "0"}, false},
      {{"--server", "host.example"}, false},
      {{"--color", "red"}, false},
  };
  for (const auto& c : cases) {
    // The program name goes first, as in a real argv.
    std::vector<const char*> argv = {"blastgridweb"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    BridgeOptions options;
    std::string problem;
    EXPECT_EQ(ReadBridgeOptions(static_cast<int>(argv.size()), argv.data(), options, problem),
              c.Good)
        << (c.Args.empty() ? "" : c.Args[0]) << " " << problem;
    EXPECT_EQ(problem.empty(), c.Good);
  }
  BridgeOptions options;
  std::string problem;
  const char* argv[] = {"blastgridweb",      "--port", "9000", "--max-connections", "3",
                        "--silence-seconds", "2"};
  ASSERT_TRUE(ReadBridgeOptions(7, argv, options, problem));
  EXPECT_EQ(options.Port, 9000);
  EXPECT_EQ(options.Limits.MaxConnections, 3u);
  // --silence-seconds is kept in milliseconds, so 2 becomes 2000.
  EXPECT_EQ(options.Limits.SilenceMs, 2000u);
}

#ifdef BG_WEB_BIN

// Each test gets its own directory under BG_TEST_TMP, removed and made again so no file from an
// earlier run is left.
std::string TempDir(const std::string& name) {
  const std::string dir = std::string(BG_TEST_TMP) + "/webbridge-" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The bridge on a free port in front of the server at serverPort, serving dir.
std::unique_ptr<ChildProcess> StartBridge(const std::string& dir, std::uint16_t serverPort,
                                          std::uint16_t& port,
                                          const std::vector<std::string>& more = {}) {
  // Up to five tries, each on a newly chosen free port. A bridge that does not print its
  // "blastgridweb: http" line within 5 s is given up on, and nullptr comes back after the fifth
  // failure.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = WsClient::FreeTcpPort();
    std::vector<std::string> args = {BG_WEB_BIN,
                                     "--listen",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port),
                                     "--server-port",
                                     std::to_string(serverPort),
                                     "--root",
                                     dir};
    args.insert(args.end(), more.begin(), more.end());
    auto bridge =
        std::make_unique<ChildProcess>(args, dir, std::vector<std::string>{}, dir + "/bridge.log");
    if (bridge->WaitForOutput("blastgridweb: http", 5000)) return bridge;
  }
  return nullptr;
}

// The peak resident size of a process, in KiB, from /proc.
long PeakKiB(pid_t pid) {
  // stol skips the spaces after the six-character label and stops at " kB". The result is -1 when
  // the line is absent, and also when the file cannot be read.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The bridge serves files from its root with a type chosen by extension, and joins a WebSocket
// client to a real server started on a free UDP port.
TEST(WebBridge, ServesThePageAndJoinsABrowserToTheRealServer) {
  const std::string dir = TempDir("join");
  std::ofstream(dir + "/index.html") << "<p>blastgrid page</p>";
  std::ofstream(dir + "/client.wasm") << "wasm";
  std::ofstream(dir + "/tune.ogg") << "ogg";
  const std::uint16_t serverPort = FreeUdpPort();
  ChildProcess server({BG_SERVER_BIN, "-h", "127.0.0.1", "-p", std::to_string(serverPort)}, dir, {},
                      dir + "/server.log");
  // The server counts as up once its output shows "running...".
  ASSERT_TRUE(server.WaitForOutput("running...", 10000)) << server.Output();
  std::uint16_t port = 0;
  auto bridge = StartBridge(dir, serverPort, port);
  ASSERT_TRUE(bridge);

  const std::string page = WsClient::HttpGet(port, "/");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
  EXPECT_NE(page.find("blastgrid page"), std::string::npos) << page;
  const std::string wasm = WsClient::HttpGet(port, "/client.wasm");
  EXPECT_NE(wasm.find("application/wasm"), std::string::npos) << wasm;
  const std::string tune = WsClient::HttpGet(port, "/tune.ogg");
  EXPECT_NE(tune.find("audio/ogg"), std::string::npos) << tune;
  // A path that climbs out of the root must not reach the system's password file.
  EXPECT_TRUE(WsClient::HttpGet(port, "/../../etc/passwd").find("root:") == std::string::npos);

  WsClient browser;
  ASSERT_TRUE(browser.Connect(port));
  ASSERT_TRUE(browser.SendBinary({4, 5, 3, 'w', 'e', 'b'}));
  const auto reply = browser.Receive(3000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Bytes{4, 0})) << "the first slot";
  EXPECT_TRUE(server.WaitForOutput("web (127.0.0.1", 3000)) << server.Output();
  // A desktop player beside it: the server tells the two apart by their sockets.
  UdpPeer desktop;
  desktop.Send(serverPort, {4, 5, 4, 'd', 'e', 's', 'k'});
  // While waiting, datagrams whose first byte is not 4, the byte the browser's reply began with,
  // are skipped.
  const auto desktopReply = desktop.ReceiveUntil([](const Bytes& d) { return d[0] == 4; }, 3000);
  ASSERT_TRUE(desktopReply);
  // The desktop's reply differs from the browser's only in its second byte.
  EXPECT_EQ(*desktopReply, (Bytes{4, 1}));
  // Records reach the browser as messages of at most a datagram each.
  const auto records = browser.Receive(3000);
  ASSERT_TRUE(records);
  // No message handed to the browser may be larger than MaxDatagram.
  EXPECT_LE(records->size(), MaxDatagram);
}

// The server's stand-in: answers each datagram with one record datagram, and
// a datagram that starts with 0xee with a flood of them.
class EchoServer {
 public:
  // The thread starts in the constructor; thread_ is declared after peer_, stop_ and received_, so
  // those exist before Run uses them.
  EchoServer() : thread_([this] { Run(); }) {}
  // Run checks stop_ after each receive, which waits at most 50 ms, and after each flood batch, so
  // join does not wait long.
  ~EchoServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return peer_.Port(); }
  int Received() const { return received_; }

 private:
  // The flood goes out a thousand at a time between the answers.
  void Run() {
    Endpoint floodTo;
    int floodLeft = 0;
    const Bytes reply = {RecSound, 2, RecEnd};
    while (!stop_) {
      Endpoint from;
      // While a flood is due, Receive does not wait, so the flood keeps going; otherwise it waits
      // up to 50 ms.
      if (const auto datagram = peer_.Receive(floodLeft > 0 ? 0 : 50, &from)) {
        ++received_;
        // A datagram starting with 0xee sets up a flood of 200,000 replies to its sender,
        // replacing any flood still under way; any other datagram, empty ones too, gets a single
        // reply.
        if (!datagram->empty() && (*datagram)[0] == 0xee) {
          floodTo = from;
          floodLeft = 200000;
        } else {
          peer_.Send(from, reply);
        }
      }
      // At most a thousand flood replies per pass, so datagrams from other senders are still read
      // between batches.
      for (int i = 0; i < 1000 && floodLeft > 0; ++i, --floodLeft) peer_.Send(floodTo, reply);
    }
  }
  UdpPeer peer_;
  std::atomic<bool> stop_{false};
  // Atomic because the test thread reads it while Run counts.
  std::atomic<int> received_{0};
  std::thread thread_;
};

TEST(WebBridge, HostileBrowsersNeitherGrowItNorStopPlay) {
  // The soft limit on open files is raised to 4096, or to the hard limit if that is lower; 1,000
  // client sockets plus the rest need at least 1,100.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &files);
  ASSERT_GE(files.rlim_cur, 1100u) << "too few file descriptors for 1,000 connections";

  const std::string dir = TempDir("hostile");
  std::ofstream(dir + "/index.html") << "page";
  EchoServer server;
  std::uint16_t port = 0;
  // A cap of eight connections and a silence limit of two seconds.
  auto bridge =
      StartBridge(dir, server.Port(), port, {"--max-connections", "8", "--silence-seconds", "2"});
  ASSERT_TRUE(bridge);

  // One good player sends every 100 ms through it all and counts the answers.
  WsClient good;
  ASSERT_TRUE(good.Connect(port));
  std::atomic<bool> playing{true};
  std::atomic<int> sent{0}, answered{0};
  // The player sends one idle command, then counts every message that arrives in the next 100 ms,
  // so several answers in one window all count.
  std::thread player([&] {
    while (playing && !good.Closed()) {
      good.SendBinary({CmdIdle, 0});
      ++sent;
      const std::int64_t due = NowMs() + 100;
      while (MsUntil(due) > 0)
        if (good.Receive(MsUntil(due))) ++answered;
    }
  });

  // Oversized, text and malformed messages each end their connection.
  const std::vector<std::pair<const char*, std::function<bool(WsClient&)>>> bad = {
      {"49 bytes", [](WsClient& c) { return c.SendBinary(Bytes(49, 1)); }},
      {"a megabyte", [](WsClient& c) { return c.SendBinary(Bytes(1 << 20, 1)); }},
      {"text",
       [](WsClient& c) {
         // Opcode 1 marks a text frame.
         return c.SendFrame(1, {'h', 'i'});
       }},
      {"pieces past 48",
       [](WsClient& c) {
         // A 40-byte binary frame that is not final, then a 40-byte continuation with opcode 0: 80
         // bytes, past the 48 a message may hold.
         return c.SendFrame(2, Bytes(40, 1), false) && c.SendFrame(0, Bytes(40, 1));
       }},
      {"an unmasked frame",
       [](WsClient& c) {
         return c.SendRaw({0x82, 0x02, 1, 2});
       }},
      {"reserved bits",
       [](WsClient& c) {
         return c.SendRaw({0xf2, 0x80, 0, 0, 0, 0});
       }},
      {"an unknown opcode", [](WsClient& c) { return c.SendFrame(5, {1}); }},
      {"a length past 2^63",
       [](WsClient& c) {
         return c.SendRaw({0x82, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0});
       }},
  };
  // What send returns is not checked, because the bridge may close the connection part way
  // through. Each client must see the close within 3 s.
  for (const auto& [name, send] : bad) {
    WsClient client;
    ASSERT_TRUE(client.Connect(port)) << name;
    send(client);
    EXPECT_TRUE(client.WaitForClose(3000)) << name;
  }

  // 1,000 connections at once: no more than the cap get their WebSocket.
  {
    // All thousand clients stay in the vector until the block ends, so their connections are open
    // at once; each upgrade waits at most 500 ms.
    std::vector<std::unique_ptr<WsClient>> crowd;
    int upgraded = 0;
    for (int i = 0; i < 1000; ++i) {
      crowd.push_back(std::make_unique<WsClient>());
      if (crowd.back()->Connect(port, 500)) ++upgraded;
    }
    std::printf("1,000 connections: %d upgraded\n", upgraded);
    EXPECT_LE(upgraded, 7) << "eight at most, the good player among them";
    EXPECT_GE(upgraded, 1);
  }

  // A flood from one connection: most is dropped, then it is closed.
  {
    // Datagrams reaching the server are counted from here.
    const int before = server.Received();
    WsClient flood;
    ASSERT_TRUE(flood.Connect(port));
    // The loop ends early once a send fails, which is how the close shows.
    for (int i = 0; i < 5000 && flood.SendBinary({CmdIdle, 1}); ++i) {
    }
    EXPECT_TRUE(flood.WaitForClose(3000));
    // The good player's ten a second, plus the flood's first burst.
    EXPECT_LT(server.Received() - before, 200);
  }

  // A client that never reads while the server floods it is dropped.
  {
    WsClient deaf;
    ASSERT_TRUE(deaf.Connect(port, 2000, 4096));
    // 0xee makes the echo server flood this connection, while the client never reads.
    deaf.SendBinary({0xee});
    // It keeps sending, so it is never silent: only its reading is wanting.
    const std::int64_t until = NowMs() + 5000;
    // An idle command every 100 ms for up to 5 s; the loop ends early only when sending fails.
    while (MsUntil(until) > 0 && deaf.SendBinary({CmdIdle, 2}))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Time left on the clock means sending failed before the 5 s ran out.
    EXPECT_GT(MsUntil(until), 0) << "still open";
    EXPECT_TRUE(deaf.WaitForClose(5000));
  }

  // A connection that says nothing after its upgrade is let go.
  {
    WsClient silent;
    ASSERT_TRUE(silent.Connect(port));
    // Two seconds of silence are allowed, and the close must come within five.
    EXPECT_TRUE(silent.WaitForClose(5000));
  }

  playing = false;
  player.join();
  EXPECT_FALSE(good.Closed());
  // At least nine in ten of the good player's messages were answered through every case above.
  EXPECT_GE(answered, sent * 9 / 10) << "sent " << sent;
  const long peak = PeakKiB(bridge->Pid());
  std::printf("bridge peak resident size: %ld KiB; the good player: %d sent, %d answered\n", peak,
              sent.load(), answered.load());
  // The bridge's peak resident size stays under 32 MiB, and it is still running.
  EXPECT_LT(peak, 32 * 1024);
  EXPECT_TRUE(bridge->Running());
}

#endif

}  // namespace
