// A loopback UDP relay that loses and reorders datagrams on purpose, for
// trying the programs on a bad network. Clients send to the relay's port;
// the relay gives every client its own socket towards the server, so the
// server sees one address and port per client, and passes the answers back
// from the relay's port. A share of the datagrams in each direction is
// dropped and another share is held back and sent after the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "protocol/udp.h"

namespace bg::relay {

struct RelayCounters {
  std::atomic<std::uint64_t> Passed{0};  // forwarded in order
  std::atomic<std::uint64_t> Dropped{0};
  std::atomic<std::uint64_t> Reordered{0};  // held back and sent after a later one
};

class LossyRelay {
 public:
  static constexpr int MaxClients = 16;

  LossyRelay() = default;
  ~LossyRelay() { Stop(); }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // Binds 127.0.0.1:listenPort (0: any free port) and starts the relay's
  // thread.
  bool Start(const Endpoint& server, std::uint16_t listenPort, std::uint32_t seed,
             std::string& error);
  void Stop();
  std::uint16_t Port() const { return port_; }
  // Percentages 0..100 of the datagrams, in each direction, to drop and to
  // hold back; may be changed while the relay runs.
  void SetLoss(int dropPercent, int reorderPercent) {
    drop_.store(dropPercent);
    reorder_.store(reorderPercent);
  }
  const RelayCounters& Counters() const { return counters_; }

 private:
  void Loop();

  // Socket 0 faces the clients; socket 1 + c faces the server for client c.
  udp::Socket sockets_[MaxClients + 1] = {};
  Endpoint clientAddresses_[MaxClients];
  int clients_ = 0;
  Endpoint server_;
  std::uint16_t port_ = 0;
  std::uint32_t random_ = 1;
  std::atomic<int> drop_{0};
  std::atomic<int> reorder_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  RelayCounters counters_;
};

}  // namespace bg::relay
