// The real server and the real client in a real X window (Xvfb): keys pressed
// with xdotool walk the figure and drop a bomb on the server, as a second,
// watching player sees it; a screenshot shows the arena and the status bar;
// closing the client sends the leave and ends it with status 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "protocol.h"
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
    if (seen_[slot].y < 0) return false;
    x = seen_[slot].x;
    y = seen_[slot].y;
    return true;
  }
  int BombTiles() {
    std::lock_guard lock(mutex_);
    return bombTiles_;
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
      int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
      if (auto d = peer_.Receive(std::max(wait, 0))) Note(*d);
    }
  }
  void Note(const Bytes& d) {
    std::lock_guard lock(mutex_);
    bg::ReadRecords(d.data(), d.size(), [&](const std::uint8_t* r, std::size_t n) {
      if (r[0] == bg::RecPlayer && r[1] < bg::SlotCount && r[3] != 255) seen_[r[1]] = {r[2], r[3]};
      if (r[0] == bg::RecTile && r[3] >= 9 && r[3] <= 11) ++bombTiles_;
      if (r[0] == bg::RecText) texts_.append(reinterpret_cast<const char*>(r + 3), n - 3).push_back('\n');
    });
  }

  struct Seen {
    int x = -1, y = -1;
  };
  UdpPeer peer_;
  bg::Endpoint server_;
  std::uint8_t slot_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Seen seen_[bg::SlotCount];
  int bombTiles_ = 0;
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

}  // namespace

TEST(ClientInARealWindow, WalksDropsABombShowsTheArenaAndLeaves) {
  for (const char* program : {"Xvfb", "xdotool", "import", "convert", "timeout"})
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  if (!GameDataPresent()) GTEST_SKIP() << "no data files in " << BG_GAME_DIR << " yet";

  const std::string dir = TempDir("xvfb");
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";

  const std::uint16_t clientPort = FreeUdpPort();
  ChildProcess server;
  const std::uint16_t serverPort = StartServer(server, {});
  ASSERT_NE(serverPort, 0) << server.Output();

  // The watcher joins first and takes slot 0; the client gets slot 1, whose
  // start cell (13, 11) has free cells to its left and above.
  Watcher watcher(serverPort);
  ASSERT_TRUE(watcher.Join());
  ChildProcess client;
  ASSERT_TRUE(client.Start(BG_CLIENT_BIN,
                           {"-h", "127.0.0.1", "-s", std::to_string(serverPort), "-p", std::to_string(clientPort), "-n",
                            "tester"},
                           BG_GAME_DIR,
                           // SDL's X11 back-end leaks from libraries it loads and unloads
                           // again, out of reach of suppressions; the dummy-driver tests
                           // keep the client's leak check.
                           {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                            "LSAN_OPTIONS=detect_leaks=0"},
                           dir + "/client.log"));
  ASSERT_TRUE(server.WaitForOutput("tester (127.0.0.1:" + std::to_string(clientPort) + ") joined game.", 20000))
      << server.Output();
  // The newcomer ends the watcher's lone match; the next one has both.
  int x0 = 0, y0 = 0;
  ASSERT_TRUE(WaitUntil(20000, [&] { return watcher.Position(1, x0, y0); })) << "the client's figure never showed";

  std::string window = x.Run("timeout 10 xdotool search --sync --name '^Blastgrid$' | head -1");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no window titled Blastgrid";
  x.Run("xdotool mousemove --window " + window + " 100 100 windowfocus --sync " + window);

  auto hold = [&](const std::string& key, int ms) {
    x.Run("xdotool keydown " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    x.Run("xdotool keyup " + key);
  };
  int x1 = 0, y1 = 0;
  hold("Left", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, x1, y1) && x1 < x0; }))
      << "left arrow: x stays " << x1 << " (was " << x0 << ")";
  int x2 = 0, y2 = 0;
  hold("Up", 700);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Position(1, x2, y2) && y2 < y1; }))
      << "up arrow: y stays " << y2 << " (was " << y1 << ")";
  hold("Control_R", 300);
  EXPECT_TRUE(WaitUntil(3000, [&] { return watcher.BombTiles() > 0; })) << "right Ctrl dropped no bomb";

  // The window shows the status bar (BarColour 32, 56, 144) above the arena.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shot = dir + "/screenshot.png";
  x.Run("import -window " + window + " " + shot);
  EXPECT_EQ(RunCommand("convert " + shot + " -format '%wx%h' info:"), "480x456");
  EXPECT_EQ(RunCommand("convert " + shot + " -format '%[pixel:p{2,2}]' info:"), "srgb(32,56,144)");
  EXPECT_NE(RunCommand("convert " + shot + " -crop 480x416+0+40 -format '%k' info:"), "1") << "an empty arena";
  std::cout << "screenshot: " << shot << "\n";

  // A resize keeps the frame's proportion.
  x.Run("xdotool windowsize " + window + " 641 500");
  EXPECT_TRUE(WaitUntil(3000, [&] {
    return x.Run("xdotool getwindowgeometry " + window).find("Geometry: 640x608") != std::string::npos;
  }));

  // Closing: SDL turns SIGTERM into the quit event that closing the window sends.
  client.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitForOutput("tester (127.0.0.1:" + std::to_string(clientPort) + ") left game.", 5000))
      << server.Output();
  EXPECT_EQ(client.Wait(10000), 0);
  EXPECT_TRUE(WaitUntil(2000, [&] { return watcher.Heard("tester left."); }));

  watcher.Stop();
  EXPECT_EQ(server.Wait(5000), 0) << "the last leave ends the server";
  EXPECT_TRUE(server.WaitForOutput("all players left.", 100));
}
