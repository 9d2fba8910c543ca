// The real server and the real client in a real X window (Xvfb): keys pressed
// with xdotool walk the figure and drop a bomb on the server, as a second,
// watching player sees it; a screenshot shows the arena and the status bar;
// closing the client sends the leave and ends it with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "protocol/protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"
#include "tests/support/x_server.h"

using namespace bg::testing;

namespace {

using Clock = std::chrono::steady_clock;

// A second player on the server that only watches: it sends CmdIdle every
// 100 ms (so that it is not removed for silence) and notes what it hears.
class Watcher {
 public:
  explicit Watcher(std::uint16_t serverPort) : server_(Loopback(serverPort)) {}
  ~Watcher() { Stop(); }

  bool Join() {
    std::uint8_t request[bg::MaxDatagram];
    std::size_t len = bg::BuildJoinRequest(request, "watcher");
    peer_.Send(server_, Bytes(request, request + len));
    auto reply = peer_.Receive(5000);
    if (!reply || reply->size() != 2 || (*reply)[1] >= bg::SlotCount) return false;
    slot_ = (*reply)[1];
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    peer_.Send(server_, {bg::CmdQuit, slot_});
  }
  // The last visible position reported for slot, if any.
  bool Position(int slot, int& x, int& y) {
    std::lock_guard lock(mutex_);
    if (seen_[slot].Y < 0) return false;
    x = seen_[slot].X;
    y = seen_[slot].Y;
    return true;
  }
  int BombTiles() {
    std::lock_guard lock(mutex_);
    return bombTiles_;
  }
  // The row of every cell where a bomb was shown.
  std::vector<int> BombRows() {
    std::lock_guard lock(mutex_);
    return bombRows_;
  }
  bool Heard(const std::string& text) {
    std::lock_guard lock(mutex_);
    return texts_.find(text) != std::string::npos;
  }

 private:
  void Run() {
    auto next = Clock::now();
    while (!stop_) {
      if (Clock::now() >= next) {
        peer_.Send(server_, {bg::CmdIdle, slot_});
        next += std::chrono::milliseconds(100);
      }
      int wait = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
      if (auto d = peer_.Receive(std::max(wait, 0))) Note(*d);
    }
  }
  void Note(const Bytes& d) {
    std::lock_guard lock(mutex_);
    bg::ReadRecords(d.data(), d.size(), [&](const std::uint8_t* r, std::size_t n) {
      if (r[0] == bg::RecPlayer && r[1] < bg::SlotCount && r[3] != 255) seen_[r[1]] = {r[2], r[3]};
      if (r[0] == bg::RecTile && r[3] >= 9 && r[3] <= 11) {
        ++bombTiles_;
        bombRows_.push_back(r[2]);
      }
      if (r[0] == bg::RecText)
        texts_.append(reinterpret_cast<const char*>(r + 3), n - 3).push_back('\n');
    });
  }

  struct Seen {
    int X = -1, Y = -1;
  };
  UdpPeer peer_;
  bg::Endpoint server_;
  std::uint8_t slot_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Seen seen_[bg::SlotCount];
  int bombTiles_ = 0;
  std::vector<int> bombRows_;
  std::string texts_;
};

template <class Condition>
bool WaitUntil(int timeoutMs, Condition condition) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string PixelOfShot(const std::string& shot, int px, int py) {
  return RunCommand("convert " + shot + " -format '%[pixel:p{" + std::to_string(px) + "," +
                    std::to_string(py) + "}]' info:");
}

// Messages stay six seconds; a little more and they are gone.
constexpr int MessageWaitMs = 6500;

// Each test has an X server of its own, a folder, and the real server on
// loopback, started by StartGameServer.
class ClientInARealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "import", "convert", "timeout", "openbox"})
      if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (!GameDataPresent()) GTEST_SKIP() << "no data files in " << BG_GAME_DIR << " yet";
    dir_ = TempDir(std::string("xvfb-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    x_ = std::make_unique<XServer>();
    ASSERT_FALSE(x_->Display().empty()) << "Xvfb did not start";
  }

  void StartGameServer() {
    serverPort_ = StartServer(server_, {});
    ASSERT_NE(serverPort_, 0) << server_.Output();
  }

  // A client under the X server, with its own settings folder
  // (XDG_CONFIG_HOME) holding the given settings file, if any, writing to
  // dir/NAME.log.
  std::unique_ptr<ChildProcess> StartClient(const std::string& name,
                                            const std::string& settings = "",
                                            std::uint16_t clientPort = 0) {
    const std::string configHome = dir_ + "/" + name;
    if (!settings.empty()) {
      std::filesystem::create_directories(configHome + "/blastgrid");
      std::ofstream(configHome + "/blastgrid/blastgrid.conf") << settings;
    }
    if (clientPort == 0) clientPort = FreeUdpPort();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{BG_CLIENT_BIN, "-h", "127.0.0.1", "-s",
                                 std::to_string(serverPort_), "-p", std::to_string(clientPort),
                                 "-n", name},
        BG_GAME_DIR,
        // SDL's X11 back-end leaks from libraries it loads and unloads again,
        // out of reach of suppressions; the dummy-driver tests keep the
        // client's leak check.
        std::vector<std::string>{"DISPLAY=" + x_->Display(), "SDL_VIDEODRIVER=x11",
                                 "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0",
                                 "XDG_CONFIG_HOME=" + configHome},
        ClientLog(name));
  }
  std::string ClientLog(const std::string& name) const { return dir_ + "/" + name + ".log"; }

  // The client's window, raised and given the keyboard; "" if none came.
  std::string FocusedWindowOf(const ChildProcess& client) const {
    const std::string window = x_->WindowOf(client.Pid(), 10);
    if (!window.empty()) {
      // Without a window manager windows lie on each other: the one typed
      // into comes to the top.
      x_->Run("xdotool windowraise " + window);
      x_->Focus(window);
    }
    return window;
  }

  // Holds a key down as a player walks, then lets the move settle.
  void Hold(const std::string& key, int ms) const {
    x_->Run("xdotool keydown " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    x_->Run("xdotool keyup " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  const XServer& X() const { return *x_; }

  std::string dir_;
  std::unique_ptr<XServer> x_;
  ChildProcess server_;
  std::uint16_t serverPort_ = 0;
};

}  // namespace

TEST_F(ClientInARealWindow, WalksDropsABombShowsTheArenaAndLeaves) {
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  // The watcher joins first and takes slot 0; the client gets slot 1, whose
  // start cell (13, 11) has free cells to its left and above.
  Watcher watcher(serverPort_);
  ASSERT_TRUE(watcher.Join());
  const std::uint16_t clientPort = FreeUdpPort();
  const std::string tester = "tester (127.0.0.1:" + std::to_string(clientPort) + ")";
  auto client = StartClient("tester", "", clientPort);
  ASSERT_TRUE(server_.WaitForOutput(tester + " joined game.", 20000)) << server_.Output();
  // The newcomer ends the watcher's lone match; the next one has both.
  int x0 = 0, y0 = 0;
  ASSERT_TRUE(WaitUntil(20000, [&] { return watcher.Position(1, x0, y0); }))
      << "the client's figure never showed";
  const std::string window = FocusedWindowOf(*client);
  ASSERT_FALSE(window.empty()) << "no window titled Blastgrid";

  int x1 = 0, y1 = 0;
  Hold("Left", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, x1, y1) && x1 < x0; }))
      << "left arrow: x stays " << x1 << " (was " << x0 << ")";
  int x2 = 0, y2 = 0;
  Hold("Up", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, x2, y2) && y2 < y1; }))
      << "up arrow: y stays " << y2 << " (was " << y1 << ")";
  Hold("Control_R", 300);
  EXPECT_TRUE(WaitUntil(3000, [&] { return watcher.BombTiles() > 0; }))
      << "right Ctrl dropped no bomb";

  // The window shows the status bar (BarColour 32, 56, 144) above the arena.
  const std::string shot = dir_ + "/screenshot.png";
  X().Run("import -window " + window + " " + shot);
  EXPECT_EQ(RunCommand("convert " + shot + " -format '%wx%h' info:"), "480x456");
  EXPECT_EQ(PixelOfShot(shot, 2, 2), "srgb(32,56,144)");
  EXPECT_NE(RunCommand("convert " + shot + " -crop 480x416+0+40 -format '%k' info:"), "1")
      << "an empty arena";
  std::cout << "screenshot: " << shot << "\n";

  // A resize keeps the frame's proportion.
  X().Run("xdotool windowsize " + window + " 641 500");
  EXPECT_TRUE(WaitUntil(3000, [&] {
    return X().Run("xdotool getwindowgeometry " + window).find("Geometry: 640x608") !=
           std::string::npos;
  }));

  // Closing: SDL turns SIGTERM into the quit event that closing the window sends.
  client->Signal(SIGTERM);
  EXPECT_TRUE(server_.WaitForOutput(tester + " left game.", 5000)) << server_.Output();
  EXPECT_EQ(client->Wait(10000), 0);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Heard("tester left."); }));

  watcher.Stop();
  EXPECT_EQ(server_.Wait(5000), 0) << "the last leave ends the server";
  EXPECT_TRUE(server_.WaitForOutput("all players left.", 100));
}

TEST_F(ClientInARealWindow, F11FillsTheScreenWithTheFrameCentredAndF11AgainRestoresTheWindow) {
  // The X server's screen is 800 x 600: the frame is 632 x 600 at x 84.
  // Fullscreen is the window manager's to grant, as on a desktop.
  ChildProcess windowManager({ProgramPath("openbox"), "--sm-disable"}, dir_,
                             {"DISPLAY=" + X().Display()}, dir_ + "/wm.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  auto client = StartClient("full");
  ASSERT_TRUE(server_.WaitForOutput("full (127.0.0.1", 20000)) << server_.Output();
  const std::string window = FocusedWindowOf(*client);
  ASSERT_FALSE(window.empty()) << "no client window";

  X().Run("xdotool key F11");
  EXPECT_TRUE(WaitUntil(5000, [&] {
    return X().Run("xdotool getwindowgeometry " + window).find("Geometry: 800x600") !=
           std::string::npos;
  })) << X().Run("xdotool getwindowgeometry " + window);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string shot = dir_ + "/fullscreen.png";
  X().Run("import -window root " + shot);
  EXPECT_EQ(PixelOfShot(shot, 40, 300), "srgb(0,0,0)") << "left bar";
  EXPECT_EQ(PixelOfShot(shot, 760, 300), "srgb(0,0,0)") << "right bar";
  EXPECT_EQ(PixelOfShot(shot, 88, 4), "srgb(32,56,144)")
      << "the status bar at the frame's top left";
  EXPECT_EQ(PixelOfShot(shot, 710, 4), "srgb(32,56,144)")
      << "the status bar at the frame's top right";
  EXPECT_NE(RunCommand("convert " + shot + " -crop 632x550+84+50 -format '%k' info:"), "1")
      << "an empty arena";

  X().Run("xdotool key F11");
  EXPECT_TRUE(WaitUntil(5000, [&] {
    return X().Run("xdotool getwindowgeometry " + window).find("Geometry: 480x456") !=
           std::string::npos;
  })) << X().Run("xdotool getwindowgeometry " + window);

  client->Signal(SIGTERM);
  EXPECT_EQ(client->Wait(10000), 0);
  EXPECT_EQ(server_.Wait(5000), 0);
}

// Two players with messages on: a chat line typed in one client shows in
// the other's message area. Their settings files also hold values that
// cannot be used (a key name that is no key, a negative pad index, a pad
// that is not there): each gives one line, and its default plays.
TEST_F(ClientInARealWindow, ChatTypedInOneClientShowsInAnothersMessagesAndWrongSettingsOnlyWarn) {
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  Watcher watcher(serverPort_);
  ASSERT_TRUE(watcher.Join());

  // ben takes slot 1, whose start cell has a free cell above.
  auto ben =
      StartClient("ben", "[client]\nmessages=true\n[keys]\nup=upwards\n[gamepad]\nindex=-2\n");
  ASSERT_TRUE(server_.WaitForOutput("ben (127.0.0.1", 20000)) << server_.Output();
  auto amy = StartClient("amy", "[client]\nmessages=true\n[gamepad]\nindex=7\n");
  ASSERT_TRUE(server_.WaitForOutput("amy (127.0.0.1", 20000)) << server_.Output();

  // One line each, on standard error as well as on the window.
  const std::string benLines = ben->Output(), amyLines = amy->Output();
  EXPECT_NE(benLines.find("[keys] key \"upwards\" for up is no key; using \"up\""),
            std::string::npos)
      << benLines;
  EXPECT_NE(benLines.find("[gamepad] index -2 is negative"), std::string::npos) << benLines;
  EXPECT_EQ(std::count(benLines.begin(), benLines.end(), '\n'), 2) << benLines;
  EXPECT_NE(amyLines.find("[gamepad] index 7: no such pad"), std::string::npos) << amyLines;
  EXPECT_EQ(std::count(amyLines.begin(), amyLines.end(), '\n'), 1) << amyLines;

  // ben's up arrow still walks: the default for the unusable name.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(WaitUntil(20000, [&] { return watcher.Position(1, x0, y0); })) << "ben never showed";
  const std::string benWindow = FocusedWindowOf(*ben);
  ASSERT_FALSE(benWindow.empty());
  Hold("Up", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, x1, y1) && y1 < y0; }))
      << "ben's up arrow";

  // The join lines have faded by now: the foot of ben's frame shows the wall.
  std::this_thread::sleep_for(std::chrono::milliseconds(MessageWaitMs));
  const std::string before = dir_ + "/before.png", after = dir_ + "/after.png";
  X().Run("import -window " + benWindow + " " + before);
  EXPECT_NE(PixelOfShot(before, 400, 450), "srgb(32,56,144)");

  const std::string amyWindow = FocusedWindowOf(*amy);
  ASSERT_FALSE(amyWindow.empty());
  X().Run("xdotool key t");
  X().Run("xdotool type --delay 40 'hi ben'");
  X().Run("xdotool key Return");
  EXPECT_TRUE(WaitUntil(3000, [&] { return watcher.Heard("[amy] hi ben"); }))
      << "the server relayed no chat";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  X().Run("xdotool windowraise " + benWindow);
  X().Run("import -window " + benWindow + " " + after);
  EXPECT_EQ(PixelOfShot(after, 400, 450), "srgb(32,56,144)")
      << "no message band at the foot of ben's frame";
  EXPECT_NE(RunCommand("convert " + after + " -crop 200x20+0+436 -format '%k' info:"), "1")
      << "an empty band";

  amy->Signal(SIGTERM);
  ben->Signal(SIGTERM);
  EXPECT_EQ(amy->Wait(10000), 0);
  EXPECT_EQ(ben->Wait(10000), 0);
  watcher.Stop();
  EXPECT_EQ(server_.Wait(5000), 0);
}

// Two people at one keyboard: one client, two seats, two players on the
// server from one address, each walking and bombing with their own keys.
TEST_F(ClientInARealWindow, TwoSeatsOnOneKeyboardWalkAndBombIndependently) {
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  Watcher watcher(serverPort_);
  ASSERT_TRUE(watcher.Join());

  // ann plays in slot 1 (start cell 13, 11), bo in slot 2 (13, 1): both
  // have a free cell to their left.
  auto client = StartClient("ann", "[seats]\ncount=2\n[seat2]\nname=bo\n");
  ASSERT_TRUE(server_.WaitForOutput("bo (127.0.0.1:", 20000)) << server_.Output();
  EXPECT_EQ(server_.CountLines("ann (127.0.0.1:"), 1) << server_.Output();
  int annX = 0, annY = 0, boX = 0, boY = 0;
  ASSERT_TRUE(WaitUntil(20000, [&] {
    return watcher.Position(1, annX, annY) && watcher.Position(2, boX, boY);
  })) << "the seats' figures never showed";
  ASSERT_FALSE(FocusedWindowOf(*client).empty()) << "no window titled Blastgrid";

  int ax = 0, ay = 0, bx = 0, by = 0;
  Hold("Left", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, ax, ay) && ax < annX; }))
      << "the arrows did not walk the first seat";
  ASSERT_TRUE(watcher.Position(2, bx, by));
  EXPECT_EQ(bx, boX) << "the arrows walked the second seat too";
  Hold("a", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(2, bx, by) && bx < boX; }))
      << "A did not walk the second seat";
  int ax2 = 0, ay2 = 0;
  ASSERT_TRUE(watcher.Position(1, ax2, ay2));
  EXPECT_EQ(ax2, ax) << "A walked the first seat too";

  // Each seat's bomb key drops a bomb where its own figure stands.
  Hold("Control_L", 300);
  ASSERT_TRUE(WaitUntil(3000, [&] { return watcher.BombTiles() > 0; })) << "left Ctrl: no bomb";
  EXPECT_LE(watcher.BombRows().front(), 2) << "the second seat's bomb is at the top";
  Hold("Control_R", 300);
  ASSERT_TRUE(WaitUntil(3000, [&] {
    for (int row : watcher.BombRows())
      if (row >= 10) return true;
    return false;
  })) << "right Ctrl: no bomb by the first seat";

  client->Signal(SIGTERM);
  EXPECT_TRUE(WaitUntil(5000, [&] { return server_.CountLines(") left game.") >= 2; }))
      << server_.Output();
  EXPECT_EQ(client->Wait(10000), 0);
  watcher.Stop();
}

TEST_F(ClientInARealWindow, FiveSeatsOnAServerWithThreeFreeSlotsSeatThreeAndTellTheOthers) {
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  // Two players are in already: three slots are free.
  Watcher first(serverPort_), second(serverPort_);
  ASSERT_TRUE(first.Join());
  ASSERT_TRUE(second.Join());

  auto client = StartClient("s1",
                            "[seats]\ncount=5\n[seat2]\nname=s2\n[seat3]\nname=s3\n"
                            "[seat4]\nname=s4\n[seat5]\nname=s5\n");
  const std::string refusal = ": no free place on the server; the others play on";
  ASSERT_TRUE(WaitUntil(20000, [&] { return client->CountLines(refusal) >= 2; }))
      << client->Output();
  // Give a late line the time to show, then count.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int joined = 0;
  for (const char* name : {"s1", "s2", "s3", "s4", "s5"})
    joined += server_.CountLines(std::string(name) + " (127.0.0.1:");
  EXPECT_EQ(joined, 3) << server_.Output();
  EXPECT_EQ(client->CountLines(refusal), 2) << client->Output();
  // The three who got in play on: the client still runs and leaves cleanly.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(client->Running());
  client->Signal(SIGTERM);
  EXPECT_EQ(client->Wait(10000), 0) << client->Output();
  EXPECT_TRUE(WaitUntil(5000, [&] { return server_.CountLines(") left game.") >= 3; }))
      << server_.Output();
  first.Stop();
  second.Stop();
}

TEST_F(ClientInARealWindow, ASeatThatLeavesFreesItsSlotForAFillBotAndTheOtherPlaysOn) {
  ASSERT_NO_FATAL_FAILURE(StartGameServer());
  Watcher watcher(serverPort_);
  ASSERT_TRUE(watcher.Join());
  // ann in slot 1, bo in slot 2, as above; Esc asks before leaving.
  auto client = StartClient("ann",
                            "[client]\nask_before_leaving=true\n"
                            "[seats]\ncount=2\n[seat2]\nname=bo\n");
  ASSERT_TRUE(server_.WaitForOutput("bo (127.0.0.1:", 20000)) << server_.Output();
  // Fill mode keeps four players: with the watcher and two seats, one bot.
  ChildProcess bots({std::string(BG_GAME_DIR) + "/blastgridbot", "-h", "127.0.0.1", "-s",
                     std::to_string(serverPort_), "-f", "4"},
                    dir_, {}, dir_ + "/bots.log");
  ASSERT_TRUE(server_.WaitForOutput("bot1 (", 15000)) << server_.Output();
  int annX = 0, annY = 0;
  ASSERT_TRUE(WaitUntil(20000, [&] { return watcher.Position(1, annX, annY); }));
  ASSERT_FALSE(FocusedWindowOf(*client).empty()) << "no window titled Blastgrid";

  // Esc, then the second seat's bomb key: bo alone leaves.
  X().Run("xdotool key Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  X().Run("xdotool key Control_L");
  ASSERT_TRUE(server_.WaitForOutput(") left game.", 5000)) << server_.Output();
  {
    const std::string text = server_.Output();
    const std::size_t at = text.find(") left game.");
    const std::size_t line = text.rfind('\n', at) + 1;
    EXPECT_EQ(text.compare(line, 4, "bo ("), 0) << "the seat that left is bo: " << text;
  }
  // The fill bot takes the freed slot back.
  EXPECT_TRUE(server_.WaitForOutput("bot2 (", 15000)) << server_.Output();
  // ann plays on: the arrows still walk her figure.
  ASSERT_TRUE(client->Running()) << client->Output();
  Hold("Left", 700);
  int ax = 0, ay = 0;
  EXPECT_TRUE(WaitUntil(3000, [&] { return watcher.Position(1, ax, ay) && ax < annX; }))
      << "the first seat no longer walks";
  EXPECT_EQ(server_.CountLines(") left game."), 1)
      << "only the seat that left: " << server_.Output();

  client->Signal(SIGTERM);
  EXPECT_EQ(client->Wait(10000), 0) << client->Output();
  bots.Signal(SIGTERM);
  bots.Wait(5000);
  watcher.Stop();
}
