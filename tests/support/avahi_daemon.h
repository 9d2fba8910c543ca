// A real Avahi daemon of the test's own, speaking mDNS on the loopback
// interface only, on a private system D-Bus in a temporary directory: nothing
// leaves the machine and no system daemon is touched. Programs reach it
// through the one environment variable Env() gives. Needs root (as in CI),
// dbus-daemon and avahi-daemon; Usable() says whether it came up.
//
// Daemons of tests running side by side take turns through a lock file: they
// would answer each other's queries on the shared loopback interface.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace bg::testing {

class AvahiDaemon {
 public:
  AvahiDaemon() {
    if (geteuid() != 0 || !HaveProgram("dbus-daemon") || !HaveProgram("avahi-daemon")) {
      why_ = "needs root, dbus-daemon and avahi-daemon";
      return;
    }
    lock_ = open("/tmp/blastgrid-test-avahi.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
      why_ = "no lock file";
      return;
    }
    std::string pattern = std::string(BG_TEST_TMP) + "/avahi-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string socket = dir_ + "/bus.sock";
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow "
           "send_type=\"method_call\"/>\n"
           "<allow send_destination=\"*\"/><allow receive_type=\"*\"/></policy></busconfig>\n";
    std::ofstream(dir_ + "/avahi.conf")
        << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
           "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    env_ = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket;
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ProgramPath("dbus-daemon"), "--config-file=" + dir_ + "/bus.conf",
                                 "--nofork"},
        "/", std::vector<std::string>{}, dir_ + "/dbus.log");
    if (!WaitFor([&] { return std::filesystem::exists(socket); }, 5000)) {
      why_ = "dbus-daemon did not start: " + ReadFile(dir_ + "/dbus.log");
      return;
    }
    // avahi-daemon keeps its pid file and socket in /run/avahi-daemon: in a
    // mount namespace of its own, over a private tmpfs there, it never meets
    // the machine's daemon (which installing the package may have started).
    const std::string daemon = ProgramPath("avahi-daemon") + " -f " + dir_ +
                               "/avahi.conf --no-drop-root --no-chroot --no-rlimits";
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec " + daemon};
    if (HaveProgram("unshare"))
      argv = {
          ProgramPath("unshare"),
          "--mount",
          "--propagation",
          "private",
          "/bin/sh",
          "-c",
          "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec " + daemon};
    avahi_ = std::make_unique<ChildProcess>(argv, "/", std::vector<std::string>{env_},
                                            dir_ + "/avahi.log");
    if (!WaitForText(dir_ + "/avahi.log", "Server startup complete", 10000)) {
      why_ = "avahi-daemon did not start: " + ReadFile(dir_ + "/avahi.log");
      return;
    }
    usable_ = true;
  }
  ~AvahiDaemon() {
    Stop();
    if (bus_) {
      bus_->Signal(SIGTERM);
      bus_->Wait(3000);
      bus_.reset();
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (lock_ >= 0) close(lock_);  // releases the lock
  }
  AvahiDaemon(const AvahiDaemon&) = delete;
  AvahiDaemon& operator=(const AvahiDaemon&) = delete;

  bool Usable() const { return usable_; }
  const std::string& Why() const { return why_; }
  // The environment that points a program at this daemon's bus.
  const std::string& Env() const { return env_; }
  // Ends the daemon and keeps the bus: programs then find no daemon.
  void Stop() {
    if (!avahi_) return;
    avahi_->Signal(SIGTERM);
    avahi_->Wait(5000);
    avahi_.reset();
  }

 private:
  template <class Condition>
  static bool WaitFor(Condition condition, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  int lock_ = -1;
  std::string dir_;
  std::string env_;
  std::string why_;
  bool usable_ = false;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> avahi_;
};

}  // namespace bg::testing
