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
#include "server/options.h"
#include "tests/support/child_process.h"
#include "tests/support/golden_recording.h"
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

}  // namespace
}  // namespace bg::test
