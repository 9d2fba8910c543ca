// blastgridbot as a program: its command line, and a short game against the
// real server that it joins, plays and leaves on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"

#include "bot/swarm.h"
#include "tests/bot_harness.h"

using namespace bg::testing;

TEST(BotProgram, RefusesBadOptionsWithAClearMessage) {
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {{"-b", "9"}, "bad value '9' for option '-b'"},
      {{"-b", "0"}, "bad value '0' for option '-b'"},
      {{"-x", "1"}, "unknown option '-x'"},
      {{"-s"}, "option '-s' needs a value"},
      {{"-h", "localhost"}, "bad value 'localhost' for option '-h'"},
      {{"-p", "70000"}, "bad value '70000' for option '-p'"},
      {{"-s", "12ab"}, "bad value '12ab' for option '-s'"},
      {{"-d", "-1"}, "bad value '-1' for option '-d'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"-p", "65535", "-b", "2"}, "run past 65535"},
      {{"-l", "expert"}, "unknown level 'expert' (easy, normal or hard)"},
      {{"-f", "0"}, "bad value '0' for option '-f': 1 to 4 players"},
      {{"-f", "5"}, "bad value '5' for option '-f': 1 to 4 players"},
      {{"-b", "2", "-f", "3"}, "-b and -f do not go together"},
  };
  for (const Case& c : cases) {
    ChildProcess bot;
    ASSERT_TRUE(bot.Start(BG_BOT_BIN, c.Args));
    EXPECT_EQ(bot.Wait(5000), 2) << c.Args[0];
    EXPECT_NE(bot.Output().find(c.Message), std::string::npos) << bot.Output();
  }
}

TEST(BotProgram, JoinsPlaysAndLeavesAServer) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {});
  ASSERT_NE(port, 0) << server.Output();
  ChildProcess bots;
  ASSERT_TRUE(bots.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(port), "-n",
                                      "robotnamed", "-b", "2", "-d", "2"}));
  EXPECT_EQ(bots.Wait(10000), 0) << bots.Output();
  EXPECT_NE(bots.Output().find("robotna1 plays in slot 0"), std::string::npos) << bots.Output();
  EXPECT_NE(bots.Output().find("robotna2 plays in slot 1"), std::string::npos) << bots.Output();
  // Both left, so the server (without -eternal) shut down.
  EXPECT_EQ(server.Wait(3000), 0) << server.Output();
  EXPECT_EQ(server.CountLines("left game."), 2) << server.Output();
  EXPECT_EQ(server.CountLines("starting game..."), 1);
}

TEST(BotProgram, LeavesOnSigtermAndReportsAMissingServer) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal"});
  ASSERT_NE(port, 0) << server.Output();
  ChildProcess bot;
  ASSERT_TRUE(bot.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(port)}));
  ASSERT_TRUE(server.WaitForOutput("bot (127.0.0.1:", 5000)) << server.Output();
  bot.Signal(SIGTERM);
  EXPECT_EQ(bot.Wait(5000), 0) << bot.Output();
  EXPECT_TRUE(server.WaitForOutput("bot (127.0.0.1:", 100));
  EXPECT_TRUE(server.WaitForOutput("left game.", 3000)) << server.Output();

  ChildProcess lonely;
  ASSERT_TRUE(lonely.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(FreeUdpPort())}));
  EXPECT_EQ(lonely.Wait(10000), 3) << lonely.Output();
  EXPECT_NE(lonely.Output().find("bot: server not found"), std::string::npos) << lonely.Output();
}

namespace {

// A person at a client: joins, keeps sending idle inputs (or the server
// would drop the slot for silence) and leaves.
struct Person {
  UdpPeer Peer;
  int Slot = -1;

  void Drain() {
    while (auto d = Peer.Receive(0)) {
      std::uint8_t s = 0;
      if (Slot < 0 && bg::ParseJoinReply(d->data(), d->size(), s) && s < bg::SlotCount) Slot = s;
    }
  }
  void Send(std::uint16_t port, const std::uint8_t* data, std::size_t len) {
    Peer.Send(Loopback(port), data, len);
  }
};

// Every 100 ms each joined person sends an idle input and the waiting one
// asks to join, until it has a slot or timeoutMs are over.
bool JoinWhileOthersPlay(std::vector<std::unique_ptr<Person>>& people, Person& newcomer,
                         std::uint16_t port, int timeoutMs) {
  std::uint8_t out[bg::MaxDatagram];
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    for (auto& p : people) {
      p->Drain();
      p->Send(port, out,
              bg::BuildInputDatagram(out, bg::CmdIdle, static_cast<std::uint8_t>(p->Slot)));
    }
    newcomer.Send(port, out, bg::BuildJoinRequest(out, "person"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    newcomer.Drain();
    if (newcomer.Slot >= 0) return true;
  }
  return false;
}

// The bots playing now, from the fill-mode lines of the bot program.
int BotsIn(ChildProcess& bots) {
  return bots.CountLines("plays in slot") - bots.CountLines("to make room") -
         bots.CountLines("hears nothing from the server");
}

// The people keep playing (an idle input each every 100 ms) until `done`
// holds or timeoutMs are over; returns whether `done` held.
template <class Done>
bool PlayUntil(std::vector<std::unique_ptr<Person>>& people, std::uint16_t port, int timeoutMs,
               Done&& done) {
  std::uint8_t out[bg::MaxDatagram];
  for (int waited = 0; waited <= timeoutMs; waited += 100) {
    if (done()) return true;
    for (auto& p : people) {
      p->Drain();
      p->Send(port, out,
              bg::BuildInputDatagram(out, bg::CmdIdle, static_cast<std::uint8_t>(p->Slot)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// blastgridbot in fill mode for `fill` players, once that many bots play.
bool StartFilling(ChildProcess& bots, std::uint16_t port, int fill) {
  if (!bots.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(port), "-f",
                               std::to_string(fill), "-l", "easy", "-d", "60"}))
    return false;
  for (int waited = 0; waited < 5000; waited += 50) {
    if (BotsIn(bots) == fill) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(BotProgram, FillModeMakesRoomForEachPersonAndComesBackWhenTheyLeave) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal"});
  ASSERT_NE(port, 0) << server.Output();
  ChildProcess bots;
  ASSERT_TRUE(bots.Start(BG_BOT_BIN, {"-h", "127.0.0.1", "-s", std::to_string(port), "-f", "4",
                                      "-l", "easy", "-d", "60"}));
  auto waitForBots = [&](int want, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (BotsIn(bots) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(waitForBots(4, 5000)) << bots.Output();

  // People come one by one, up to five; each gets a slot within 2 s and the
  // bots make way: four players in all while there is room for one more.
  std::vector<std::unique_ptr<Person>> people;
  for (int k = 1; k <= bg::SlotCount; ++k) {
    auto person = std::make_unique<Person>();
    ASSERT_TRUE(JoinWhileOthersPlay(people, *person, port, 2000)) << "person " << k << "\n"
                                                                  << bots.Output();
    people.push_back(std::move(person));
    std::uint8_t out[bg::MaxDatagram];
    for (int i = 0; i < 10; ++i) {  // a second of play for the bots to count
      for (auto& p : people) {
        p->Drain();
        p->Send(port, out,
                bg::BuildInputDatagram(out, bg::CmdIdle, static_cast<std::uint8_t>(p->Slot)));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(BotsIn(bots), std::max(0, 4 - k)) << "with " << k << " people\n" << bots.Output();
  }

  // They leave, and the bots come back.
  std::uint8_t out[bg::MaxDatagram];
  for (auto& p : people)
    p->Send(port, out,
            bg::BuildInputDatagram(out, bg::CmdQuit, static_cast<std::uint8_t>(p->Slot)));
  people.clear();
  EXPECT_TRUE(waitForBots(4, 8000)) << bots.Output();

  bots.Signal(SIGTERM);
  EXPECT_EQ(bots.Wait(5000), 0) << bots.Output();
  // A summary line for every bot that played.
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(bots.Output().find("bot" + std::to_string(i) + " matches="), std::string::npos)
        << bots.Output();
  EXPECT_EQ(bots.CountLines(" wins="), 4) << bots.Output();
}

TEST(BotProgram, FillKeepsTheWantedPlayersAndOneSlotFree) {
  struct Case {
    int Fill, Others, Bots;
  };
  const Case cases[] = {{4, 0, 4}, {4, 1, 3}, {4, 3, 1}, {4, 4, 0},
                        {4, 5, 0}, {1, 0, 1}, {2, 3, 0}, {3, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(bg::bot::FillTarget(c.Fill, c.Others), c.Bots)
        << c.Fill << " with " << c.Others << " others";
}

// What stopped the game for everyone: bots the server dropped, or a player
// it dropped, stayed gone. The bots must come back on their own.
TEST(BotProgram, BotsPausedUntilTheServerDropsThemComeBack) {
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal"});
  ASSERT_NE(port, 0) << server.Output();
  ChildProcess bots;
  ASSERT_TRUE(StartFilling(bots, port, 4)) << bots.Output();
  std::vector<std::unique_ptr<Person>> people;
  auto person = std::make_unique<Person>();
  ASSERT_TRUE(JoinWhileOthersPlay(people, *person, port, 2000)) << bots.Output();
  people.push_back(std::move(person));
  ASSERT_TRUE(PlayUntil(people, port, 3000, [&] { return BotsIn(bots) == 3; })) << bots.Output();

  // The bot process pauses for 3 s while the person plays on: the server
  // removes its bots for silence.
  bots.Signal(SIGSTOP);
  PlayUntil(people, port, 3000, [] { return false; });
  EXPECT_EQ(server.CountLines("was removed due to not responding"), 3) << server.Output();
  bots.Signal(SIGCONT);
  EXPECT_TRUE(PlayUntil(people, port, 8000, [&] {
    return bots.CountLines("hears nothing from the server") == 3 && BotsIn(bots) == 3;
  })) << bots.Output();
  EXPECT_TRUE(PlayUntil(people, port, 2000, [&] {
    return server.CountLines("joined game.") == 4 + 1 + 3;
  })) << server.Output();
  bots.Signal(SIGTERM);
  EXPECT_EQ(bots.Wait(5000), 0) << bots.Output();
}

TEST(BotProgram, BotsComeBackToAServerRestartedOnTheSamePort) {
  auto server = std::make_unique<ChildProcess>();
  const std::uint16_t port = StartServer(*server, {"-eternal"});
  ASSERT_NE(port, 0) << server->Output();
  ChildProcess bots;
  ASSERT_TRUE(StartFilling(bots, port, 3)) << bots.Output();
  server->Stop();
  server = std::make_unique<ChildProcess>();
  ASSERT_TRUE(
      server->Start(BG_SERVER_BIN, {"-h", "127.0.0.1", "-p", std::to_string(port), "-eternal"}));
  ASSERT_TRUE(server->WaitForOutput("running...", 5000)) << server->Output();
  for (int waited = 0; waited < 8000 && server->CountLines("joined game.") < 3; waited += 100)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server->CountLines("joined game."), 3) << server->Output() << bots.Output();
  EXPECT_EQ(BotsIn(bots), 3) << bots.Output();
  bots.Signal(SIGTERM);
  EXPECT_EQ(bots.Wait(5000), 0) << bots.Output();
}

TEST(BotProgram, APlayerWhoVanishesGetsItsBotBack) {
  // The server removes a silent player without a leave line; the bots see
  // its figure go and take the slot back. The real client, killed, when it
  // is built; otherwise a person who falls silent.
  ChildProcess server;
  const std::uint16_t port = StartServer(server, {"-eternal"});
  ASSERT_NE(port, 0) << server.Output();
  ChildProcess bots;
  ASSERT_TRUE(StartFilling(bots, port, 4)) << bots.Output();
  std::vector<std::unique_ptr<Person>> people;
  ChildProcess client;
  bool withClient = false;
#ifdef BG_CLIENT_BIN
  withClient = GameDataPresent();
#endif
  if (withClient) {
#ifdef BG_CLIENT_BIN
    ASSERT_TRUE(client.Start(BG_CLIENT_BIN,
                             {"-h", "127.0.0.1", "-s", std::to_string(port), "-p",
                              std::to_string(FreeUdpPort()), "-q", "-n", "human"},
                             BG_GAME_DIR, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}));
#endif
  } else {
    auto person = std::make_unique<Person>();
    ASSERT_TRUE(JoinWhileOthersPlay(people, *person, port, 2000)) << bots.Output();
    people.push_back(std::move(person));
  }
  ASSERT_TRUE(PlayUntil(people, port, 30000, [&] { return BotsIn(bots) == 3; }))
      << bots.Output() << server.Output();
  if (withClient) client.Signal(SIGKILL);
  people.clear();  // silent from now on, without a leave
  for (int waited = 0; waited < 8000 && BotsIn(bots) != 4; waited += 100)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(BotsIn(bots), 4) << bots.Output() << server.Output();
  EXPECT_EQ(server.CountLines("was removed due to not responding"), 1) << server.Output();
  bots.Signal(SIGTERM);
  EXPECT_EQ(bots.Wait(5000), 0) << bots.Output();
}
