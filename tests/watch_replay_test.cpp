// Recording and replaying: a golden session recorded through the server
// core's sink, read back, and served by the replay's core and by the real
// blastgridreplay to a client that joins as it joins any server. What the
// client gets is what the recording holds, in order, each datagram within
// one tick of its recorded time.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "protocol/recording.h"
#include "replay/core.h"
#include "tests/support/child_process.h"
#include "tests/support/golden_recording.h"
#include "tests/support/udp_peer.h"

namespace bg::test {
namespace {

constexpr std::uint32_t Tick = 100;

struct Sent {
  Endpoint To;
  std::vector<std::uint8_t> Bytes;
  std::uint32_t At;
};

class CaptureOut final : public DatagramOut {
 public:
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    Log.push_back({to, std::vector<std::uint8_t>(data, data + len), Now});
  }
  std::vector<Sent> Log;
  std::uint32_t Now = 0;
};

Recording Read(const std::vector<std::uint8_t>& bytes) {
  Recording r;
  EXPECT_EQ(ReadRecording(bytes.data(), bytes.size(), r), RecordingError::None);
  return r;
}

const Endpoint Viewer{0x0100007fu, 42000};
const std::vector<std::uint8_t> Join = {CmdQuit, SlotNone, 3, 'v', 'i', 'e'};
const std::uint8_t Idle[] = {CmdIdle, 0};

// Plays until `until` in steps of `step` ms, the viewers sending their
// inputs every 100 ms as clients do; false once the replay is over.
bool PlayUntil(ReplayCore& core, CaptureOut& out, std::uint32_t until,
               std::initializer_list<Endpoint> viewers, std::uint32_t step = 10) {
  for (; out.Now < until; out.Now += step) {
    if (out.Now % 100 < step)
      for (const Endpoint& v : viewers) core.HandleDatagram(Idle, sizeof Idle, v, out.Now);
    if (!core.Advance(out.Now)) return false;
  }
  return true;
}

TEST(Recording, HoldsEveryDatagramSentToAllOfEachMatch) {
  for (const char* name : {"crowded", "short_matches"}) {
    SCOPED_TRACE(name);
    const GoldenRecording golden = RecordGolden(name);
    ASSERT_EQ(golden.Error, "");
    ASSERT_GE(golden.Files.size(), 2u);  // these sessions play several matches
    // The matches' shared datagrams, one after the other, are the tail of
    // everything sent to all (what went before the first match is not kept).
    std::vector<std::vector<std::uint8_t>> shared;
    for (const auto& file : golden.Files) {
      const Recording r = Read(file);
      EXPECT_NE(r.Header.Length, Unfinished);
      EXPECT_EQ(r.Header.Theme, "golden");
      EXPECT_FALSE(r.Header.Names[0].empty());
      std::uint32_t last = 0;
      for (const RecordingEntry& e : r.Entries) {
        EXPECT_GE(e.Time, last);
        last = e.Time;
        if (e.Kind == EntryShared) shared.push_back(e.Bytes);
      }
      EXPECT_EQ(r.Header.Length, last);
    }
    ASSERT_LE(shared.size(), golden.SentToAll.size());
    const std::size_t skip = golden.SentToAll.size() - shared.size();
    for (std::size_t i = 0; i < shared.size(); ++i)
      ASSERT_EQ(shared[i], golden.SentToAll[skip + i]) << "datagram " << i;
  }
}

TEST(Replay, AViewerGetsTheRecordingInOrderAndAtPace) {
  const GoldenRecording golden = RecordGolden("crowded");
  ASSERT_EQ(golden.Error, "");
  const Recording match = Read(golden.Files[1]);
  CaptureOut out;
  ReplayCore core({match}, out, ReplaySettings{});
  out.Now = 1000;
  core.HandleDatagram(Join.data(), Join.size(), Viewer, out.Now);
  while (PlayUntil(core, out, out.Now + 1000, {Viewer}, 7)) {
  }

  ASSERT_GE(out.Log.size(), 1u);
  EXPECT_EQ(out.Log[0].Bytes, (std::vector<std::uint8_t>{CmdQuit, 0}));
  ASSERT_EQ(out.Log.size(), match.Entries.size() + 1);
  for (std::size_t i = 0; i < match.Entries.size(); ++i) {
    const Sent& s = out.Log[i + 1];
    ASSERT_EQ(s.Bytes, match.Entries[i].Bytes) << "entry " << i;
    EXPECT_EQ(s.To, Viewer);
    EXPECT_LE(s.At - 1000 - match.Entries[i].Time, Tick) << "entry " << i;
  }
}

TEST(Replay, ALateViewerGetsTheArenaSoFarAndThenTheSameStream) {
  const GoldenRecording golden = RecordGolden("crowded");
  const Recording match = Read(golden.Files[1]);
  CaptureOut out;
  ReplayCore core({match}, out, ReplaySettings{});
  const Endpoint late{0x0100007fu, 42001};
  core.HandleDatagram(Join.data(), Join.size(), Viewer, 0);
  PlayUntil(core, out, match.Header.Length / 2, {Viewer});
  const std::size_t before = out.Log.size();
  core.HandleDatagram(Join.data(), Join.size(), late, out.Now);

  // The late viewer's picture, tile by tile, is the first viewer's.
  std::uint8_t early[ArenaCells] = {}, caught[ArenaCells] = {};
  for (std::size_t i = 0; i < out.Log.size(); ++i) {
    std::uint8_t* view = out.Log[i].To == Viewer ? early : caught;
    ReadRecords(out.Log[i].Bytes.data(), out.Log[i].Bytes.size(),
                [&](const std::uint8_t* r, std::size_t) {
                  if (r[0] == RecTile) view[r[1] * ArenaRows + r[2]] = r[3];
                });
  }
  for (int c = 1; c < ArenaColumns - 1; ++c) {
    for (int r = 1; r < ArenaRows - 1; ++r) {
      if (IsPillarCell(c, r) || early[c * ArenaRows + r] == TileFloor) continue;
      EXPECT_EQ(caught[c * ArenaRows + r], early[c * ArenaRows + r]) << c << "," << r;
    }
  }
  // Its sync ends with the last StatusReply, and from then on both get the same.
  ASSERT_GT(out.Log.size(), before + 1);
  EXPECT_EQ(out.Log.back().Bytes.size(), StatusReplySize);
  const std::size_t synced = out.Log.size();
  PlayUntil(core, out, match.Header.Length / 2 + 2000, {Viewer, late});
  std::vector<std::vector<std::uint8_t>> a, b;
  for (std::size_t i = synced; i < out.Log.size(); ++i)
    (out.Log[i].To == Viewer ? a : b).push_back(out.Log[i].Bytes);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST(Replay, PauseDoubleSpeedAndSkip) {
  const GoldenRecording golden = RecordGolden("crowded");
  std::vector<Recording> matches = {Read(golden.Files[1]), Read(golden.Files[2])};
  CaptureOut out;
  ReplaySettings settings;
  settings.Paused = true;
  ReplayCore core(matches, out, settings);
  core.HandleDatagram(Join.data(), Join.size(), Viewer, 0);
  core.Advance(5000);
  EXPECT_EQ(core.Position(), 0u);
  EXPECT_EQ(core.Command("pause", 5000), "playing.\n");
  core.Advance(6000);
  EXPECT_EQ(core.Position(), 1000u);
  EXPECT_EQ(core.Command("d", 6000), "double speed.\n");
  core.Advance(7000);
  EXPECT_EQ(core.Position(), 3000u);
  EXPECT_EQ(core.Command("skip", 7000), "skipped to the next match.\n");
  EXPECT_EQ(core.Match(), 1);
  EXPECT_EQ(core.Position(), 0u);
  EXPECT_EQ(core.Command("skip", 7000), "this is the last match.\n");
  EXPECT_EQ(core.Command("what", 7000), "commands: pause, double, skip, quit.\n");
}

// With -keys a viewer's game keys are the console: a key acts when pressed,
// not while held, and only a viewer's keys count.
TEST(Replay, ViewerKeysSteerOnAPress) {
  const GoldenRecording golden = RecordGolden("crowded");
  std::vector<Recording> matches = {Read(golden.Files[1]), Read(golden.Files[2])};
  for (const bool keys : {false, true}) {
    CaptureOut out;
    ReplaySettings settings;
    settings.ViewerKeys = keys;
    ReplayCore core(matches, out, settings);
    auto press = [&](std::uint8_t command, const Endpoint& from, std::uint32_t now) {
      const std::uint8_t input[] = {command, 0};
      core.HandleDatagram(input, sizeof input, from, now);
      core.Advance(now);
    };
    core.HandleDatagram(Join.data(), Join.size(), Viewer, 0);
    core.TakeLines();
    press(CmdIdle | BombBit, Viewer, 1000);                        // pause
    press(CmdIdle | BombBit, Viewer, 2000);                        // still held: nothing more
    press(CmdIdle | BombBit, Endpoint{0x0100007fu, 42001}, 2500);  // not a viewer
    EXPECT_EQ(core.Position(), keys ? 1000u : 2500u) << keys;
    press(CmdIdle, Viewer, 3000);
    press(CmdIdle | BombBit, Viewer, 3000);  // pressed again: on it goes
    press(CmdUp, Viewer, 3000);              // double speed
    press(CmdUp, Viewer, 4000);
    EXPECT_EQ(core.Position(), keys ? 3000u : 4000u) << keys;
    press(CmdRight, Viewer, 4000);  // the next match
    EXPECT_EQ(core.Match(), keys ? 1 : 0) << keys;
    const std::vector<std::string> lines = core.TakeLines();
    // paused, playing, double speed, the next match's line, skipped
    EXPECT_EQ(lines.size(), keys ? 5u : 0u) << keys;
  }
  EXPECT_EQ(PressedKey(CmdIdle, CmdIdle | BombBit), ViewerKey::Pause);
  EXPECT_EQ(PressedKey(CmdRight, CmdRight), ViewerKey::None);
  EXPECT_EQ(PressedKey(CmdDown, CmdLeft), ViewerKey::None);
}

// The real program on loopback with a recording file, and a test client.
TEST(ReplayProgram, ServesARecordingToAClientAtItsPace) {
  // The shortest whole match of a session of short matches: a few seconds.
  const GoldenRecording golden = RecordGolden("short_matches");
  std::size_t pick = 0;
  Recording match;
  for (std::size_t i = 0; i + 1 < golden.Files.size(); ++i) {
    Recording r = Read(golden.Files[i]);
    if (r.Entries.size() > 30 && (match.Entries.empty() || r.Header.Length < match.Header.Length)) {
      match = std::move(r);
      pick = i;
    }
  }
  ASSERT_FALSE(match.Entries.empty());
  const std::string path = std::string(BG_TEST_TMP) + "/replay-exact.bgrec";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(golden.Files[pick].data()),
            static_cast<std::streamsize>(golden.Files[pick].size()));
  }
  const std::uint16_t port = testing::FreeUdpPort();
  testing::ChildProcess replay;
  ASSERT_TRUE(replay.Start(BG_REPLAY_BIN, {"-h", "127.0.0.1", "-p", std::to_string(port), path}));
  ASSERT_TRUE(replay.WaitForOutput("on port", 5000)) << replay.Output();

  testing::UdpPeer client;
  client.Send(port, Join);
  const std::int64_t joined = testing::NowMs();
  auto reply = client.Receive(2000);
  ASSERT_TRUE(reply) << replay.Output();
  EXPECT_EQ(*reply, (std::vector<std::uint8_t>{CmdQuit, 0}));
  // The client's own inputs keep it a viewer; they go out every 100 ms.
  std::int64_t nextInput = joined;
  std::size_t i = 0;
  for (; i < match.Entries.size(); ++i) {
    std::optional<testing::Bytes> d;
    while (!d) {
      if (testing::NowMs() >= nextInput) {
        client.Send(port, {CmdIdle, 0});
        nextInput += 100;
      }
      d = client.Receive(static_cast<int>(std::max<std::int64_t>(1, nextInput - testing::NowMs())));
      if (testing::NowMs() - joined > match.Header.Length + 5000) break;
    }
    ASSERT_TRUE(d) << "entry " << i << " never came";
    ASSERT_EQ(*d, match.Entries[i].Bytes) << "entry " << i;
    const std::int64_t late = testing::NowMs() - joined - match.Entries[i].Time;
    EXPECT_LE(late, static_cast<std::int64_t>(Tick)) << "entry " << i;
    EXPECT_GE(late, -static_cast<std::int64_t>(Tick)) << "entry " << i;
  }
  EXPECT_EQ(replay.Wait(5000), 0) << replay.Output();
}

TEST(ReplayProgram, RefusesADamagedOrForeignFileWithOneLine) {
  const GoldenRecording golden = RecordGolden("short_matches");
  std::vector<std::uint8_t> newer = golden.Files[0];
  newer[4] = RecordingVersion + 1;
  std::vector<std::uint8_t> cut(golden.Files[0].begin(), golden.Files[0].end() - 1);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Line;
  } cases[] = {
      {"foreign", {'h', 'e', 'l', 'l', 'o'}, "not a blastgrid recording"},
      {"newer", newer, "newer format"},
      {"cut", cut, "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = std::string(BG_TEST_TMP) + "/replay-" + c.Name + ".bgrec";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.Bytes.data()),
               static_cast<std::streamsize>(c.Bytes.size()));
    testing::ChildProcess replay;
    ASSERT_TRUE(replay.Start(BG_REPLAY_BIN, {"-p", "0", path}));
    EXPECT_EQ(replay.Wait(5000), 2);
    EXPECT_NE(replay.Output().find(c.Line), std::string::npos) << replay.Output();
  }
}

}  // namespace
}  // namespace bg::test
