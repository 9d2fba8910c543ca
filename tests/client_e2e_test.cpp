// The real blastgridclient against a fake server on loopback, with SDL's
// dummy video and audio drivers.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "protocol/protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

using namespace bg::testing;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int StartUpMs = 20000;  // assets and audio, sanitizers included

class RealClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GameDataPresent()) GTEST_SKIP() << "no data files in " << BG_GAME_DIR << " yet";
    clientPort_ = FreeUdpPort();
  }
  std::unique_ptr<ChildProcess> StartClient(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "-h", "127.0.0.1", "-s", std::to_string(server_.Port()), "-p", std::to_string(clientPort_)};
    args.insert(args.end(), extra.begin(), extra.end());
    auto client = std::make_unique<ChildProcess>();
    // A sanitizer build's leak check looks past none of the client's own
    // leaks, even those made through SDL: the exit status shows them.
    EXPECT_TRUE(
        client->Start(BG_CLIENT_BIN, args, BG_GAME_DIR,
                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", StrictLeakOptions()}));
    return client;
  }
  // Waits for the JoinRequest and answers it with slot.
  std::optional<Bytes> Join(std::uint8_t slot) {
    auto request = server_.Receive(StartUpMs, &client_);
    if (request) server_.Send(client_, {bg::CmdQuit, slot});
    return request;
  }
  // The client's datagrams over the next ms milliseconds.
  std::vector<Bytes> Collect(int ms) {
    std::vector<Bytes> got;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return got;
      if (auto d = server_.Receive(left)) got.push_back(*d);
    }
  }

  UdpPeer server_;
  bg::Endpoint client_;
  std::uint16_t clientPort_ = 0;
};

}  // namespace

TEST_F(RealClient, JoinsSendsKeysEvery100MsAndLeavesWhenClosed) {
  auto client = StartClient({"-n", "Abcdefghijkl"});
  auto request = Join(2);
  EXPECT_EQ(request, (Bytes{4, 5, 8, 'A', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}))
      << "the name cut to 8";
  EXPECT_EQ(client_.Port, clientPort_);

  // InputDatagrams: CmdIdle with the slot, about every 100 ms.
  std::vector<Clock::time_point> times;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(server_.Receive(3000), (Bytes{bg::CmdIdle, 2}));
    times.push_back(Clock::now());
  }
  auto span =
      std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()).count();
  EXPECT_GE(span, 5 * 90);
  EXPECT_LE(span, 5 * 400);

  // A StatusReply, a bare RecEnd and a hostile datagram from another sender
  // leave the client running.
  Bytes status = {9, 5, 4, 7};
  for (std::uint8_t i = 0; i < 5; ++i) status.insert(status.end(), {9, i, 0, 6, i, 16, 4, 0});
  status.push_back(5);
  server_.Send(client_, status);
  server_.Send(client_, {5});
  UdpPeer stranger;
  stranger.Send(client_, {13, 13, 13});
  EXPECT_GE(Collect(400).size(), 2u) << "still sending";
  EXPECT_TRUE(client->Running());

  // SDL turns SIGTERM into a quit event, as closing the window does.
  client->Signal(SIGTERM);
  auto closed = Clock::now();
  std::vector<Bytes> last = Collect(1500);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), (Bytes{bg::CmdQuit, 2})) << "the leave comes last";
  EXPECT_EQ(client->Wait(10000), 0);
  EXPECT_GE(Clock::now() - closed, std::chrono::milliseconds(1900)) << "the farewell stays 2 s";
}

TEST_F(RealClient, UnknownRecordTypeFromTheServerEndsWithMinus101) {
  auto client = StartClient({"-q"});
  ASSERT_TRUE(Join(0));
  ASSERT_EQ(server_.Receive(3000), (Bytes{bg::CmdIdle, 0}));
  server_.Send(client_, {6, 0, 10, 10, 0, 13, 5});
  EXPECT_EQ(client->Wait(5000), -101 & 255);
}

TEST_F(RealClient, RefusedOrUnansweredJoinSendsNothingAndClosesCleanly) {
  struct Case {
    const char* Name;
    bool Answer;
  } cases[] = {{"refused", true}, {"no answer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto client = StartClient();
    if (c.Answer) {
      ASSERT_TRUE(server_.Receive(StartUpMs, &client_));
      server_.Send(client_, {bg::CmdQuit, bg::SlotRefused});
    } else {
      ASSERT_TRUE(server_.Receive(StartUpMs));
    }
    EXPECT_TRUE(Collect(c.Answer ? 500 : 3500).empty()) << "no InputDatagram without a slot";
    EXPECT_TRUE(client->Running()) << "the window stays open with its message";
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10000), 0);
    EXPECT_TRUE(Collect(100).empty()) << "no leave without a slot";
  }
}

TEST_F(RealClient, TakenLocalPortEndsWithMinus5) {
  // The client binds to its first own address; take that port there first.
  UdpPeer taken({bg::udp::AnyAddress, clientPort_});
  ASSERT_TRUE(taken.Bound());
  auto client = StartClient();
  EXPECT_EQ(client->Wait(StartUpMs), -5 & 255);
  EXPECT_EQ(server_.Receive(100), std::nullopt) << "no JoinRequest";
}
