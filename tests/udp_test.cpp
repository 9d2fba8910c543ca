// The UDP layer on real loopback sockets, and its text forms.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/udp.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using bg::testing::Bytes;
using bg::testing::Loopback;
using bg::testing::UdpPeer;

namespace {

std::uint32_t Address(const char* dotted) {
  std::uint32_t a = 0;
  EXPECT_TRUE(udp::ParseDotted(dotted, a)) << dotted;
  return a;
}

}  // namespace

TEST(Udp, TextForms) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* Dotted;
  } addresses[] = {
      {"127.0.0.1", true, "127.0.0.1"}, {"10.1.2.3", true, "10.1.2.3"},
      {"0.0.0.0", true, "0.0.0.0"},     {"255.255.255.255", true, "255.255.255.255"},
      {"127.1", true, "127.0.0.1"},  // read as inet_addr reads it
      {"localhost", false, ""},         {"", false, ""},
      {"1.2.3.256", false, ""},         {"1.2.3.4.5", false, ""},
  };
  for (const Case& c : addresses) {
    std::uint32_t a = 0;
    EXPECT_EQ(udp::ParseDotted(c.Text, a), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(DottedAddress(a), c.Dotted) << c.Text;
    }
  }
  // What a player may type: the four-part decimal form alone.
  for (const Case& c :
       {Case{"10.0.0.7", true, "10.0.0.7"}, Case{"10.0.0", false, ""}, Case{"127.1", false, ""},
        Case{"010.0.0.1", false, ""}, Case{"10.0.0.256", false, ""}, Case{"myhost", false, ""},
        Case{"1.2.3.4 ", false, ""}}) {
    std::uint32_t a = 0;
    EXPECT_EQ(udp::ParseDottedQuad(c.Text, a), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(DottedAddress(a), c.Dotted);
    }
  }
  EXPECT_EQ(Address("1.2.3.4"), 0x04030201u) << "network byte order";
  EXPECT_EQ(udp::LoopbackAddress(), Address("127.0.0.1"));

  struct PortCase {
    const char* Text;
    bool Ok;
    std::uint16_t Port;
  } ports[] = {
      {"0", true, 0},      {"1033", true, 1033}, {"65535", true, 65535}, {"065535", false, 0},
      {"65536", false, 0}, {"-1", false, 0},     {"12x", false, 0},      {"", false, 0},
      {" 12", false, 0},   {"+12", false, 0},
  };
  for (const PortCase& c : ports) {
    std::uint16_t port = 7;
    EXPECT_EQ(udp::ParsePort(c.Text, port), c.Ok) << c.Text;
    EXPECT_EQ(port, c.Ok ? c.Port : 7) << c.Text;
  }
}

TEST(Udp, LoopbackOwnAddressWidensOnlyForARemoteServer) {
  struct Case {
    const char* Own;
    const char* Server;
    const char* Bound;
  } cases[] = {
      {"192.168.1.7", "192.168.1.20", "192.168.1.7"},  // the usual LAN case
      {"192.168.1.7", "127.0.0.1", "192.168.1.7"},     // loopback is reachable from anywhere
      {"127.0.1.1", "127.0.1.1", "127.0.1.1"},         // both on this machine
      {"127.0.1.1", "127.0.0.1", "127.0.1.1"},
      {"127.0.1.1", "192.168.1.20", "0.0.0.0"},  // could never reach the server
      {"127.0.0.1", "10.0.0.5", "0.0.0.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DottedAddress(udp::BindAddressFor(Address(c.Own), Address(c.Server))), c.Bound)
        << c.Own << " -> " << c.Server;
}

TEST(Udp, SendAndReceiveOnLoopback) {
  UdpPeer a, b;
  ASSERT_TRUE(a.Bound() && b.Bound());
  EXPECT_EQ(a.Address(), Loopback(a.Port()));
  EXPECT_NE(a.Port(), b.Port());

  // A datagram longer than the buffer is cut to the buffer, never beyond it;
  // the source is the sender's address and port.
  udp::Socket s = udp::Open();
  ASSERT_NE(s, udp::NoSocket);
  ASSERT_TRUE(udp::Bind(s, Loopback(0)));
  const Bytes sixty(60, 0xab);
  a.Send(udp::LocalEndpoint(s), sixty);
  std::uint8_t buffer[64] = {};
  Endpoint from;
  EXPECT_EQ(udp::Receive(s, buffer, 48, from, 2000), 48);
  EXPECT_EQ(buffer[47], 0xab);
  EXPECT_EQ(buffer[48], 0) << "nothing written past the capacity";
  EXPECT_EQ(from, a.Address());

  // An empty datagram is a datagram; nothing waiting is a time-out.
  b.Send(udp::LocalEndpoint(s), Bytes{});
  EXPECT_EQ(udp::Receive(s, buffer, sizeof buffer, from, 2000), 0);
  EXPECT_EQ(from, b.Address());
  EXPECT_EQ(udp::Receive(s, buffer, sizeof buffer, from, 0), udp::ReceiveTimedOut);
  EXPECT_EQ(udp::Receive(s, buffer, sizeof buffer, from, 50), udp::ReceiveTimedOut);

  // A port in use cannot be bound again.
  udp::Socket again = udp::Open();
  EXPECT_FALSE(udp::Bind(again, a.Address()));
  udp::Close(again);
  udp::Close(s);
}

TEST(Udp, WaitAnyMarksOnlyTheSocketsWithADatagram) {
  UdpPeer sender;
  udp::Socket sockets[3];
  for (udp::Socket& s : sockets) {
    s = udp::Open();
    ASSERT_TRUE(udp::Bind(s, Loopback(0)));
  }
  bool ready[3] = {true, true, true};
  EXPECT_EQ(udp::WaitAny(sockets, ready, 3, 0), 0);
  EXPECT_FALSE(ready[0] || ready[1] || ready[2]);
  sender.Send(udp::LocalEndpoint(sockets[1]), Bytes{1});
  EXPECT_EQ(udp::WaitAny(sockets, ready, 3, 2000), 1);
  EXPECT_TRUE(!ready[0] && ready[1] && !ready[2]);
  for (udp::Socket s : sockets) udp::Close(s);
}

// The client's shutdown closes the socket under its blocked receive thread.
TEST(Udp, CloseWakesABlockedReceive) {
  udp::Socket s = udp::Open();
  ASSERT_TRUE(udp::Bind(s, Loopback(0)));
  long result = 0;
  std::thread receiver([&] {
    std::uint8_t buffer[48];
    Endpoint from;
    result = udp::Receive(s, buffer, sizeof buffer, from);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  udp::Close(s);
  receiver.join();
  EXPECT_LE(result, 0);
}
