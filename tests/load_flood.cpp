// Load on loopback: the real server with five bots playing while junk and
// datagrams forged in the bots' names pour in from other ports. Every
// legitimate datagram is still answered, the forged ones change nothing and
// get no answer, nothing over 48 bytes leaves the server, and it still
// serves at the end. Bounded: a few seconds and a fixed rate of junk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "bot/swarm.h"
#include "server/guard.h"
#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

constexpr std::uint32_t PlayMs = 5000;
constexpr int JunkPerMs = 10;  // about 9000 hostile datagrams a second

// A JoinRequest would rightly be answered, so junk never starts with 4, 5.
std::size_t MakeJunk(std::mt19937& random, std::uint8_t* out) {
  std::size_t len = random() % 61;
  for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(random());
  if (len >= 2 && out[0] == CmdQuit && out[1] == SlotNone) out[1] = 0x77;
  return len;
}

// Every kind of datagram that speaks for a slot: walking, bombs, idle,
// leaving, chat, and odd commands.
std::size_t MakeForged(std::mt19937& random, const std::vector<int>& slots, std::uint8_t* out) {
  static const std::uint8_t commands[] = {0, 1, 2, 3, 4, 5, 16, 17, 21, 8, 24, 200};
  std::uint8_t command = commands[random() % std::size(commands)];
  std::uint8_t slot = static_cast<std::uint8_t>(slots[random() % slots.size()]);
  if (command == CmdChat) return BuildChatDatagram(out, slot, "forged");
  return BuildInputDatagram(out, command, slot);
}

// Five bots join the server at port; slots gets their slots.
void JoinFiveBots(bot::Swarm& swarm, std::uint16_t port, std::vector<int>& slots) {
  swarm.SetServer(Loopback(port));
  for (int i = 1; i <= 5; ++i) {
    std::string error;
    ASSERT_TRUE(swarm.AddBot("load" + std::to_string(i), Loopback(0), 100 + i, error)) << error;
  }
  ASSERT_EQ(swarm.Join(2000, 1), 5);
  for (auto& b : swarm.Bots()) slots.push_back(b->Slot);
}

// Lets the last replies arrive.
void DrainLastReplies(bot::Swarm& swarm) {
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    swarm.Drain();
  }
}

struct Answered {
  std::uint64_t Inputs = 0, Replies = 0;
  long Drops = 0;  // the kernel's, on the server's socket
};

// Every input but those that started a match got its reply, and so did
// every join; the kernel's drops on the server's socket, if the machine was
// too busy, are the only allowance. Nothing the bots heard was too long or
// foreign, and nobody left or fell silent.
Answered ExpectPlayWentOn(ChildProcess& server, std::uint16_t port, bot::Swarm& swarm) {
  const int starts = server.CountLines("starting game...");
  const long drops = UdpSocketDrops(port);
  Answered answered;
  answered.Drops = drops;
  for (auto& b : swarm.Bots()) {
    SCOPED_TRACE(b->Name);
    EXPECT_EQ(b->Wire.Oversize, 0u);
    EXPECT_LE(b->Wire.Longest, MaxDatagram);
    EXPECT_EQ(b->Wire.Foreign, 0u);
    EXPECT_GT(b->Wire.InputsSent, PlayMs / 200) << "the bot kept sending";
    answered.Inputs += b->Wire.InputsSent;
    answered.Replies += b->Wire.StatusReplies;
  }
  const std::uint64_t expected = answered.Inputs + 5 - static_cast<std::uint64_t>(starts);
  EXPECT_LE(answered.Replies, expected);
  EXPECT_GE(answered.Replies + static_cast<std::uint64_t>(std::max(drops, 0L)), expected)
      << "inputs " << answered.Inputs << ", match starts " << starts << ", kernel drops " << drops;
  EXPECT_EQ(server.CountLines("left game"), 0) << server.Output();
  EXPECT_EQ(server.CountLines("removed due to not responding"), 0) << server.Output();
  return answered;
}

}  // namespace

TEST(Load, FiveBotsThroughAFloodOfJunkAndForgeries) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal", "-t", "60"});
  ASSERT_NE(port, 0) << server.Output();

  bot::Swarm swarm;
  std::vector<int> slots;
  ASSERT_NO_FATAL_FAILURE(JoinFiveBots(swarm, port, slots));

  UdpPeer junk[3], forgers[2];

  std::atomic<bool> stop{false};
  std::uint64_t junkSent = 0, forgedSent = 0;
  auto start = std::chrono::steady_clock::now();
  std::thread flood([&] {
    std::mt19937 random(12345);
    std::uint8_t out[64];
    while (!stop.load()) {
      for (int k = 0; k < JunkPerMs; ++k) {
        if (k % 3 == 2) {
          forgers[k % 2].Send(Loopback(port), out, MakeForged(random, slots, out));
          ++forgedSent;
        } else {
          junk[k % 3].Send(Loopback(port), out, MakeJunk(random, out));
          ++junkSent;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<bool> never{false};
  swarm.Run(never, PlayMs);
  stop = true;
  flood.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DrainLastReplies(swarm);

  // Nothing answered the junk or the forgeries.
  std::size_t longestToHostile = 0;
  int toHostile = 0;
  for (const UdpPeer& peer : junk) toHostile += peer.Drain(longestToHostile);
  for (const UdpPeer& peer : forgers) toHostile += peer.Drain(longestToHostile);
  EXPECT_EQ(toHostile, 0);

  // The forged leaves removed nobody, and nobody fell silent.
  const Answered answered = ExpectPlayWentOn(server, port, swarm);
  EXPECT_EQ(server.CountLines("joined game"), 5);

  // Still serving: a sixth player is refused in the proper way, and after
  // the bots leave a newcomer gets slot 0.
  UdpPeer probe;
  std::uint8_t out[MaxDatagram];
  probe.Send(Loopback(port), out, BuildJoinRequest(out, "probe"));
  EXPECT_EQ(probe.Receive(2000), (Bytes{CmdQuit, SlotRefused}));
  swarm.Quit();
  ASSERT_TRUE(server.WaitForOutput("all players left.", 3000)) << server.Output();
  probe.Send(Loopback(port), out, BuildJoinRequest(out, "probe"));
  EXPECT_EQ(probe.Receive(2000), (Bytes{CmdQuit, 0}));
  EXPECT_TRUE(server.Running());

  const std::uint64_t hostile = junkSent + forgedSent;
  std::printf(
      "load: %.0f datagrams handled per second (%llu bot inputs, %llu junk, %llu forged in "
      "%.1f s); %llu hostile datagrams dropped unanswered; %llu replies; kernel drops %ld\n",
      (answered.Inputs + hostile) / seconds, static_cast<unsigned long long>(answered.Inputs),
      static_cast<unsigned long long>(junkSent), static_cast<unsigned long long>(forgedSent),
      seconds, static_cast<unsigned long long>(hostile),
      static_cast<unsigned long long>(answered.Replies), answered.Drops);
}

// The same five bots on a server that records and takes spectators, while
// a flood pours into the spectators' port: joins from ever new ports and
// datagrams forged in the bots' slots and in a real spectator's name. Play
// goes on as before: every input answered, nobody removed, nothing longer
// than 48 bytes; the spectators stay within their cap, and the real one
// watches the match throughout.
TEST(Load, SpectatorJoinsAndForgeriesNeverReachPlay) {
  const std::string dir = std::string(BG_TEST_TMP) + "/flood-recordings";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::uint16_t watchPort = FreeUdpPort();
  ChildProcess server;
  const std::uint16_t port = StartServer(
      server, {"-eternal", "-t", "60", "-d", dir, "-v", std::to_string(watchPort), "-w", "4"});
  ASSERT_NE(port, 0) << server.Output();

  UdpPeer watcher;
  std::uint8_t join[MaxDatagram];
  watcher.Send(Loopback(watchPort), join, BuildJoinRequest(join, "watch"));
  ASSERT_EQ(watcher.Receive(2000), (Bytes{CmdQuit, 0}));

  bot::Swarm swarm;
  std::vector<int> slots;
  ASSERT_NO_FATAL_FAILURE(JoinFiveBots(swarm, port, slots));

  std::atomic<bool> stop{false};
  std::uint64_t hostileSent = 0, watcherGot = 0, refusals = 0;
  std::size_t longestToWatcher = 0;
  std::thread flood([&] {
    std::mt19937 random(777);
    std::uint8_t out[64];
    std::vector<std::unique_ptr<UdpPeer>> joiners;
    for (int k = 0; k < 40; ++k) joiners.push_back(std::make_unique<UdpPeer>());
    std::uint32_t tick = 0;
    while (!stop.load()) {
      for (int k = 0; k < JunkPerMs; ++k) {
        UdpPeer& from = *joiners[random() % joiners.size()];
        if (k % 2 == 0) from.Send(Loopback(watchPort), out, BuildJoinRequest(out, "flood"));
        else from.Send(Loopback(watchPort), out, MakeForged(random, slots, out));
        ++hostileSent;
      }
      for (auto& j : joiners)
        while (auto d = j->Receive(0))
          if (*d == Bytes{CmdQuit, SlotRefused}) ++refusals;
      // The real spectator sends its inputs as a client does, and reads.
      if (++tick % 100 == 0) watcher.Send(Loopback(watchPort), Bytes{CmdIdle, 0});
      watcherGot += static_cast<std::uint64_t>(watcher.Drain(longestToWatcher));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<bool> never{false};
  swarm.Run(never, PlayMs);
  stop = true;
  flood.join();
  DrainLastReplies(swarm);

  const Answered answered = ExpectPlayWentOn(server, port, swarm);

  // The real spectator saw the match: StatusReplies and tick datagrams.
  EXPECT_GT(watcherGot, PlayMs / 100) << "the spectator kept watching";
  EXPECT_LE(longestToWatcher, MaxDatagram);
  EXPECT_GT(refusals, 0u) << "the cap of four turned joiners away";

  swarm.Quit();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(5000), 0) << server.Output();
  std::printf(
      "spectator flood: %llu hostile datagrams at the spectators' port, %llu refusals; "
      "the spectator got %llu datagrams; kernel drops %ld\n",
      static_cast<unsigned long long>(hostileSent), static_cast<unsigned long long>(refusals),
      static_cast<unsigned long long>(watcherGot), answered.Drops);
}

namespace {

struct AbuseFigures {
  int BotsRemoved = 0;
  int JunkJoined = 0;
  int ConsoleLines = 0;
  int ChatsRelayed = 0;
  std::uint64_t Inputs = 0, Replies = 0, Expected = 0, AbuseSent = 0;
  long Drops = 0;
  double Seconds = 0;
};

// Four bots play while a fifth player, joined by hand, abuses the server:
// every 10 ms a burst of 25 inputs back to back, 5 chats, and 5 joins from
// one more port of the same address.
AbuseFigures RunAbuse(bool guard) {
  AbuseFigures f;
  ChildProcess server;
  std::vector<std::string> args = {"-eternal", "-t", "60"};
  if (guard) args.push_back("-guard");
  const std::uint16_t port = StartServer(server, args);
  EXPECT_NE(port, 0) << server.Output();
  if (port == 0) return f;

  bot::Swarm swarm;
  swarm.SetServer(Loopback(port));
  for (int i = 1; i <= 4; ++i) {
    std::string error;
    EXPECT_TRUE(swarm.AddBot("fair" + std::to_string(i), Loopback(0), 200 + i, error)) << error;
  }
  EXPECT_EQ(swarm.Join(2000, 1), 4);
  UdpPeer abuser, joiner;
  std::uint8_t out[MaxDatagram];
  abuser.Send(Loopback(port), out, BuildJoinRequest(out, "abuser"));
  const auto reply = abuser.ReceiveUntil([](const Bytes& d) { return d.size() == 2; }, 2000);
  EXPECT_TRUE(reply && (*reply)[1] < SlotCount);
  const std::uint8_t slot = reply ? (*reply)[1] : 0;

  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread abuse([&] {
    std::uint8_t d[MaxDatagram];
    while (!stop.load()) {
      for (int k = 0; k < 25; ++k)
        abuser.Send(Loopback(port), d, BuildInputDatagram(d, CmdIdle, slot));
      for (int k = 0; k < 5; ++k)
        abuser.Send(Loopback(port), d, BuildChatDatagram(d, slot, "spam"));
      for (int k = 0; k < 5; ++k) joiner.Send(Loopback(port), d, BuildJoinRequest(d, "junk"));
      f.AbuseSent += 35;
      std::size_t longest = 0;
      joiner.Drain(longest);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::thread watch([&] {
    // The chats that reach the players, as the abuser's own copies show them.
    while (!stop.load())
      if (auto d = abuser.Receive(20))
        f.ChatsRelayed += d->size() > 4 && (*d)[0] == RecText && (*d)[3] == '[';
  });
  std::atomic<bool> never{false};
  swarm.Run(never, 3000);
  stop = true;
  abuse.join();
  watch.join();
  f.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DrainLastReplies(swarm);
  for (int i = 1; i <= 4; ++i)
    f.BotsRemoved += server.CountLines("fair" + std::to_string(i) + " (127.0.0.1") > 1;
  f.JunkJoined = server.CountLines("junk (");
  const std::string console = server.Output();
  f.ConsoleLines = static_cast<int>(std::count(console.begin(), console.end(), '\n'));
  const int starts = server.CountLines("starting game...");
  f.Drops = UdpSocketDrops(port);
  for (auto& b : swarm.Bots()) {
    f.Inputs += b->Wire.InputsSent;
    f.Replies += b->Wire.StatusReplies;
  }
  f.Expected = f.Inputs + 4 - static_cast<std::uint64_t>(starts);
  swarm.Quit();
  std::printf(
      "abuse %s: %llu abusive datagrams in %.1f s; fair bots removed %d of 4; their replies %llu "
      "of %llu (kernel drops %ld); junk players joined %d; chats relayed %d; console lines %d\n",
      guard ? "with -guard" : "without -guard", static_cast<unsigned long long>(f.AbuseSent),
      f.Seconds, f.BotsRemoved, static_cast<unsigned long long>(f.Replies),
      static_cast<unsigned long long>(f.Expected), f.Drops, f.JunkJoined, f.ChatsRelayed,
      f.ConsoleLines);
  return f;
}

}  // namespace

// Without the guard one player's bursts remove everybody else (silence is
// counted in replies); with it the fair players play on as if he were not
// there: every input answered, nobody removed, no junk player in a seat, the
// chat and the console bounded.
TEST(Load, OnePlayerCannotSpoilTheGameUnderTheGuard) {
  const AbuseFigures open = RunAbuse(false);
  EXPECT_GT(open.BotsRemoved, 0) << "the fault the guard is for";
  const AbuseFigures guarded = RunAbuse(true);
  EXPECT_EQ(guarded.BotsRemoved, 0);
  EXPECT_EQ(guarded.JunkJoined, 0);
  EXPECT_GE(guarded.Replies + static_cast<std::uint64_t>(std::max(guarded.Drops, 0L)),
            guarded.Expected);
  EXPECT_LE(guarded.ChatsRelayed,
            static_cast<int>(Guard::ChatBurst + guarded.Seconds * 1000 / Guard::ChatRefillMs + 1));
  EXPECT_LT(guarded.ConsoleLines, 30);
}
