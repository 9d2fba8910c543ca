// LAN discovery over DNS-SD through the Avahi daemon: browses for games and
// announces one. Everything runs from Poll(), called by the owner's loop, so
// nothing here blocks or starts a thread; without a daemon it waits quietly
// for one to appear and says so through Available().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "launcher/menu.h"
#include "launcher/services.h"

namespace bg::launcher {

inline constexpr const char* ServiceType = "_blastgrid._udp";

class Discovery {
 public:
  Discovery();
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Keeps the list of games up to date while it runs.
  void Browse();
  // Announces a game on this machine's port under the given name (a free
  // alternative is taken on a clash) until Withdraw or destruction.
  void Announce(const std::string& name, int port);
  void Withdraw();

  // Lets Avahi do its work, waiting at most timeoutMs for it.
  void Poll(int timeoutMs);
  // Whether the daemon is there (false until it answers, and while it is gone).
  bool Available() const;
  // Whether the list changed since the last call.
  bool TakeChange();
  const std::vector<Game>& Games() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace bg::launcher
