// blastgridbot as a program: its command line, and a short game against the
// real server that it joins, plays and leaves on its own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "bot_harness.h"

using namespace bg::testing;

TEST(BotProgram, RefusesBadOptionsWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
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
  };
  for (const Case& c : cases) {
    ChildProcess bot;
    ASSERT_TRUE(bot.Start(BG_BOT_BIN, c.args));
    EXPECT_EQ(bot.Wait(5000), 2) << c.args[0];
    EXPECT_NE(bot.Output().find(c.message), std::string::npos) << bot.Output();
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
