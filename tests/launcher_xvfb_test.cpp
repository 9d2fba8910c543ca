// The launcher in real windows (Xvfb), driven by keys as a person would,
// with a real Avahi daemon on loopback: a new player names herself in the
// settings and hosts with two computer players; a second player in another
// home finds that game in the network list and joins it; when the host
// leaves, everything her launcher started stops and its menu comes back;
// her settings survive a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/menu.h"
#include "tests/support/avahi_daemon.h"
#include "tests/support/child_process.h"
#include "tests/support/home.h"
#include "tests/support/process_tree.h"
#include "tests/support/udp_peer.h"
#include "tests/support/ws_client.h"
#include "tests/support/x_server.h"

using namespace bg::testing;

namespace {

const std::string Launcher = std::string(BG_GAME_DIR) + "/blastgrid";

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

TEST(LauncherInARealWindow, HostFindJoinLeaveAndSettingsSurviveARestart) {
  for (const char* program : {"Xvfb", "xdotool", "import", "convert", "timeout"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  if (!GameDataPresent()) GTEST_SKIP() << "no data files in " << BG_GAME_DIR << " yet";
  AvahiDaemon avahi;
  if (!avahi.Usable()) GTEST_SKIP() << "no Avahi daemon for the test: " << avahi.Why();
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  // SDL's X11 back-end leaks from libraries it loads and unloads again.
  const std::vector<std::string> inX = {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11",
                                        "LSAN_OPTIONS=detect_leaks=0"};

  Home alice("alice");
  const std::string aliceOut = alice.Path() + "/launcher.txt";
  auto first = std::make_unique<ChildProcess>(std::vector<std::string>{Launcher}, "/",
                                              alice.Env(avahi.Env(), inX), aliceOut);
  std::string window = x.WindowOf(first->Pid(), 10);
  ASSERT_FALSE(window.empty()) << ReadFile(aliceOut);
  x.Focus(window);
  // A new player's file is made with messages on.
  EXPECT_TRUE(WaitForText(alice.Settings(), "messages=true", 10000));

  // Settings (a click on its row: the window shows the frame twice as large),
  // the name typed, Esc saves.
  x.Click(window, 100, 2 * (bg::launcher::RowTop + 4 * bg::launcher::RowHeight + 4));
  x.Run("xdotool type --delay 60 Alice");
  x.Keys({"Escape"});
  ASSERT_TRUE(WaitForText(alice.Settings(), "name=Alice", 10000)) << ReadFile(alice.Settings());

  // Host a game: Enter on "Host a game" (three rows above "Settings"), then
  // on "Start" (two bots by default).
  x.Keys({"Up", "Up", "Up", "Return"});
  const auto hosting = Clock::now();
  x.Keys({"Return"});
  ASSERT_TRUE(WaitForText(aliceOut, "Alice (127.0.0.1:", 10000)) << ReadFile(aliceOut);
  const pid_t aliceClient = ChildNamed(first->Pid(), "blastgridclient");
  ASSERT_GT(aliceClient, 0);
  const std::string clientWindow = x.WindowOf(aliceClient, 5);
  ASSERT_FALSE(clientWindow.empty());
  // A running match: the status bar over an arena with something on it.
  const std::string shot = alice.Path() + "/match.png";
  ASSERT_TRUE(WaitForText(aliceOut, "bot2 (", 5000)) << ReadFile(aliceOut);
  // The first match starts with everyone: no arena of the host's alone.
  ASSERT_TRUE(WaitForText(aliceOut, "starting game...", 5000)) << ReadFile(aliceOut);
  const std::string firstLines = ReadFile(aliceOut);
  EXPECT_LT(firstLines.find("bot2 ("), firstLines.find("starting game...")) << firstLines;
  bool running = false;
  while (!running && MsSince(hosting) < 10000) {
    x.Run("import -window " + clientWindow + " " + shot + " 2>/dev/null");
    running =
        RunCommand("convert " + shot + " -format '%[pixel:p{2,2}]' info:") == "srgb(32,56,144)" &&
        RunCommand("convert " + shot + " -crop 480x416+0+40 -format '%k' info:") != "1";
  }
  EXPECT_TRUE(running) << "no running match in the client window within 10 s";
  std::printf("hosting: a running match in the client window %d ms after Enter\n",
              MsSince(hosting));
  std::vector<pid_t> started = ChildrenOf(first->Pid());
  ASSERT_EQ(started.size(), 3u);

  // Bob, in a home of his own, finds the game in the list and joins it.
  Home bob("bob");
  std::filesystem::create_directories(bob.Path() + "/.config/blastgrid");
  std::ofstream(bob.Settings()) << "[player]\nname=Bob\n";
  const std::string bobOut = bob.Path() + "/launcher.txt";
  ChildProcess second({Launcher}, "/", bob.Env(avahi.Env(), inX), bobOut);
  const std::string bobWindow = x.WindowOf(second.Pid(), 10);
  ASSERT_FALSE(bobWindow.empty()) << ReadFile(bobOut);
  x.Focus(bobWindow);
  x.Keys({"Return"});
  const auto looking = Clock::now();
  // Enter on an empty list does nothing; on the game it joins.
  while (!WaitForText(aliceOut, "Bob (127.0.0.1:", 150) && MsSince(looking) < 6000)
    x.Keys({"Return"});
  ASSERT_TRUE(WaitForText(aliceOut, "Bob (127.0.0.1:", 3000))
      << ReadFile(aliceOut) << ReadFile(bobOut);
  const int found = MsSince(looking);
  std::printf("joining from the network list: %d ms\n", found);
  EXPECT_LT(found, 3000 + 1500) << "listed within 3 s (plus the join itself)";

  // Alice leaves (closing the window sends the same quit as SIGTERM).
  kill(aliceClient, SIGTERM);
  const auto leaving = Clock::now();
  auto anyAlive = [&] {
    for (pid_t p : started)
      if (Alive(p)) return true;
    return false;
  };
  while (anyAlive() && MsSince(leaving) < 8000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (pid_t p : started) EXPECT_FALSE(Alive(p)) << Comm(p) << " outlived the match";
  EXPECT_FALSE(x.WindowOf(first->Pid(), 15).empty()) << "the menu comes back";
  EXPECT_TRUE(first->Running());
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(10000), 0);

  // A restart reads what she saved: her hosted game carries her name.
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(10000), 0);
  const std::string againOut = alice.Path() + "/again.txt";
  ChildProcess again({Launcher, "--host", "--bots", "0", "--port", std::to_string(FreeUdpPort())},
                     "/", alice.Env(avahi.Env()), againOut);
  EXPECT_TRUE(WaitForText(againOut, "Alice (127.0.0.1:", 10000)) << ReadFile(againOut);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(10000), 0);
}

// "Players in browsers", kept on in the settings: Start shows the link to
// share before the game window opens, Play hosts with the browser bridge
// beside the server, and leaving stops it with the rest.
TEST(LauncherInARealWindow, PlayersInBrowsersShowsTheLinkAndStartsTheBridge) {
  for (const char* program : {"Xvfb", "xdotool"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  if (!GameDataPresent()) GTEST_SKIP() << "no data files in " << BG_GAME_DIR << " yet";
  if (!std::filesystem::exists(std::string(BG_GAME_DIR) + "/web/index.html"))
    GTEST_SKIP() << "the page for browsers is not built";
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  Home home("web");
  std::filesystem::create_directories(home.Path() + "/.config/blastgrid");
  // Ports of the test's own, so that nothing else listening gets in its way.
  const std::string webPort = std::to_string(WsClient::FreeTcpPort());
  std::ofstream(home.Settings()) << "[player]\nname=Ada\n[host]\nbots=0\nport=" << FreeUdpPort()
                                 << "\nweb=true\nweb_port=" << webPort << "\n";
  const std::string out = home.Path() + "/launcher.txt";
  auto launcher = std::make_unique<ChildProcess>(
      std::vector<std::string>{Launcher}, "/",
      home.Env("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
               {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "LSAN_OPTIONS=detect_leaks=0"}),
      out);
  const std::string window = x.WindowOf(launcher->Pid(), 10);
  ASSERT_FALSE(window.empty()) << ReadFile(out);
  x.Focus(window);
  x.Keys({"Down", "Return", "Return"});  // Host a game, Start
  ASSERT_TRUE(WaitForText(out, "browsers join at http://", 10000)) << ReadFile(out);
  EXPECT_EQ(ChildNamed(launcher->Pid(), "blastgridserver"), -1) << "nothing runs before Play";
  x.Keys({"Return"});  // Play
  const auto start = Clock::now();
  pid_t bridge = 0;
  while (bridge <= 0 && MsSince(start) < 10000) {
    bridge = ChildNamed(launcher->Pid(), "blastgridweb");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(bridge, 0) << ReadFile(out);
  EXPECT_GT(ChildNamed(launcher->Pid(), "blastgridserver"), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find(":" + webPort + "/"), std::string::npos) << ReadFile(out);
  kill(launcher->Pid(), SIGTERM);
  const auto leaving = Clock::now();
  while (bridge > 0 && Alive(bridge) && MsSince(leaving) < 8000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (bridge > 0) {
    EXPECT_FALSE(Alive(bridge)) << "the bridge stops with the launcher";
  }
}
