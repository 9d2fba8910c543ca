// The server's recording and spectators, through its options and the real
// program on loopback: files per match, the keep limit, a missing directory,
// SIGTERM; spectators who watch without a slot and change nothing. The
// recording format's reader is tested against every cut and a table of
// damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "protocol/recording.h"
#include "protocol/watchers.h"
#include "server/options.h"
#include "tests/support/child_process.h"
#include "tests/support/golden_recording.h"
#include "tests/support/memory_store.h"
#include "tests/support/udp_peer.h"

namespace bg::test {
namespace {

using testing::Bytes;
using testing::ChildProcess;
using testing::Loopback;
using testing::UdpPeer;

TEST(WatchOptions, RecordingAndSpectatorOptions) {
  struct Case {
    std::vector<const char*> Args;
    bool Ok;
    const char* Error;
  };
  const Case cases[] = {
      {{"-d", "/tmp/r", "-k", "3", "-l", "night", "-v", "1040", "-w", "2"}, true, ""},
      {{"-dir", "/tmp/r"}, true, ""},
      {{"-d"}, false, "option -d needs a value"},
      {{"-k", "0"}, false, "keep count 0 must be 1 or more"},
      {{"-v", "0"}, false, "spectator port 0 is outside 1 to 65535"},
      {{"-v", "1033"}, false, "the spectator port must differ from the game's port"},
      {{"-w", "65"}, false, "spectator count 65 is outside 1 to 64"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"blastgridserver"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    ServerOptions o;
    std::string error;
    EXPECT_EQ(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), o, error), c.Ok)
        << c.Args[0];
    EXPECT_EQ(error, c.Error);
  }
  ServerOptions o;
  std::string error;
  const char* argv[] = {"s", "-d", "/tmp/r", "-k", "3", "-l", "night", "-v", "1040", "-w", "2"};
  ASSERT_TRUE(ParseServerOptions(11, argv, o, error));
  EXPECT_EQ(o.RecordDirectory, "/tmp/r");
  EXPECT_EQ(o.KeepRecordings, 3);
  EXPECT_EQ(o.Theme, "night");
  EXPECT_EQ(o.SpectatorPort, 1040);
  EXPECT_EQ(o.MaxSpectators, 2);
}

TEST(RecordingFormat, EveryCutAndDamageGivesAReasonNeverACrash) {
  const GoldenRecording golden = RecordGolden("short_matches");
  ASSERT_FALSE(golden.Files.empty());
  const std::vector<std::uint8_t>& file = golden.Files[0];
  Recording whole;
  ASSERT_EQ(ReadRecording(file.data(), file.size(), whole), RecordingError::None);
  // Every cut reads as a shorter match or as cut short.
  for (std::size_t n = 0; n < file.size(); ++n) {
    Recording r;
    const RecordingError e = ReadRecording(file.data(), n, r);
    ASSERT_TRUE(e == RecordingError::Truncated || e == RecordingError::None ||
                (n == 0 && e == RecordingError::Foreign))
        << n << ": " << RecordingErrorText(e);
    if (e == RecordingError::None) {
      EXPECT_LT(r.Entries.size(), whole.Entries.size());
    }
  }
  // The packed form reads back the same; cut, it is cut short or damaged.
  const std::vector<std::uint8_t> packed = PackRecording(file);
  Recording unpacked;
  ASSERT_EQ(ReadRecording(packed.data(), packed.size(), unpacked), RecordingError::None);
  EXPECT_EQ(unpacked.Header.Packing, PackedDeflate);
  ASSERT_EQ(unpacked.Entries.size(), whole.Entries.size());
  for (std::size_t i = 0; i < whole.Entries.size(); ++i)
    EXPECT_EQ(unpacked.Entries[i].Bytes, whole.Entries[i].Bytes);
  EXPECT_LT(packed.size() * 2, file.size());
  for (std::size_t n = RecordingHeaderSize; n < packed.size(); n += 7) {
    Recording r;
    const RecordingError e = ReadRecording(packed.data(), n, r);
    EXPECT_TRUE(e == RecordingError::Truncated || e == RecordingError::Damaged) << n;
  }
  const struct {
    std::size_t At;
    std::uint8_t Value;
    RecordingError Error;
  } damage[] = {
      {0, 'X', RecordingError::Foreign},
      {4, RecordingVersion + 1, RecordingError::Newer},
      {4, 0, RecordingError::Damaged},
      {21, 9, RecordingError::Damaged},                        // winner
      {22, 200, RecordingError::Damaged},                      // theme length
      {46, 12, RecordingError::Damaged},                       // a name's length
      {RecordingHeaderSize + 1, 77, RecordingError::Damaged},  // entry kind
  };
  for (const auto& d : damage) {
    std::vector<std::uint8_t> bad = file;
    bad[d.At] = d.Value;
    Recording r;
    EXPECT_EQ(ReadRecording(bad.data(), bad.size(), r), d.Error) << d.At;
  }
}

// A StatusReply with these scores, slot `hopper` (if any) in the winner's
// hop with its figure up at height y.
std::vector<std::uint8_t> Status(std::int8_t base, int hopper = -1, std::uint8_t y = 100) {
  StatusView view;
  for (int i = 0; i < SlotCount; ++i) {
    view.Scores[i] = static_cast<std::int8_t>(base + i);
    const auto figure = BuildFigureRecord(i, 20, 20, i == hopper ? 36 : 0);
    std::copy(figure.begin(), figure.end(), view.Figures[i]);
    if (i == hopper) view.Figures[i][3] = y;
  }
  std::vector<std::uint8_t> reply(StatusReplySize);
  BuildStatusReply(reply.data(), view);
  return reply;
}

// The header's result: the scores of the last status kept, and the last slot
// seen hopping with its figure up and in sight; over several batches handed
// on, and for each match of its own.
TEST(ServerRecording, TheHeaderHoldsTheLastScoresAndTheWinner) {
  MemoryStore store;
  MatchRecorder recorder(store, 300000, "t");
  const char* names[SlotCount] = {"a", "b", "c", "d", "e"};
  const std::uint8_t start[] = {RecMusic, RecEnd};
  std::uint32_t now = 1000;
  auto match = [&](std::initializer_list<std::vector<std::uint8_t>> statuses) {
    recorder.Shared(start, sizeof start);
    recorder.EndTurn(now, names);
    for (const auto& reply : statuses) {
      now += 700;  // a batch goes out at least every second
      recorder.Status(reply.data(), now);
      recorder.EndTurn(now, names);
    }
  };
  match({Status(1), Status(2, 3), Status(7, 1, 240), Status(4)});
  match({Status(-2, 4), Status(9)});
  match({Status(5)});
  recorder.Close();
  ASSERT_EQ(store.Files.size(), 3u);
  const struct {
    std::int8_t Base;
    std::uint8_t Winner;
  } expected[] = {{4, 3}, {9, 4}, {5, NoWinner}};
  for (std::size_t m = 0; m < 3; ++m) {
    Recording r;
    ASSERT_EQ(ReadRecording(store.Files[m].data(), store.Files[m].size(), r), RecordingError::None);
    EXPECT_EQ(r.Header.Winner, expected[m].Winner) << m;
    for (int i = 0; i < SlotCount; ++i)
      EXPECT_EQ(r.Header.Scores[i], expected[m].Base + i) << m << " " << i;
    EXPECT_EQ(r.Header.Names[4], "e");
  }
}

std::vector<std::filesystem::path> Recordings(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == RecordingSuffix) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// One player who idles fast: a match starts with the first input, and with
// a match time of 1 second, after the winner's hop, a new one about every
// two seconds.
void Idle(UdpPeer& player, std::uint16_t port, int ms) {
  const std::int64_t end = testing::NowMs() + ms;
  while (testing::NowMs() < end) {
    player.Send(port, Bytes{CmdIdle, 0});
    while (player.Receive(0)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(ServerRecording, OneFilePerMatchTheNewestKeptAndClosedOnSigterm) {
  const std::string dir = std::string(BG_TEST_TMP) + "/recordings";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ChildProcess server;
  const std::uint16_t port =
      testing::StartServer(server, {"-t", "1", "-d", dir, "-k", "2", "-l", "classic"});
  ASSERT_NE(port, 0) << server.Output();
  UdpPeer player;
  std::uint8_t join[MaxDatagram];
  player.Send(port, Bytes(join, join + BuildJoinRequest(join, "solo")));
  ASSERT_EQ(player.Receive(2000), (Bytes{CmdQuit, 0}));
  Idle(player, port, 4000);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(5000), 0) << server.Output();

  const auto files = Recordings(dir);
  ASSERT_EQ(files.size(), 2u) << server.Output();
  for (const auto& path : files) {
    const std::string text = testing::ReadFile(path.string());
    Recording r;
    ASSERT_EQ(ReadRecording(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), r),
              RecordingError::None)
        << path;
    EXPECT_NE(r.Header.Length, Unfinished) << "closed cleanly";
    EXPECT_EQ(r.Header.Packing, PackedDeflate);
    EXPECT_EQ(r.Header.Names[0], "solo");
    EXPECT_EQ(r.Header.Theme, "classic");
    EXPECT_EQ(r.Header.MatchTime, 1000u);
    EXPECT_GT(r.Entries.size(), 3u);
  }
}

TEST(ServerRecording, AMissingDirectoryGivesOneLineAndPlayGoesOn) {
  ChildProcess server;
  const std::uint16_t port =
      testing::StartServer(server, {"-d", std::string(BG_TEST_TMP) + "/no/such/dir", "-t", "1"});
  ASSERT_NE(port, 0);
  UdpPeer player;
  std::uint8_t join[MaxDatagram];
  player.Send(port, Bytes(join, join + BuildJoinRequest(join, "solo")));
  ASSERT_EQ(player.Receive(2000), (Bytes{CmdQuit, 0}));
  Idle(player, port, 2500);
  player.Send(port, Bytes{CmdIdle, 0});
  EXPECT_TRUE(
      player.ReceiveUntil([](const Bytes& d) { return d.size() == StatusReplySize; }, 2000));
  EXPECT_GE(server.CountLines("starting game"), 2);
  EXPECT_EQ(server.CountLines("recording: cannot create"), 1) << server.Output();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(5000), 0);
}

TEST(Spectators, WatchWithoutASlotChangeNothingAndAreCapped) {
  const std::uint16_t watchPort = testing::FreeUdpPort();
  ChildProcess server;
  const std::uint16_t port =
      testing::StartServer(server, {"-v", std::to_string(watchPort), "-w", "1"});
  ASSERT_NE(port, 0) << server.Output();
  UdpPeer player, spectator, second;
  std::uint8_t join[MaxDatagram];
  const Bytes joinBytes(join, join + BuildJoinRequest(join, "p"));
  player.Send(port, joinBytes);
  ASSERT_EQ(player.Receive(2000), (Bytes{CmdQuit, 0}));
  player.Send(port, Bytes{CmdIdle, 0});  // starts the match
  ASSERT_TRUE(server.WaitForOutput("starting game...", 2000));
  std::size_t longest = 0;
  player.Drain(longest);

  // The spectator joins late: slot 0 in the reply, the arena so far, the status.
  spectator.Send(watchPort, joinBytes);
  Endpoint from;
  ASSERT_EQ(spectator.Receive(2000, &from), (Bytes{CmdQuit, 0}));
  EXPECT_EQ(from, Loopback(watchPort));
  int tiles = 0;
  auto d = spectator.Receive(2000);
  for (; d && (*d)[0] != RecScore; d = spectator.Receive(2000))
    tiles += static_cast<int>(std::count(d->begin(), d->end(), RecTile));
  ASSERT_TRUE(d) << "the sync ends with a StatusReply";
  EXPECT_GT(tiles, 20) << "bricks of the running match";
  player.Send(port, Bytes{CmdIdle, 0});
  auto before = player.ReceiveUntil([](const Bytes& b) { return b[0] == RecScore; }, 2000);
  ASSERT_TRUE(before);
  const Bytes status = *before;
  spectator.Drain(longest);

  // Walking and bombing in slot 0 from the spectators' port moves nobody.
  for (std::uint8_t command : {CmdRight, CmdDown, static_cast<std::uint8_t>(CmdIdle | BombBit)})
    for (int i = 0; i < 5; ++i) spectator.Send(watchPort, Bytes{command, 0});
  player.Send(port, Bytes{CmdIdle, 0});
  auto after =
      player.ReceiveUntil([](const Bytes& b) { return b.size() == StatusReplySize; }, 2000);
  ASSERT_TRUE(after);
  EXPECT_EQ(status[6], (*after)[6]) << "slot 0's score is as it was";
  EXPECT_EQ(status[9], (*after)[9]) << "slot 0's figure has not walked right";
  if (status[10] != 255 && (*after)[10] != 255) {  // a new figure blinks
    EXPECT_EQ(status[10], (*after)[10]) << "nor down";
  }
  // ... and each input got a StatusReply, at most one per 50 ms.
  int replies = 0;
  while (auto r = spectator.Receive(200)) replies += (*r)[0] == RecScore;
  EXPECT_GE(replies, 1);
  EXPECT_LE(replies, 3);

  // A second spectator finds the cap of one taken.
  second.Send(watchPort, joinBytes);
  EXPECT_EQ(second.Receive(2000), (Bytes{CmdQuit, SlotRefused}));
  // The player still plays alone.
  EXPECT_EQ(server.CountLines("joined game"), 1);
}

// Watchers are found by a hint per port: ports that share a hint, a
// stranger on a watcher's port, and watchers that leave (the last one moves
// into the gap) never get one watcher's answer to another or to a stranger;
// nor do strangers on ports 0 and 1 and their residues, which the hints
// with no watcher lead to, before anyone joined or after all left.
TEST(Spectators, EachInputIsAnsweredToItsOwnWatcherOnly) {
  struct Out final : DatagramOut {
    void SendTo(const Endpoint& to, const std::uint8_t*, std::size_t len) override {
      if (len == StatusReplySize) Answered.push_back(to);
    }
    std::vector<Endpoint> Answered;
  } out;
  Watchers watchers(out, 8);
  const Endpoint a{0x0100007fu, 1000}, b{0x0100007fu, 1128}, c{0x0200007fu, 1000},
      d{0x0100007fu, 2000}, stranger{0x0300007fu, 1128};
  const std::vector<Endpoint> nobody = {{0, 0}, {0, 1}, {0, 128}, {0, 129}, {0x0100007fu, 1}};
  std::uint8_t join[MaxDatagram];
  const std::size_t joinLength = BuildJoinRequest(join, "w");
  const std::vector<std::uint8_t> reply = Status(0);
  std::uint32_t now = 0;
  const std::uint8_t idle[] = {CmdIdle, 0}, quit[] = {CmdQuit, 0};
  // Each round: every one of `from` sends an input; the answers, in order.
  auto round = [&](std::vector<Endpoint> from) {
    now += 100;
    watchers.Status(reply.data(), now);
    out.Answered.clear();
    from.insert(from.end(), nobody.begin(), nobody.end());
    for (const Endpoint& e : from) watchers.HandleDatagram(idle, sizeof idle, e, now);
    return out.Answered;
  };
  EXPECT_EQ(round({a, b}), std::vector<Endpoint>{});
  for (const Endpoint& w : {a, b, c, d}) watchers.HandleDatagram(join, joinLength, w, now);
  ASSERT_EQ(watchers.Count(), 4);
  EXPECT_EQ(round({a, b, c, d, stranger}), (std::vector<Endpoint>{a, b, c, d}));
  watchers.HandleDatagram(quit, sizeof quit, a, now);  // d moves into a's place
  EXPECT_EQ(round({a, b, c, d, stranger}), (std::vector<Endpoint>{b, c, d}));
  watchers.HandleDatagram(quit, sizeof quit, b, now);
  EXPECT_EQ(round({b, c, d, stranger}), (std::vector<Endpoint>{c, d}));
  EXPECT_EQ(watchers.Count(), 2);
  watchers.HandleDatagram(quit, sizeof quit, d, now);  // the last one leaves
  EXPECT_EQ(round({c, d}), (std::vector<Endpoint>{c}));
  watchers.HandleDatagram(quit, sizeof quit, c, now);
  EXPECT_EQ(round({a, b, c, d, stranger}), std::vector<Endpoint>{});
  EXPECT_EQ(watchers.Count(), 0);
}

}  // namespace
}  // namespace bg::test
