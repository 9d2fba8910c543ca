// The home router, asked for one thing only: to forward the hosted game's
// UDP port to this computer for a lease, and to stop when hosting ends.
// UPnP IGD through libminiupnpc, NAT-PMP through libnatpmp; what their
// answers mean is launcher/port_mapping.h. Every call blocks, the first for
// a few seconds at most.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "launcher/port_mapping.h"

namespace bg::launcher {

class PortMapper {
 public:
  explicit PortMapper(int port);
  ~PortMapper();  // removes the mapping if one is held
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // Asks the router; nowMs is the launcher's clock, for the lease.
  Opening Open(std::int64_t nowMs);
  // Renews the lease when it is due; returns a line for the player when
  // the port was lost, "" otherwise.
  std::string Keep(std::int64_t nowMs);
  // Removes the mapping (once; later calls do nothing).
  void Close();

 private:
  struct Router;
  int port_;
  LeaseClock lease_;
  bool saidLapsed_ = false;
  std::unique_ptr<Router> router_;
};

}  // namespace bg::launcher
