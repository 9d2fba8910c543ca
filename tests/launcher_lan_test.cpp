// The launcher as a program, on a real Avahi daemon on loopback: a hosted
// game is announced and listed, a dedicated server's announcer is listed,
// leaving or killing the launcher stops everything it started, no daemon
// gives one clear line, and a damaged settings file is reported and left
// alone. The client runs on SDL's dummy drivers here; tests in a real
// window are in launcher_xvfb_test.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "protocol/protocol.h"
#include "tests/support/avahi_daemon.h"
#include "tests/support/child_process.h"
#include "tests/support/home.h"
#include "tests/support/process_tree.h"
#include "tests/support/udp_peer.h"

using namespace bg::testing;

namespace {

// The launcher is run as a separate program from the directory given by BG_GAME_DIR, so every test
// here goes through its real command line, output and exit status.
const std::string Launcher = std::string(BG_GAME_DIR) + "/blastgrid";

// `blastgrid --list` once: its output and exit status.
std::string List(const std::string& avahiEnv, int* status = nullptr, int* elapsedMs = nullptr) {
  // Each listing runs in a fresh home of its own, so it sees the network as another player would
  // and reads none of the host's settings.
  Home home("list");
  const std::string out = home.Path() + "/list.txt";
  const auto start = Clock::now();
  // Output goes to a file that is read back once the process ends. The status is whatever Wait
  // returns within 10 s, and the elapsed time includes starting the process.
  ChildProcess list({Launcher, "--list"}, "/", home.Env(avahiEnv), out);
  const int result = list.Wait(10000);
  if (elapsedMs)
    *elapsedMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  if (status) *status = result;
  return ReadFile(out);
}

// Lists until the line shows (true) or timeoutMs passes.
bool Listed(const std::string& avahiEnv, const std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The do-while runs at least one listing even when the timeout is zero. Because each round is a
  // whole --list run, the real wait can overrun timeoutMs by up to one listing.
  do {
    if (List(avahiEnv).find(line) != std::string::npos) return true;
  } while (Clock::now() < deadline);
  return false;
}

// Each test gets its own Avahi daemon through avahi_. A test is skipped, not failed, when the game
// data is not built or that daemon cannot run.
class LauncherLan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GameDataPresent()) GTEST_SKIP() << "the game's data files are not built";
    if (!avahi_.Usable()) GTEST_SKIP() << "no Avahi daemon for the test: " << avahi_.Why();
  }
  AvahiDaemon avahi_;
};

}  // namespace

TEST_F(LauncherLan, HostedGameIsListedAndLeavingStopsEverythingItStarted) {
  Home host("host");
  const std::uint16_t port = FreeUdpPort();
  const std::string out = host.Path() + "/launcher.txt";
  std::filesystem::create_directories(host.Path() + "/.config/blastgrid");
  // The [future] section is one the launcher does not own; the end of the test checks that it is
  // still in the file.
  std::ofstream(host.Settings()) << "[player]\nname=Hostess\nsound=false\n[future]\nkept=yes\n";
  ChildProcess launcher({Launcher, "--host", "--bots", "2", "--port", std::to_string(port)}, "/",
                        host.Env(avahi_.Env()), out);
  ASSERT_TRUE(WaitForText(out, "Hostess (127.0.0.1:", 10000)) << ReadFile(out);
  ASSERT_TRUE(WaitForText(out, "bot2 (", 5000)) << ReadFile(out);

  // The launcher's children are captured while the game runs. After sorting their command names,
  // the test expects exactly three, one of each program.
  const std::vector<pid_t> started = ChildrenOf(launcher.Pid());
  std::vector<std::string> names;
  for (pid_t p : started) names.push_back(Comm(p));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"blastgridbot", "blastgridclient", "blastgridserver"}));

  // Seen from another player's machine (another home) within 3 seconds.
  const std::string line = "Hostess on ";
  const auto start = Clock::now();
  // List lines are tab-separated name, address and port, ending in a newline. Matching the tabs
  // and the newline keeps a port from matching as the prefix of a longer one.
  ASSERT_TRUE(Listed(avahi_.Env(), "\t127.0.0.1\t" + std::to_string(port) + "\n", 3000));
  std::printf(
      "listed %d ms after the match began\n",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
  EXPECT_NE(List(avahi_.Env()).find(line), std::string::npos);

  // The player leaves: the client ends, and so does everything else.
  for (pid_t p : started)
    if (Comm(p) == "blastgridclient") kill(p, SIGTERM);
  EXPECT_EQ(launcher.Wait(10000), 0) << ReadFile(out);
  for (pid_t p : started) EXPECT_FALSE(Alive(p)) << Comm(p);
  // Only 100 ms is allowed, because the launcher has already exited by now and its last line
  // should be written.
  EXPECT_TRUE(WaitForText(out, "left game.", 100));
  EXPECT_EQ(List(avahi_.Env()).find(std::to_string(port)), std::string::npos)
      << "the announcement is withdrawn";
  // The settings it did not own are still there.
  EXPECT_NE(ReadFile(host.Settings()).find("kept=yes"), std::string::npos);
}

TEST_F(LauncherLan, FillModeBotsCountEverySeatAtTheHostsComputerAndLeaveASlotFree) {
  Home host("seats");
  const std::uint16_t port = FreeUdpPort();
  const std::string out = host.Path() + "/launcher.txt";
  std::filesystem::create_directories(host.Path() + "/.config/blastgrid");
  // Two extra seats give the host's computer three named players, so with two bots asked for, the
  // arena would otherwise be full.
  std::ofstream(host.Settings()) << "[player]\nname=Hostess\nsound=false\n"
                                    "[seat2]\nname=Bo\n[seat3]\nname=Cy\n";
  ChildProcess launcher(
      {Launcher, "--host", "--players", "3", "--bots", "2", "--port", std::to_string(port)}, "/",
      host.Env(avahi_.Env()), out);
  for (const char* seat : {"Hostess (127.0.0.1:", "Bo (127.0.0.1:", "Cy (127.0.0.1:"})
    EXPECT_TRUE(WaitForText(out, seat, 15000)) << seat << "\n" << ReadFile(out);
  // Three people and two bots would fill the arena: one bot comes, and the
  // last slot stays free for the next person.
  ASSERT_TRUE(WaitForText(out, "bot1 (", 10000)) << ReadFile(out);
  // Three seconds give a second bot time to appear; if it has not appeared by then, it is taken as
  // not coming.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(ReadFile(out).find("bot2 ("), std::string::npos) << ReadFile(out);
  // A raw client from outside sends a join request. The two-byte reply's second byte is the slot
  // it got, which must be a real slot below SlotCount. CmdQuit then frees that slot before the
  // launcher is stopped.
  UdpPeer friendPeer;
  std::uint8_t request[bg::MaxDatagram];
  const std::size_t len = bg::BuildJoinRequest(request, "friend");
  friendPeer.Send(Loopback(port), Bytes(request, request + len));
  const auto reply = friendPeer.Receive(5000);
  ASSERT_TRUE(reply.has_value()) << "no answer to the next person";
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_LT((*reply)[1], bg::SlotCount) << "the next person got the free slot";
  friendPeer.Send(Loopback(port), {bg::CmdQuit, (*reply)[1]});
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(10000), 0) << ReadFile(out);
}

TEST_F(LauncherLan, KillingTheLauncherStopsItsChildren) {
  Home host("killed");
  const std::uint16_t port = FreeUdpPort();
  const std::string out = host.Path() + "/launcher.txt";
  ChildProcess launcher({Launcher, "--host", "--bots", "1", "--port", std::to_string(port)}, "/",
                        host.Env(avahi_.Env()), out);
  // The single bot may be named "bot" or "bot1". The second wait is short because the first has
  // already given the launcher 10 s to start.
  ASSERT_TRUE(WaitForText(out, "bot (", 10000) || WaitForText(out, "bot1 (", 100)) << ReadFile(out);
  ASSERT_TRUE(WaitForText(out, "joined game.", 5000));
  const std::vector<pid_t> started = ChildrenOf(launcher.Pid());
  ASSERT_GE(started.size(), 3u);
  // SIGKILL cannot be caught, so the launcher runs none of its own cleanup. Its children must
  // still be gone within the 6-second deadline below.
  launcher.Signal(SIGKILL);
  launcher.Wait(2000);
  const auto deadline = Clock::now() + std::chrono::seconds(6);
  auto anyAlive = [&] {
    for (pid_t p : started)
      if (Alive(p)) return true;
    return false;
  };
  while (anyAlive() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (pid_t p : started) EXPECT_FALSE(Alive(p)) << p << " " << Comm(p);
  // Orphans are reaped by init; what matters is that the port is free again.
  UdpPeer again(port);
  EXPECT_EQ(again.Port(), port);
}

TEST_F(LauncherLan, AServersAnnouncerIsListedUntilItEnds) {
  const std::uint16_t port = FreeUdpPort();
  Home home("announce");
  const std::string out = home.Path() + "/announce.txt";
  ChildProcess announcer({Launcher, "--announce", std::to_string(port), "--name", "Arena\ttwo"},
                         "/", home.Env(avahi_.Env()), out);
  // The tab inside "Arena\ttwo" has to come out as "?" so that the name stays in its first column.
  EXPECT_TRUE(Listed(avahi_.Env(), "Arena?two\t127.0.0.1\t" + std::to_string(port) + "\n", 4000))
      << "a tab in a name must not break the list's columns";
  announcer.Signal(SIGTERM);
  EXPECT_EQ(announcer.Wait(3000), 0);
  EXPECT_EQ(List(avahi_.Env()).find(std::to_string(port)), std::string::npos);
}

TEST_F(LauncherLan, WithoutTheDaemonListSaysSoAndHostingStillWorks) {
  // With the daemon stopped, --list must fail with a non-zero status and one line that names
  // Avahi, all within 3 s. Hosting must still reach "joined game.".
  avahi_.Stop();
  int status = 0, elapsed = 0;
  const std::string said = List(avahi_.Env(), &status, &elapsed);
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("Avahi"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_LT(elapsed, 3000);

  Home host("nodaemon");
  const std::string out = host.Path() + "/launcher.txt";
  ChildProcess launcher(
      {Launcher, "--host", "--bots", "0", "--port", std::to_string(FreeUdpPort())}, "/",
      host.Env(avahi_.Env()), out);
  EXPECT_TRUE(WaitForText(out, "joined game.", 10000)) << ReadFile(out);
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(10000), 0);
}

TEST_F(LauncherLan, BadInputAndADamagedSettingsFileGetOneClearLine) {
  Home home("bad");
  struct Case {
    std::vector<std::string> Words;
    const char* Says;
  };
  // Each bad command line must exit with status 2 and print exactly one line that contains the
  // given phrase.
  const Case cases[] = {
      {{"--join", "under_score.org"}, "nor a host name"},
      {{"--join", "10.0.0.1:65536"}, "1 to 65535"},
      {{"--host", "--port", "0"}, "1 to 65535"},
      {{"--host", "--bots", "5"}, "choose 0 to 4"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Launcher};
    argv.insert(argv.end(), c.Words.begin(), c.Words.end());
    const std::string out = home.Path() + "/bad.txt";
    ChildProcess bad(argv, "/", home.Env(avahi_.Env()), out);
    EXPECT_EQ(bad.Wait(5000), 2) << c.Says;
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  // A damaged file and a missing theme: reported, defaults used, file untouched.
  std::filesystem::create_directories(home.Path() + "/.config/blastgrid");
  // The "[host" header lacks its closing bracket. The launcher must name the file followed by ":
  // ", still host using defaults, and leave the file's bytes unchanged.
  const std::string damaged = "[player]\nname=Ada\n[host\nbots=3\n";
  std::ofstream(home.Settings()) << damaged;
  const std::string out = home.Path() + "/damaged.txt";
  ChildProcess launcher(
      {Launcher, "--host", "--bots", "0", "--port", std::to_string(FreeUdpPort())}, "/",
      home.Env(avahi_.Env()), out);
  EXPECT_TRUE(WaitForText(out, "joined game.", 10000)) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find(home.Settings() + ": "), std::string::npos) << ReadFile(out);
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(10000), 0);
  EXPECT_EQ(ReadFile(home.Settings()), damaged);

  // An unknown theme is reported by name, and the game still starts.
  std::ofstream(home.Settings()) << "[player]\ntheme=nonesuch\n";
  const std::string themeOut = home.Path() + "/theme.txt";
  ChildProcess themed({Launcher, "--host", "--bots", "0", "--port", std::to_string(FreeUdpPort())},
                      "/", home.Env(avahi_.Env()), themeOut);
  EXPECT_TRUE(WaitForText(themeOut, "joined game.", 10000)) << ReadFile(themeOut);
  EXPECT_NE(ReadFile(themeOut).find("theme \"nonesuch\" is not installed"), std::string::npos)
      << ReadFile(themeOut);
  themed.Signal(SIGTERM);
  EXPECT_EQ(themed.Wait(10000), 0);
}

TEST_F(LauncherLan, NamesOfManyByteCharactersAreCutWholeAndAnnounced) {
  const std::string e = "\xc3\xa9";  // é
  const std::uint16_t port = FreeUdpPort();
  Home home("utf8");
  const std::string out = home.Path() + "/announce.txt";
  // 62 'a' plus the two-byte é make 64 bytes. The list shows exactly the 62 a's, so the cut drops
  // é whole rather than keeping half of it.
  ChildProcess announcer(
      {Launcher, "--announce", std::to_string(port), "--name", std::string(62, 'a') + e}, "/",
      home.Env(avahi_.Env()), out);
  EXPECT_TRUE(
      Listed(avahi_.Env(), std::string(62, 'a') + "\t127.0.0.1\t" + std::to_string(port), 4000))
      << ReadFile(out);
  announcer.Signal(SIGTERM);
  EXPECT_EQ(announcer.Wait(3000), 0) << ReadFile(out);

  // The settings' name is cut to the 8 bytes a client sends: "aééé".
  std::filesystem::create_directories(home.Path() + "/.config/blastgrid");
  // "a" and four é make 9 bytes. The 8-byte cut keeps "a" and three é, which is 7 bytes, because a
  // fourth é would need bytes 8 and 9.
  std::ofstream(home.Settings()) << "[player]\nname=a" << e << e << e << e << "\n";
  const std::string hostOut = home.Path() + "/host.txt";
  const std::uint16_t hostPort = FreeUdpPort();
  ChildProcess host({Launcher, "--host", "--bots", "0", "--port", std::to_string(hostPort)}, "/",
                    home.Env(avahi_.Env()), hostOut);
  EXPECT_TRUE(WaitForText(hostOut, "a" + e + e + e + " (127.0.0.1:", 10000)) << ReadFile(hostOut);
  // In the list, each of the three é shows as a single '?', not one per byte.
  EXPECT_TRUE(Listed(avahi_.Env(), "a??? on ", 4000));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(10000), 0) << ReadFile(hostOut);
}
