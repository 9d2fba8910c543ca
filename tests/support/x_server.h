// An X server of the test's own (Xvfb on the first free display), and the
// xdotool steps the window tests take.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

namespace bg::testing {

class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ProgramPath("Xvfb"), "-displayfd", std::to_string(fds[1]),
                                 "-screen", "0", "800x600x24", "-nolisten", "tcp"},
        "/", std::vector<std::string>{});
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char buffer[16] = {};
    if (poll(&ready, 1, 10000) > 0 && read(fds[0], buffer, sizeof buffer - 1) > 0)
      display_ = ":" + std::string(buffer).substr(0, std::string(buffer).find('\n'));
    close(fds[0]);
  }
  ~XServer() {
    if (child_) {
      child_->Signal(SIGTERM);
      child_->Wait(5000);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }
  // Runs an X client on this display; one that hangs (import on a window
  // that has gone) is stopped after CommandSeconds.
  static constexpr int CommandSeconds = 30;
  std::string Run(const std::string& command) const {
    return RunCommand("DISPLAY=" + display_ + " timeout " + std::to_string(CommandSeconds) + " " +
                      command);
  }

  // The window titled Blastgrid of process pid, waiting up to seconds; "" if
  // none. SDL may open the window anew while it settles its video mode, so
  // the window is the one still there a moment later.
  std::string WindowOf(pid_t pid, int seconds) const {
    auto find = [&](int wait) {
      const std::string w =
          Run("timeout " + std::to_string(wait) + " xdotool search --sync --all --pid " +
              std::to_string(pid) + " --name '^Blastgrid$' 2>/dev/null | tail -1");
      return w.substr(0, w.find('\n'));
    };
    std::string window = find(seconds);
    for (int look = 0; look < 10 && !window.empty(); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string again = find(1);
      if (again == window) break;
      if (!again.empty()) window = again;
    }
    return window;
  }
  // Points at the window and gives it the keyboard.
  void Focus(const std::string& window) const {
    Run("xdotool mousemove --window " + window + " 5 5 windowfocus --sync " + window);
    // Without a window manager the keyboard follows the pointer; let the
    // focus change reach the program before the first key does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // A left click at (x, y) inside the window.
  void Click(const std::string& window, int x, int y) const {
    Run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  // Presses and releases each key, as a person would.
  void Keys(const std::vector<std::string>& keys) const {
    for (const std::string& key : keys) {
      Run("xdotool keydown " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      Run("xdotool keyup " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string display_;
};

}  // namespace bg::testing
