// The server core's loop steps and hostile datagrams: the effect tick's
// timing, the hand-over to the rules, the kill message, and datagrams that
// must be dropped or read only in part.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"
#include "tests/support/connection_harness.h"
#include "tests/support/invariants.h"

using namespace bg;
using namespace bg::test;

namespace {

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
