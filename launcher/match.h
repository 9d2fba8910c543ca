// A match the launcher runs: the server, the computer players and the
// announcement when hosting, the client always.
#pragma once

#include <string>
#include <vector>

#include "launcher/discovery.h"
#include "launcher/processes.h"
#include "launcher/router.h"
#include "protocol/protocol.h"

namespace bg::launcher {

struct Match {
  bool Host = false;
  HostPlan Plan;
  WatchPlan Watch;
  std::string Address;  // join or watch
  int Port = DefaultServerPort;
  std::string ReplayFile;  // a recording to show instead
  std::vector<std::string> ClientWords;
  WebPlan Web;    // when hosting with a port: blastgridweb lets browsers in
  int Seats = 1;  // players at this computer, each a seat of the one client
};

// Hosts (server, bots, announcement) and/or joins, and waits until the
// client ends; stops everything it started. With a mapper, the router's
// lease is renewed while the match runs (the caller closes it). Returns ""
// or one line.
std::string PlayMatch(const Places& places, Discovery& discovery, const Match& match,
                      const std::string& announceName, PortMapper* mapper = nullptr);

std::string AnnounceName(const Preferences& prefs);

}  // namespace bg::launcher
