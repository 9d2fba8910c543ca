// The client's link over real loopback sockets: what it sends and what it
// accepts as the server's answer.
#include <gtest/gtest.h>

#include "client/link.h"
#include "protocol/protocol.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using bg::testing::Bytes;
using bg::testing::UdpPeer;

namespace {

// Opens and binds the link to an ephemeral loopback port, then records the bound endpoint in
// `own_` so test peers can send to it.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Open());
    ASSERT_TRUE(link_.Bind(bg::testing::Loopback(0)));
    own_ = udp::LocalEndpoint(link_.Socket);
  }
  void TearDown() override { link_.Close(); }
  ServerLink link_;
  Endpoint own_;
};

// The join is `CmdQuit`, `SlotNone`, a length and the name; the ten-letter name arrives with
// length 8 and only its first eight letters. After the reply grants slot 3, each command, chat and
// leave datagram carries 3 as its second byte; the chat also carries a length and the text.
TEST_F(Link, SendsEveryDatagramToTheServerWithItsSlot) {
  UdpPeer server;
  link_.SendJoin(server.Address(), "Alexandria");
  EXPECT_EQ(server.Receive(2000),
            (Bytes{CmdQuit, SlotNone, 8, 'A', 'l', 'e', 'x', 'a', 'n', 'd', 'r'}));
  server.Send(own_, {CmdQuit, 3});
  ASSERT_EQ(link_.AwaitJoinReply(2000), JoinResult::Accepted);
  EXPECT_EQ(link_.OwnSlot, 3);
  link_.SendCommand(CmdLeft | BombBit);
  EXPECT_EQ(server.Receive(2000), (Bytes{0x13, 3}));
  link_.SendChat("hi");
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdChat, 3, 2, 'h', 'i'}));
  link_.SendLeave();
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdQuit, 3}));
}

// In every case a stranger sends a well-formed slot reply first, so only a datagram from the
// joined server's address may decide the result. The silent case waits only 200 ms, which keeps
// the table quick.
TEST_F(Link, TheFirstServerDatagramIsTheReplyAndStrangersAreDropped) {
  struct Case {
    const char* What;
    Bytes Reply;  // empty: the server stays silent
    JoinResult Result;
  } cases[] = {
      {"a slot", {CmdQuit, 4}, JoinResult::Accepted},
      {"the refusal", {CmdQuit, SlotRefused}, JoinResult::Refused},
      {"too short to hold a slot", {CmdQuit}, JoinResult::Refused},
      {"records before any reply", {RecEnd}, JoinResult::Refused},
      {"silence", {}, JoinResult::NoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    UdpPeer server, stranger;
    link_.SendJoin(server.Address(), "");
    stranger.Send(own_, {CmdQuit, 1});
    if (!c.Reply.empty()) server.Send(own_, c.Reply);
    EXPECT_EQ(link_.AwaitJoinReply(c.Reply.empty() ? 200 : 2000), c.Result);
    std::uint8_t buffer[MaxDatagram];
    // Empties the socket with zero-timeout receives, so a stranger's or server's leftover datagram
    // cannot be read as the next case's reply.
    while (link_.Receive(buffer, sizeof buffer, 0) != udp::ReceiveTimedOut) {
    }
  }
}

// `Receive` returns `FromElsewhere` for a stranger's datagram, the byte count for the server's
// own, and `ReceiveTimedOut` when nothing is waiting.
TEST_F(Link, ReceiveNamesWhoSentADatagram) {
  UdpPeer server, stranger;
  link_.ServerAddress = server.Address();
  std::uint8_t buffer[MaxDatagram];
  stranger.Send(own_, {RecEnd});
  EXPECT_EQ(link_.Receive(buffer, sizeof buffer, 2000), ServerLink::FromElsewhere);
  server.Send(own_, {RecMusic, RecEnd});
  EXPECT_EQ(link_.Receive(buffer, sizeof buffer, 2000), 2);
  EXPECT_EQ(link_.Receive(buffer, sizeof buffer, 0), udp::ReceiveTimedOut);
}

// The ping figure's sends and replies: the join and the commands, not the
// chat or the leave (the server answers neither), and StatusReplies from
// the server only.
TEST_F(Link, NotesAnsweredSendsAndStatusRepliesForThePingFigure) {
  // The meter is attached by pointer, so every send and receive after this line notes its times
  // there.
  SharedPingMeter ping;
  link_.Ping = &ping;
  UdpPeer server, stranger;
  std::uint8_t reply[MaxDatagram];
  ASSERT_EQ(BuildStatusReply(reply, StatusView{}), StatusReplySize);
  const Bytes status(reply, reply + StatusReplySize);
  std::uint8_t buffer[MaxDatagram];
  link_.SendJoin(server.Address(), "");
  link_.SendChat("hi");
  link_.SendLeave();
  stranger.Send(own_, status);
  EXPECT_EQ(link_.Receive(buffer, sizeof buffer, 2000), ServerLink::FromElsewhere);
  server.Send(own_, {RecMusic, RecEnd});
  EXPECT_EQ(link_.Receive(buffer, sizeof buffer, 2000), 2);
  EXPECT_FALSE(ping.Figure(LinkClockMs()).RoundTripKnown) << "no StatusReply yet";
  // The first StatusReply answers the join and each later one answers the idle command sent just
  // before it. That gives 30 answered sends and 0% loss, which holds only if the chat and the
  // leave were not counted as sends.
  for (int i = 0; i < 30; ++i) {
    if (i > 0) link_.SendCommand(CmdIdle);
    server.Send(own_, status);
    ASSERT_EQ(link_.Receive(buffer, sizeof buffer, 2000), static_cast<long>(StatusReplySize));
  }
  const PingFigure figure = ping.Figure(LinkClockMs());
  EXPECT_TRUE(figure.RoundTripKnown);
  EXPECT_LT(figure.RoundTripMs, 1000);
  EXPECT_TRUE(figure.LossKnown);
  EXPECT_EQ(figure.LossPercent, 0) << "the chat and the leave wait for no answer";
}

}  // namespace
