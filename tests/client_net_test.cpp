#include <gtest/gtest.h>

#include <string>

#include "client_net.h"

using namespace bg;

TEST(ClientBind, LoopbackOwnAddressWidensOnlyForARemoteServer) {
  struct Case {
    const char* own;
    const char* server;
    const char* bound;
  } cases[] = {
      {"192.168.1.7", "192.168.1.20", "192.168.1.7"},  // the usual LAN case
      {"192.168.1.7", "127.0.0.1", "192.168.1.7"},     // loopback is reachable from anywhere
      {"127.0.1.1", "127.0.1.1", "127.0.1.1"},         // both on this machine
      {"127.0.1.1", "127.0.0.1", "127.0.1.1"},
      {"127.0.1.1", "192.168.1.20", "0.0.0.0"},        // could never reach the server
      {"127.0.0.1", "10.0.0.5", "0.0.0.0"},
      {"127.0.1.1", "not-an-address", "127.0.1.1"},    // nothing to reach: keep the rule
  };
  for (const auto& c : cases)
    EXPECT_EQ(udp::BindAddressFor(c.own, c.server), c.bound) << c.own << " -> " << c.server;
}
