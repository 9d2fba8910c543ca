// A bad network: the real server behind our lossy relay, which drops and
// reorders about 15% of the datagrams in both directions. Bots (and the
// real client, when it has been built) keep playing and nothing crashes;
// what the protocol heals by itself comes right again: once the network is
// clean, every bot's picture of positions, scores and the clock matches
// the server's own, as a player joined straight to the server sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bot/swarm.h"
#include "tests/bot_harness.h"
#include "tools/relay/relay.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr std::uint32_t LossyMs = 6000;

// A player joined straight to the server, sending idle commands and keeping
// the last StatusReply: the server's own view of every figure and score.
class Observer {
 public:
  explicit Observer(std::uint16_t serverPort) : server_(Loopback(serverPort)) {}

  bool Join() {
    std::uint8_t out[MaxDatagram];
    peer_.Send(server_, out, BuildJoinRequest(out, "observer"));
    auto reply =
        peer_.ReceiveUntil([](const Bytes& d) { return d.size() == 2 && d[0] == CmdQuit; }, 2000);
    if (!reply) return false;
    slot_ = (*reply)[1];
    return slot_ < SlotCount;
  }
  // Sends one idle command and waits for its StatusReply.
  bool Look(std::uint8_t reply[StatusReplySize]) {
    std::uint8_t out[MaxDatagram];
    peer_.Send(server_, out, BuildInputDatagram(out, CmdIdle, slot_));
    auto status = peer_.ReceiveUntil(
        [](const Bytes& d) {
          return d.size() == StatusReplySize && d[0] == RecScore && d[1] == SlotClock;
        },
        1000);
    if (!status) return false;
    std::copy(status->begin(), status->end(), reply);
    return true;
  }
  void Leave() {
    std::uint8_t out[MaxDatagram];
    peer_.Send(server_, out, BuildInputDatagram(out, CmdQuit, slot_));
  }

 private:
  UdpPeer peer_;
  Endpoint server_;
  std::uint8_t slot_ = 0;
};

// What a bot believes against the server's reply; empty when they agree.
std::string Compare(const bot::BotBrain& brain, const std::uint8_t* reply,
                    const std::vector<int>& botSlots) {
  std::string diff;
  int serverClock = reply[2] * 60 + reply[3];
  int botClock = brain.ClockMinutes() * 60 + brain.ClockSeconds();
  if (std::abs(serverClock - botClock) > 1)
    diff += " clock " + std::to_string(botClock) + " vs " + std::to_string(serverClock);
  for (int i = 0; i < SlotCount; ++i) {
    const std::uint8_t* r = reply + 4 + 8 * i;
    int score = static_cast<std::int8_t>(r[2]);
    if (brain.ScoreOf(i) != score)
      diff += " score of " + std::to_string(i) + ": " + std::to_string(brain.ScoreOf(i)) + " vs " +
              std::to_string(score);
  }
  for (int s : botSlots) {
    const std::uint8_t* r = reply + 4 + 8 * s + 3;
    if (r[3] >= 235) continue;  // hidden in this reply (blinking, dead)
    const bot::Figure& f = brain.FigureOf(s);
    if (f.X != r[2] || f.Y != r[3])
      diff += " figure " + std::to_string(s) + " at " + std::to_string(f.X) + "," +
              std::to_string(f.Y) + " vs " + std::to_string(r[2]) + "," + std::to_string(r[3]);
  }
  return diff;
}

}  // namespace

TEST(Lossy, PlayGoesOnThroughLossAndReorderingAndHealsOnceClean) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal", "-t", "40"});
  ASSERT_NE(port, 0) << server.Output();
  relay::LossyRelay relay;
  std::string error;
  ASSERT_TRUE(relay.Start(Loopback(port), 0, 777, error)) << error;

  bot::Swarm swarm;
  swarm.SetServer(Loopback(relay.Port()));
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(swarm.AddBot("lossy" + std::to_string(i), Loopback(0), 300 + i, error)) << error;
  ASSERT_EQ(swarm.Join(2000, 1), 3);
  std::vector<int> botSlots;
  for (auto& b : swarm.Bots()) botSlots.push_back(b->Slot);

  // The real client, headless, through the same relay.
  ChildProcess client;
  bool withClient = false;
#ifdef BG_CLIENT_BIN
  if (std::filesystem::exists(BG_CLIENT_BIN)) {
    withClient = client.Start(BG_CLIENT_BIN,
                              {"-h", "127.0.0.1", "-s", std::to_string(relay.Port()), "-p",
                               std::to_string(FreeUdpPort()), "-q", "-n", "human"},
                              BG_GAME_DIR, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(withClient);
    ASSERT_TRUE(server.WaitForOutput("human (", 30000))
        << server.Output() << "client status " << client.Wait(0) << ": " << client.Output();
  }
#endif

  // The lossy phase.
  relay.SetLoss(15, 15);
  std::atomic<bool> never{false};
  swarm.Run(never, LossyMs);
  EXPECT_GT(relay.Counters().Dropped.load(), 50u);
  EXPECT_GT(relay.Counters().Reordered.load(), 50u);
  EXPECT_TRUE(server.Running()) << server.Output();
  if (withClient) {
    EXPECT_TRUE(client.Running()) << client.Output();
  }

  // Clean again; everyone stands still, and the bots' pictures must agree
  // with what the server tells a player joined without the relay.
  relay.SetLoss(0, 0);
  for (auto& b : swarm.Bots()) b->Brain.SetPassive(true);
  Observer observer(port);
  ASSERT_TRUE(observer.Join());
  std::string diff = "never compared";
  for (int attempt = 0; attempt < 30 && !diff.empty(); ++attempt) {
    swarm.Run(never, 250);  // every bot sends and gets a clean reply or two
    std::uint8_t reply[StatusReplySize];
    ASSERT_TRUE(observer.Look(reply));
    swarm.Run(never, 150);
    diff.clear();
    for (auto& b : swarm.Bots()) {
      std::string d = Compare(b->Brain, reply, botSlots);
      if (!d.empty()) diff += b->Name + ":" + d + ";";
    }
  }
  EXPECT_EQ(diff, "");
  for (auto& b : swarm.Bots()) {
    EXPECT_EQ(b->Wire.Oversize, 0u);
    EXPECT_GT(b->Wire.StatusReplies, 20u);
  }

  observer.Leave();
  swarm.Quit();
  if (withClient) {
    client.Signal(SIGTERM);  // closes the window: the client leaves and ends
    EXPECT_EQ(client.Wait(8000), 0) << client.Output();
  }
  EXPECT_TRUE(server.WaitForOutput("all players left.", 5000)) << server.Output();
  EXPECT_TRUE(server.Running());
  const auto& c = relay.Counters();
  std::printf("lossy: %llu datagrams passed, %llu dropped, %llu reordered; %s\n",
              static_cast<unsigned long long>(c.Passed.load()),
              static_cast<unsigned long long>(c.Dropped.load()),
              static_cast<unsigned long long>(c.Reordered.load()),
              withClient ? "with the real client" : "bots only");
}
