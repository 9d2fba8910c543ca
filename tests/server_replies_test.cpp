// The server core's replies and departures: the StatusReply, chat, the
// sender check, leaving, shutting down and silence.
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

// The clock shows the match time left, rounded down: 300000 - 1000 ms gives 4:59, a single
// millisecond left gives 0:00, and any overrun, even 0xFFFFFFFF, stays at 0:00. A full 600000 ms
// shows 0:00, while one second less shows 9:59.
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
    // A tick needs 100 ms since LastTickClock; with no time passed, the reply reflects the clock
    // fields exactly as set here.
    now = state.LastTickClock;  // no tick: the reply shows the clock as set
    // The player is made alive because a waiting player's first command starts a match and gets no
    // reply.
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
  // Both the odd silence count and the 5000 ms that would make a tick due show in the snapshot if
  // the chat were taken as a command.
  state.Slots[0].SilenceCount = 7;
  now += 5000;
  sink.Clear();
  auto before = Snapshot(state);
  Send(Concat({{CmdChat, 0, 2}, Text("hi")}), Peer(1));
  const Bytes relay = Concat({{8, 5, 8}, Text("[abc] hi"), {RecEnd}});
  // Three header bytes, the 8 bytes of "[abc] hi" and RecEnd give 12.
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
  // The sender promises 45 text bytes, and 3 + 45 fills exactly 48.
  chat.resize(48, 'x');
  Send(chat, Peer(1));
  ASSERT_EQ(sink.Sent.size(), 1u);
  const Bytes& out = sink.Sent[0].Bytes;
  ASSERT_EQ(out.size(), MaxDatagram);
  // Worked numbers: a 3-byte header, 44 text bytes and RecEnd make 48, and the 12 bytes of
  // "[ninechars] " leave room for only 32 of the 45 chat bytes.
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
    // Bob's silence count is set to 9 before the snapshot, so any change to it by a wrongly
    // accepted datagram shows as a difference.
    state.Slots[1].SilenceCount = 9;
    sink.Clear();
    auto before = Snapshot(state);
    // Send still returns true for a dropped datagram, so the server keeps running.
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
  // Slot 0's 8 bytes in bob's reply are back to those of a hidden figure with no score, the same
  // bytes a newcomer's own slot shows at join.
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
    // Input returns false when the last player's leave shuts the server down, and true when
    // Eternal keeps it up.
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
  // Ann's silence count rises by one for each reply sent to anyone, and her own command resets it.
  Input(CmdIdle, 0, Peer(1));  // ann's last datagram: her own reply makes 1
  EXPECT_EQ(state.Slots[0].SilenceCount, 1);
  sink.Clear();
  for (int i = 1; i <= 20; ++i) {
    now += 100;
    Input(CmdIdle, 1, Peer(2));
  }
  EXPECT_TRUE(state.Connected(0));
  // After twenty of bob's replies she stands at 21 and is still connected; the next reply removes
  // her.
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
  // The reply that removes her is built before her slot is cleared, so bob sees her score and
  // figure for one more reply.
  EXPECT_EQ(r[6], 3) << "the removing reply still shows the old score";
  EXPECT_EQ(r[10], 255) << "and the figure hidden";
  EXPECT_TRUE(sink.To(Peer(1)).empty()) << "no message about a removal";

  now += 100;
  Input(CmdIdle, 1, Peer(2));
  EXPECT_EQ(LastReply(Peer(2))[6], 0);
  // Her late datagram is a stranger's now.
  sink.Clear();
  // Her slot is free now, so the sender check drops her datagram and nothing is sent.
  Input(CmdIdle, 0, Peer(1));
  EXPECT_TRUE(sink.Sent.empty());
}

TEST_F(Connections, LonePlayerIsNeverRemovedAndChatDoesNotKeepAlive) {
  JoinAlive("ann", Peer(1));
  // With no other player to receive replies, ann's own replies keep resetting her count, so she is
  // never removed.
  for (int i = 0; i < 100; ++i) {
    now += 100;
    Input(CmdIdle, 0, Peer(1));
  }
  EXPECT_TRUE(state.Connected(0));

  JoinAlive("bob", Peer(2));
  for (int i = 0; i < 25; ++i) {
    // Chat does not reset the sender's silence count, so bob's 25 replies push ann past the limit
    // even though she keeps chatting.
    Send(Concat({{CmdChat, 0, 1}, Text("x")}), Peer(1));
    now += 100;
    Input(CmdIdle, 1, Peer(2));
  }
  EXPECT_FALSE(state.Connected(0));
  EXPECT_TRUE(state.Connected(1));
}

}  // namespace
