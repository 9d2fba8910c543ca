// A client the launcher started: the silence of its server judged, said and
// ended on; Esc asks before leaving. Both are settings that are on only in
// such a client, so the client started alone is as it always was.
#include <gtest/gtest.h>

#include <chrono>

#include "client/lifeline.h"
#include "client/preferences.h"
#include "protocol/protocol.h"
#include "settings/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

using namespace bg;

TEST(ClientLifeline, SilenceIsHeardThenQuietThenGone) {
  struct Case {
    Uint32 Heard, Now;
    ServerSilence Expected;
  };
  const Case cases[] = {
      {1000, 1000, ServerSilence::Heard},
      {1000, 1000 + ServerQuietMs - 1, ServerSilence::Heard},
      {1000, 1000 + ServerQuietMs, ServerSilence::Quiet},
      {1000, 1000 + ServerGoneMs - 1, ServerSilence::Quiet},
      {1000, 1000 + ServerGoneMs, ServerSilence::Gone},
      {0xFFFFFF00u, 0x00000100u, ServerSilence::Heard},  // across the tick counter's wrap
      {0xFFFFFF00u, ServerGoneMs, ServerSilence::Gone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeSilence(c.Heard, c.Now), c.Expected) << c.Heard << " " << c.Now;
}

TEST(ClientLifeline, EscAsksEnterLeavesEscStaysOtherKeysWait) {
  struct Case {
    bool Asking;
    SDLKey Key;
    LeaveAnswer Expected;
  };
  const Case cases[] = {
      {false, SDLK_ESCAPE, LeaveAnswer::Ask},    {false, SDLK_RETURN, LeaveAnswer::Pending},
      {false, SDLK_UP, LeaveAnswer::Pending},    {true, SDLK_RETURN, LeaveAnswer::Leave},
      {true, SDLK_KP_ENTER, LeaveAnswer::Leave}, {true, SDLK_ESCAPE, LeaveAnswer::Stay},
      {true, SDLK_UP, LeaveAnswer::Pending},     {true, SDLK_RCTRL, LeaveAnswer::Pending},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerLeaveKey(c.Asking, c.Key), c.Expected) << c.Key;
}

TEST(ClientLifeline, OnOnlyInALaunchedClientUnlessTheSettingsSayOtherwise) {
  struct Case {
    int FileWatch, FileAsk;  // -1: not in the file
    bool Launched;
    bool Watch, Ask;
  };
  const Case cases[] = {
      {-1, -1, false, false, false}, {-1, -1, true, true, true}, {0, -1, true, false, true},
      {-1, 0, true, true, false},    {1, 1, false, true, true},
  };
  for (const Case& c : cases) {
    Settings settings;
    if (c.FileWatch >= 0) settings.SetBool(GroupClient, KeyServerWatch, c.FileWatch == 1);
    if (c.FileAsk >= 0) settings.SetBool(GroupClient, KeyAskBeforeLeaving, c.FileAsk == 1);
    std::vector<std::string> problems;
    const ClientPreferences p = ReadPreferences(settings, problems, c.Launched);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(p.ServerWatch, c.Watch) << c.FileWatch << c.Launched;
    EXPECT_EQ(p.AskBeforeLeaving, c.Ask) << c.FileAsk << c.Launched;
  }
}

// The real client, started as the launcher starts it, against a server that
// answers the join and one datagram and then falls silent for good.
TEST(ClientLifeline, ALaunchedClientEndsWithItsStatusWhenTheServerGoesAway) {
  if (!bg::testing::GameDataPresent()) GTEST_SKIP() << "no data files yet";
  bg::testing::UdpPeer server;
  const std::uint16_t clientPort = bg::testing::FreeUdpPort();
  bg::testing::ChildProcess client;
  ASSERT_TRUE(client.Start(
      BG_CLIENT_BIN,
      {"-h", "127.0.0.1", "-s", std::to_string(server.Port()), "-p", std::to_string(clientPort),
       "-q"},
      BG_GAME_DIR,
      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", std::string(LaunchedVariable) + "=1"}));
  Endpoint from;
  ASSERT_TRUE(server.Receive(20000, &from));
  server.Send(from, {CmdQuit, 0});
  server.Send(from, {RecEnd});
  const auto start = bg::testing::Clock::now();
  EXPECT_EQ(client.Wait(ServerGoneMs + 5000), ExitServerGone & 255);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(bg::testing::Clock::now() - start)
          .count();
  EXPECT_GE(took, ServerGoneMs - 500);
}
