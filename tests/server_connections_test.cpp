// The server core's connections, driven datagram by datagram with a fake
// sink and hand-picked clock readings: join, refusal, newcomer sync, leave,
// shutdown, silence, chat, the StatusReply and hostile datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"
#include "tests/support/invariants.h"

using namespace bg;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
  Endpoint To;
  ::Bytes Bytes;
};

class FakeSink final : public ServerSink {
 public:
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    if (len > MaxDatagram) ADD_FAILURE() << "sent a datagram of " << len << " bytes";
    Sent.push_back({to, Bytes(data, data + len)});
  }
  void Console(const std::string& line) override { Lines.push_back(line); }

  std::vector<Bytes> To(const Endpoint& e) const {
    std::vector<Bytes> out;
    for (const auto& s : Sent)
      if (s.To == e) out.push_back(s.Bytes);
    return out;
  }
  void Clear() {
    Sent.clear();
    Lines.clear();
  }

  std::vector<::Sent> Sent;
  std::vector<std::string> Lines;
};

// Player k (1..9) lives at 10.0.0.k, port 40000 + k.
Endpoint Peer(int k) {
  const std::uint8_t b[4] = {10, 0, 0, static_cast<std::uint8_t>(k)};
  Endpoint e;
  std::memcpy(&e.Address, b, 4);
  e.Port = static_cast<std::uint16_t>(40000 + k);
  return e;
}

std::string PeerText(int k) {
  return "10.0.0." + std::to_string(k) + ":" + std::to_string(40000 + k);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Everything a test may compare before and after a dropped datagram.
std::vector<long long> Snapshot(const ServerState& state) {
  std::vector<long long> v;
  for (const auto& s : state.Slots) {
    v.insert(v.end(),
             {s.Port, s.Address, s.SilenceCount, s.X, s.Y, s.LifeCounter, s.Disease, s.BombsLeft,
              s.FlameRange, s.Speed, s.Score, s.Facing, s.WalkPhase, s.IdleCount});
    v.insert(v.end(), s.Name, s.Name + sizeof s.Name);
    v.insert(v.end(), s.StatusCache, s.StatusCache + 5);
  }
  v.insert(v.end(), state.Arena, state.Arena + ArenaCells);
  v.insert(v.end(), {state.LastTickClock, state.MatchStartClock});
  return v;
}

class Connections : public ::testing::Test {
 protected:
  Connections() {
    // An open floor, so the player pass finds nothing to do under anybody.
    std::memset(state.Arena, CellFloor, sizeof state.Arena);
  }

  // The core takes over the state as the test left it, handles the
  // datagram, and the state shows what became of it.
  bool Send(const Bytes& d, const Endpoint& from) {
    core->Restore(state);
    const bool on = core->HandleDatagram(d.data(), d.size(), from, now);
    state = core->State();
    return on;
  }
  // A server started with other settings, in the state as it stands.
  void Restart(const ServerSettings& settings) {
    core = std::make_unique<ServerCore>(settings, sink, random);
  }
  bool Input(std::uint8_t command, int slot, const Endpoint& from) {
    return Send({command, static_cast<std::uint8_t>(slot)}, from);
  }
  // Joins and returns the slot of the JoinReply (6 when refused).
  int Join(const std::string& name, const Endpoint& from) {
    // Built by hand: the client's builder would cut the name to 8 bytes.
    Bytes d = Concat({{CmdQuit, SlotNone, static_cast<std::uint8_t>(name.size())}, Text(name)});
    std::size_t before = sink.Sent.size();
    Send(d, from);
    for (std::size_t i = before; i < sink.Sent.size(); ++i)
      if (sink.Sent[i].To == from && sink.Sent[i].Bytes.size() == 2) return sink.Sent[i].Bytes[1];
    return -1;
  }
  // Joins and puts the player on the floor, alive, so its commands reach
  // walking and idling instead of the match start.
  int JoinAlive(const std::string& name, const Endpoint& from) {
    int slot = Join(name, from);
    if (slot >= 0 && slot < SlotCount) {
      state.Slots[slot].LifeCounter = LifeAlive;
      state.Slots[slot].X = 16 * (2 * slot + 1);
      state.Slots[slot].Y = 164;  // row 11, clear of the cells the tests set
    }
    return slot;
  }
  // The last StatusReply sent to e: 45 bytes opening with the clock record.
  Bytes LastReply(const Endpoint& e) const {
    auto all = sink.To(e);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->size() == StatusReplySize && (*it)[0] == RecScore && (*it)[1] == SlotClock)
        return *it;
    return {};
  }

  FakeSink sink;
  StdRandom random;
  std::unique_ptr<ServerCore> core = std::make_unique<ServerCore>(ServerSettings{}, sink, random);
  ServerState state;
  std::uint32_t now = 1000;
};

Bytes NeverUsed(int i) {
  auto s = static_cast<std::uint8_t>(i);
  return {RecScore, s, 0, RecPlayer, s, 0, 255, 0};
}

TEST_F(Connections, JoinSendsReplySyncStatusAndMessageInOrder) {
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  auto got = sink.To(Peer(1));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Bytes{4, 0}));
  EXPECT_EQ(got[1], (Bytes{RecEnd})) << "an open floor leaves the sync with RecEnd alone";
  // Newcomer hidden, every other slot never used, clock at the full 5:00.
  EXPECT_EQ(got[2], Concat({{9, 5, 5, 0},
                            {9, 0, 0, 6, 0, 0, 255, 0},
                            NeverUsed(1),
                            NeverUsed(2),
                            NeverUsed(3),
                            NeverUsed(4),
                            {RecEnd}}));
  EXPECT_EQ(got[3], Concat({{8, 0, 3}, Text("ann"), {8, 5, 11}, Text("ann joined."), {RecEnd}}));
  EXPECT_EQ(sink.Lines, std::vector<std::string>{"ann (" + PeerText(1) + ") joined game.\n"});
  EXPECT_EQ(state.Slots[0].LifeCounter, 0);
  EXPECT_EQ(state.Slots[0].Score, 0);
  EXPECT_EQ(state.Slots[0].SilenceCount, 1);
}

TEST_F(Connections, JoinMessageGoesToEveryoneAndNamesStayWithinNineBytes) {
  JoinAlive("ann", Peer(1));
  sink.Clear();
  Bytes d = {4, 5, 12};
  for (char c : std::string("abcdefghijkl")) d.push_back(static_cast<std::uint8_t>(c));
  Send(d, Peer(2));
  EXPECT_STREQ(state.Slots[1].Name, "abcdefghi");
  const Bytes message =
      Concat({{8, 1, 9}, Text("abcdefghi"), {8, 5, 17}, Text("abcdefghi joined."), {RecEnd}});
  EXPECT_EQ(message.size(), 2 * 9 + 15u);
  EXPECT_EQ(sink.To(Peer(1)).back(), message);
  EXPECT_EQ(sink.To(Peer(2)).back(), message);
}

TEST_F(Connections, EmptyNameJoinsWithLeadingSpace) {
  ASSERT_EQ(Join("", Peer(1)), 0);
  EXPECT_EQ(sink.To(Peer(1)).back(), Concat({{8, 0, 0, 8, 5, 8}, Text(" joined."), {RecEnd}}));
  EXPECT_EQ(sink.Lines.at(0), " (" + PeerText(1) + ") joined game.\n");
}

TEST_F(Connections, ControlBytesInNamesCannotForgeConsoleLines) {
  const std::string name = "x\nevil\x1b";
  ASSERT_EQ(Join(name, Peer(1)), 0);
  EXPECT_EQ(sink.Lines.at(0), "x?evil? (" + PeerText(1) + ") joined game.\n");
  // The players still get the name as it was sent.
  EXPECT_EQ(sink.To(Peer(1)).back(),
            Concat({{8, 0, 7}, Text(name), {8, 5, 15}, Text(name + " joined."), {RecEnd}}));
}

TEST_F(Connections, SixthPlayerGetsExactlyRefusal) {
  for (int k = 1; k <= 5; ++k) ASSERT_EQ(Join("p" + std::to_string(k), Peer(k)), k - 1);
  sink.Clear();
  auto before = Snapshot(state);
  EXPECT_EQ(Join("six", Peer(6)), SlotRefused);
  ASSERT_EQ(sink.Sent.size(), 1u) << "nobody else learns of the refusal";
  EXPECT_EQ(sink.Sent[0].To, Peer(6));
  EXPECT_EQ(sink.Sent[0].Bytes, (Bytes{4, 6}));
  EXPECT_EQ(sink.Lines, std::vector<std::string>{"player (" + PeerText(6) +
                                                 ") was rejected due to too many players.\n"});
  EXPECT_EQ(Snapshot(state), before);
}

TEST_F(Connections, JoinTakesLowestFreeSlot) {
  for (int k = 1; k <= 5; ++k) JoinAlive("p" + std::to_string(k), Peer(k));
  Input(CmdQuit, 1, Peer(2));
  EXPECT_FALSE(state.Connected(1));
  EXPECT_EQ(Join("new", Peer(7)), 1);
}

TEST_F(Connections, NewcomerSyncNamesThenTilesColumnByColumn) {
  // Four players with 9-byte names: three name records fill the first datagram.
  for (int k = 1; k <= 4; ++k) JoinAlive(std::string(9, static_cast<char>('a' + k)), Peer(k));
  state.Cell(1, 1) = CellItemBomb;
  state.Cell(1, 2) = CellBrick;
  state.Cell(3, 1) = CellBrickDisease;
  state.Cell(3, 2) = CellItemDisease;
  state.Cell(5, 5) = 0x3f;
  // Not sent: flames, burning items, crumbling bricks, bombs, walls.
  state.Cell(5, 1) = 2;
  state.Cell(5, 3) = CellBurning;
  state.Cell(7, 1) = CellCrumbling;
  state.Cell(7, 3) = CellBomb;
  state.Cell(9, 1) = CellWall;
  state.Cell(13, 11) = CellBrickSpeed;
  sink.Clear();
  ASSERT_EQ(Join("eve", Peer(5)), 4);

  auto got = sink.To(Peer(5));
  // JoinReply, sync datagrams, StatusReply, join message.
  ASSERT_GE(got.size(), 5u);
  std::vector<Bytes> sync(got.begin() + 1, got.end() - 2);
  std::vector<Bytes> records;
  for (const auto& d : sync) {
    EXPECT_LE(d.size(), MaxDatagram);
    ASSERT_EQ(d.back(), RecEnd);
    EXPECT_EQ(
        ReadRecords(d.data(), d.size(),
                    [&](const std::uint8_t* r, std::size_t n) { records.emplace_back(r, r + n); }),
        ReadResult::Done);
  }
  ASSERT_EQ(sync.size(), 2u);
  EXPECT_EQ(sync[0].size(), 3 * 12 + 1u) << "a fourth name record would not fit with its RecEnd";

  std::vector<Bytes> expected;
  for (int j = 0; j < 4; ++j)
    expected.push_back(Concat(
        {{8, static_cast<std::uint8_t>(j), 9}, Text(std::string(9, static_cast<char>('b' + j)))}));
  // Open items show as themselves, bricks as a brick whatever they hide.
  const Bytes tiles[] = {{7, 1, 1, 13}, {7, 1, 2, 3}, {7, 3, 1, 3},
                         {7, 3, 2, 16}, {7, 5, 5, 3}, {7, 13, 11, 3}};
  for (const Bytes& t : tiles) expected.push_back(t);
  EXPECT_EQ(records, expected);
}

TEST_F(Connections, NewcomerSyncFlushesAtMarginAndMayEndWithRecEndAlone) {
  for (int r = 1; r <= 11; ++r) state.Cell(1, r) = CellBrick;  // 11 tiles: 44 bytes
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  auto got = sink.To(Peer(1));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1].size(), 45u);
  EXPECT_EQ(got[2], (Bytes{RecEnd}));

  // A whole arena of bricks: every datagram but the last holds 11 tiles.
  ServerSettings eternal;
  eternal.Eternal = true;
  Restart(eternal);
  Input(CmdQuit, 0, Peer(1));
  for (int c = 1; c <= 13; ++c)
    for (int r = 1; r <= 11; ++r)
      state.Cell(c, r) = (c % 2 == 0 && r % 2 == 0) ? CellWall : CellBrickRange;
  sink.Clear();
  ASSERT_EQ(Join("bob", Peer(2)), 0);
  got = sink.To(Peer(2));
  std::vector<Bytes> sync(got.begin() + 1, got.end() - 2);
  std::size_t tiles = 0;
  for (std::size_t i = 0; i < sync.size(); ++i) {
    if (i + 1 < sync.size()) {
      EXPECT_EQ(sync[i].size(), 45u);
    }
    tiles += (sync[i].size() - 1) / 4;
  }
  EXPECT_EQ(tiles, 13u * 11 - 30);
}

TEST_F(Connections, StatusReplyClock) {
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  struct Case {
    std::uint32_t MatchTime, Elapsed;
    std::uint8_t Minutes, Seconds;
  } cases[] = {
      {300000, 0, 5, 0},      {300000, 1000, 4, 59},  {300000, 299999, 0, 0},
      {300000, 300000, 0, 0}, {300000, 300001, 0, 0}, {600000, 0, 0, 0},
      {600000, 1000, 9, 59},  {120000, 500, 1, 59},   {300000, 0xFFFFFFFF, 0, 0},
  };
  for (const auto& c : cases) {
    ServerSettings settings;
    settings.MatchTime = c.MatchTime;
    Restart(settings);
    state.MatchStartClock = 5000;
    state.LastTickClock = 5000 + c.Elapsed;
    now = state.LastTickClock;  // no tick: the reply shows the clock as set
    state.Slots[0].LifeCounter = LifeAlive;
    Input(CmdIdle, 0, Peer(1));
    Bytes r = LastReply(Peer(1));
    ASSERT_EQ(r.size(), StatusReplySize);
    EXPECT_EQ(r[2], c.Minutes) << c.MatchTime << " " << c.Elapsed;
    EXPECT_EQ(r[3], c.Seconds) << c.MatchTime << " " << c.Elapsed;
  }
}

TEST_F(Connections, ChatIsRelayedToAllAndNothingElseHappens) {
  JoinAlive("abc", Peer(1));
  JoinAlive("bo", Peer(2));
  state.Slots[0].SilenceCount = 7;
  now += 5000;
  sink.Clear();
  auto before = Snapshot(state);
  Send(Concat({{CmdChat, 0, 2}, Text("hi")}), Peer(1));
  const Bytes relay = Concat({{8, 5, 8}, Text("[abc] hi"), {RecEnd}});
  EXPECT_EQ(relay.size(), 12u);
  ASSERT_EQ(sink.Sent.size(), 2u);
  EXPECT_EQ(sink.To(Peer(1)), std::vector<Bytes>{relay});
  EXPECT_EQ(sink.To(Peer(2)), std::vector<Bytes>{relay});
  EXPECT_EQ(Snapshot(state), before) << "no silence reset, no tick, no reply";
}

TEST_F(Connections, ChatTooLongIsCutToFortyEightBytes) {
  JoinAlive("ninechars", Peer(1));
  sink.Clear();
  Bytes chat = {CmdChat, 0, 45};
  chat.resize(48, 'x');
  Send(chat, Peer(1));
  ASSERT_EQ(sink.Sent.size(), 1u);
  const Bytes& out = sink.Sent[0].Bytes;
  ASSERT_EQ(out.size(), MaxDatagram);
  EXPECT_EQ(out[2], 44);  // "[ninechars] " + 32 bytes of text
  EXPECT_EQ(out.back(), RecEnd);
}

TEST_F(Connections, SenderCheckDropsStrangersAndFreeSlots) {
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  Endpoint otherPort = Peer(1);
  otherPort.Port = 50000;
  Endpoint otherAddress = Peer(9);
  otherAddress.Port = Peer(1).Port;
  struct Case {
    const char* What;
    Bytes Datagram;
    Endpoint From;
  } cases[] = {
      {"slot 1 named by slot 0's player", {CmdIdle, 1}, Peer(1)},
      {"slot 1 quit by slot 0's player", {CmdQuit, 1}, Peer(1)},
      {"free slot 3", {CmdDown | BombBit, 3}, Peer(1)},
      {"free slot 3 from a stranger", {CmdIdle, 3}, Peer(7)},
      {"slot 0 from its address, another port", {CmdIdle, 0}, otherPort},
      {"slot 0 from its port, another address", {CmdQuit, 0}, otherAddress},
      {"chat for slot 1 from slot 0's player", {CmdChat, 1, 1, 'x'}, Peer(1)},
  };
  for (const auto& c : cases) {
    state.Slots[1].SilenceCount = 9;
    sink.Clear();
    auto before = Snapshot(state);
    EXPECT_TRUE(Send(c.Datagram, c.From)) << c.What;
    EXPECT_TRUE(sink.Sent.empty()) << c.What;
    EXPECT_TRUE(sink.Lines.empty()) << c.What;
    EXPECT_EQ(Snapshot(state), before) << c.What;
  }
}

TEST_F(Connections, LeaveHidesFigureClearsScoreAndTellsTheOthers) {
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  state.Slots[0].Score = 4;
  sink.Clear();
  EXPECT_TRUE(Input(CmdQuit, 0, Peer(1)));
  EXPECT_FALSE(state.Connected(0));
  EXPECT_EQ(state.Slots[0].Score, 0);
  EXPECT_EQ(state.Slots[0].StatusCache[3], 255);
  EXPECT_TRUE(sink.To(Peer(1)).empty()) << "the leaver is sent nothing";
  EXPECT_EQ(sink.To(Peer(2)), std::vector<Bytes>{Concat({{8, 5, 9}, Text("ann left."), {RecEnd}})});
  EXPECT_EQ(sink.Lines, std::vector<std::string>{"ann (" + PeerText(1) + ") left game.\n"});
  // The unsent reply of the leave still counted for bob.
  EXPECT_EQ(state.Slots[1].SilenceCount, 2);

  Input(CmdIdle, 1, Peer(2));
  Bytes r = LastReply(Peer(2));
  ASSERT_EQ(r.size(), StatusReplySize);
  EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 12), (Bytes{9, 0, 0, 6, 0, 0, 255, 0}));
}

TEST_F(Connections, LastLeaveShutsDownUnlessEternal) {
  for (bool eternal : {false, true}) {
    SCOPED_TRACE(eternal);
    ServerSettings settings;
    settings.Eternal = eternal;
    Restart(settings);
    int slot = JoinAlive("ann", Peer(1));
    ASSERT_EQ(slot, 0);
    sink.Clear();
    EXPECT_EQ(Input(CmdQuit, 0, Peer(1)), eternal);
    std::vector<std::string> lines = {"ann (" + PeerText(1) + ") left game.\n",
                                      "all players left.\n"};
    if (!eternal) lines.push_back("server shut down due to no players any more.\n");
    EXPECT_EQ(sink.Lines, lines);
    EXPECT_TRUE(sink.Sent.empty());
    for (int i = 0; i < SlotCount; ++i) EXPECT_FALSE(state.Connected(i));
  }
  // With the eternal flag the server takes the next player.
  EXPECT_EQ(Join("bob", Peer(2)), 0);
}

TEST_F(Connections, SilentPlayerIsRemovedAtTheTwentyFirstReplyForOthers) {
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  state.Slots[0].Score = 3;
  Input(CmdIdle, 0, Peer(1));  // ann's last datagram: her own reply makes 1
  EXPECT_EQ(state.Slots[0].SilenceCount, 1);
  sink.Clear();
  for (int i = 1; i <= 20; ++i) {
    now += 100;
    Input(CmdIdle, 1, Peer(2));
  }
  EXPECT_TRUE(state.Connected(0));
  EXPECT_EQ(state.Slots[0].SilenceCount, 21);
  EXPECT_TRUE(sink.Lines.empty());

  now += 100;
  Input(CmdIdle, 1, Peer(2));
  EXPECT_FALSE(state.Connected(0));
  EXPECT_EQ(sink.Lines,
            std::vector<std::string>{"ann (" + PeerText(1) +
                                     ") was removed due to not responding any more.\n"});
  Bytes r = LastReply(Peer(2));
  ASSERT_EQ(r.size(), StatusReplySize);
  EXPECT_EQ(r[6], 3) << "the removing reply still shows the old score";
  EXPECT_EQ(r[10], 255) << "and the figure hidden";
  EXPECT_TRUE(sink.To(Peer(1)).empty()) << "no message about a removal";

  now += 100;
  Input(CmdIdle, 1, Peer(2));
  EXPECT_EQ(LastReply(Peer(2))[6], 0);
  // Her late datagram is a stranger's now.
  sink.Clear();
  Input(CmdIdle, 0, Peer(1));
  EXPECT_TRUE(sink.Sent.empty());
}

TEST_F(Connections, LonePlayerIsNeverRemovedAndChatDoesNotKeepAlive) {
  JoinAlive("ann", Peer(1));
  for (int i = 0; i < 100; ++i) {
    now += 100;
    Input(CmdIdle, 0, Peer(1));
  }
  EXPECT_TRUE(state.Connected(0));

  JoinAlive("bob", Peer(2));
  for (int i = 0; i < 25; ++i) {
    Send(Concat({{CmdChat, 0, 1}, Text("x")}), Peer(1));
    now += 100;
    Input(CmdIdle, 1, Peer(2));
  }
  EXPECT_FALSE(state.Connected(0));
  EXPECT_TRUE(state.Connected(1));
}

TEST_F(Connections, EffectTickRunsOnlyAfterHundredMilliseconds) {
  JoinAlive("ann", Peer(1));
  struct Case {
    std::uint32_t Last, Now, After;
  } cases[] = {
      {1000, 1050, 1000},
      {1000, 1099, 1000},
      {1000, 1100, 1100},
      {1000, 90000, 90000},
      {0xFFFFFFF0u, 0x10, 0xFFFFFFF0u},
      {0xFFFFFFF0u, 0x60, 0x60},
  };
  for (const auto& c : cases) {
    state.LastTickClock = c.Last;
    now = c.Now;
    Input(CmdIdle, 0, Peer(1));
    EXPECT_EQ(state.LastTickClock, c.After) << c.Last << " -> " << c.Now;
  }
}

// The loop's calls into the game rules: a waiting player's first command
// starts the match and gets no reply; a living player's bomb bit drops a
// bomb and the rest of the command still idles and is answered.
TEST_F(Connections, LoopStepsHandOverToTheRules) {
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  sink.Clear();
  now += 100;
  Input(CmdIdle, 0, Peer(1));
  EXPECT_TRUE(LastReply(Peer(1)).empty()) << "the datagram that starts a match is not answered";
  EXPECT_GT(state.Slots[0].LifeCounter, LifeAlive);
  EXPECT_FALSE(sink.To(Peer(1)).empty()) << "the match-start sync";

  state.Slots[0].LifeCounter = LifeAlive;
  state.Slots[0].Disease = DiseaseNone;
  state.Slots[0].BombsLeft = 1;
  const CellPos cell = CellOfPosition(state.Slots[0].X, state.Slots[0].Y);
  sink.Clear();
  Input(CmdIdle | BombBit, 0, Peer(1));
  EXPECT_EQ(state.Cell(cell.Column, cell.Row), CellBomb);
  EXPECT_EQ(LastReply(Peer(1)).size(), StatusReplySize);
}

// Two deaths in one player pass: one text message goes out, the last one's.
TEST_F(Connections, KillMessageLastOneWins) {
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  state.Cell(1, 11) = 1;  // flames of bob's bomb under ann and under bob
  state.Cell(3, 11) = 1;
  sink.Clear();
  Input(CmdIdle, 0, Peer(1));
  const Bytes kill = Concat({{8, 5, 22}, Text("bob was killed by bob."), {RecEnd}});
  for (const Endpoint& e : {Peer(1), Peer(2)}) {
    std::vector<Bytes> texts;
    for (const Bytes& d : sink.To(e))
      if (d[0] == RecText) texts.push_back(d);
    EXPECT_EQ(texts, std::vector<Bytes>{kill});
  }
  sink.Clear();
  Input(CmdIdle, 0, Peer(1));
  for (const Bytes& d : sink.To(Peer(1))) EXPECT_NE(d[0], RecText) << "no message is left waiting";
}

TEST_F(Connections, HostileDatagramsAreDroppedWithoutTrace) {
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  now += 1000;  // a tick would be due, so a datagram wrongly taken would show
  struct Case {
    const char* What;
    Bytes Datagram;
  } cases[] = {
      {"empty", {}},
      {"one byte", {CmdIdle}},
      {"join without its length byte", {4, 5}},
      {"join length byte lying", {4, 5, 9, 'a', 'b'}},
      {"chat without its length byte", {CmdChat, 0}},
      {"chat length byte lying", {CmdChat, 0, 20, 'x'}},
      {"command 6", {6, 0}},
      {"command 7", {7, 0}},
      {"command 9", {9, 0}},
      {"command 15", {15, 0}},
      {"quit with bomb bit", {CmdQuit | BombBit, 0}},
      {"chat with bomb bit", {CmdChat | BombBit, 0, 1, 'x'}},
      {"command 22", {22, 0}},
      {"command 0x25", {0x25, 0}},
      {"command 255", {255, 0}},
      {"slot 7", {CmdIdle, 7}},
      {"slot 255", {CmdIdle, 255}},
      {"join with slot 6", {4, 6, 0}},
      {"join with bomb bit", {4 | BombBit, 5, 0}},
  };
  for (const auto& c : cases) {
    sink.Clear();
    auto before = Snapshot(state);
    EXPECT_TRUE(Send(c.Datagram, Peer(1))) << c.What;
    EXPECT_TRUE(sink.Sent.empty()) << c.What;
    EXPECT_TRUE(sink.Lines.empty()) << c.What;
    EXPECT_EQ(Snapshot(state), before) << c.What;
  }
}

TEST_F(Connections, OverlongDatagramsAreReadOnlyToFortyEightBytes) {
  JoinAlive("ann", Peer(1));
  sink.Clear();
  Bytes idle(300, 0xAB);
  idle[0] = CmdIdle;
  idle[1] = 0;
  Send(idle, Peer(1));
  EXPECT_EQ(LastReply(Peer(1)).size(), StatusReplySize)
      << "taken as the idle command it begins with";

  Bytes join(300, 'n');
  join[0] = 4;
  join[1] = 5;
  join[2] = 200;  // promises 200 bytes; only 45 are read
  sink.Clear();
  EXPECT_EQ(Join("", Peer(1)), 1);  // the same endpoint may hold a second slot
  sink.Clear();
  Send(join, Peer(3));
  EXPECT_FALSE(state.Connected(2)) << "the length byte reaches past the 48 bytes read";
}

// Random datagrams, from players and strangers, half of them carrying the
// slot their sender holds: every datagram the server sends is well formed
// and within 48 bytes, and the state keeps every invariant after each one.
// The run must reach play (joins, replies, a match), or it proves nothing.
TEST_F(Connections, RandomDatagramsKeepEveryInvariant) {
  ServerSettings settings;
  settings.Eternal = true;
  settings.MatchTime = 20000;
  Restart(settings);
  state = ServerState();
  std::mt19937 rng(1234);
  int joins = 0, replies = 0;
  for (int i = 0; i < 20000; ++i) {
    Bytes d(rng() % 60);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    const Endpoint from = Peer(1 + static_cast<int>(rng() % 7));
    const int kind = static_cast<int>(rng() % 8);
    if (kind == 0 && d.size() >= 3) {  // a JoinRequest, its length byte true or not
      d[0] = CmdQuit;
      d[1] = SlotNone;
      if (rng() % 2) d[2] = static_cast<std::uint8_t>(d.size() - 3);
    } else if (kind <= 5 && d.size() >= 2) {  // a command, mostly from the slot's own player
      d[0] = static_cast<std::uint8_t>(rng() % 6 | (rng() % 4 == 0 ? BombBit : 0));
      d[1] = static_cast<std::uint8_t>(rng() % 6);
      for (int slot = 0; slot < SlotCount; ++slot)
        if (rng() % 8 && state.Connected(slot) && state.Slots[slot].Address == from.Address &&
            state.Slots[slot].Port == from.Port)
          d[1] = static_cast<std::uint8_t>(slot);
    }
    now += rng() % 120;
    sink.Clear();
    Send(d, from);
    for (const Sent& out : sink.Sent) {
      ASSERT_EQ(test::CheckDatagram(out.Bytes.data(), out.Bytes.size()), "") << "datagram " << i;
      joins += out.Bytes.size() == 2 && out.Bytes[1] < SlotCount;
      replies += out.Bytes.size() == StatusReplySize && out.Bytes[0] == RecScore;
    }
    ASSERT_EQ(test::CheckState(state), "") << "after datagram " << i;
  }
  EXPECT_GE(joins, 10);
  EXPECT_GE(replies, 1000);
  EXPECT_EQ(state.Cell(0, 0), CellWall) << "no match was ever started";
}

}  // namespace
