// The launcher's LAN list on a real Avahi daemon on loopback, crowded by
// what anyone on a LAN can announce: fillers that come and go, services of
// another protocol version, services that never resolve and odd addresses.
// None of them may hide a live game, and one poll takes in everything the
// daemon has sent. The same rules on their own are in launcher_menu_test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "launcher/discovery.h"
#include "launcher/services.h"
#include "tests/support/avahi_daemon.h"
#include "tests/support/avahi_publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/home.h"

using namespace bg::launcher;
using namespace bg::testing;

namespace {

const std::string Launcher = std::string(BG_GAME_DIR) + "/blastgrid";
const std::vector<std::string> Ours = AnnouncementText();

std::vector<PublishedService> Numbered(const std::string& prefix, int count,
                                       std::vector<std::string> text, int firstPort = 2000) {
  std::vector<PublishedService> services;
  for (int i = 0; i < count; ++i)
    services.push_back({prefix + std::to_string(i), firstPort + i, text, "", ""});
  return services;
}

bool Shows(const Discovery& d, const std::string& name) {
  for (const Game& g : d.Games())
    if (g.Name == name) return true;
  return false;
}

template <class Condition>
bool PollUntil(Discovery& d, Condition condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    d.Poll(20);
  }
  return true;
}

class LauncherDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!avahi_.Usable()) GTEST_SKIP() << "no Avahi daemon for the test: " << avahi_.Why();
    // libavahi-client reads the bus address from the environment at each connection.
    const std::string env = avahi_.Env();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", env.substr(env.find('=') + 1).c_str(), 1);
  }
  void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
  AvahiDaemon avahi_;
};

}  // namespace

TEST_F(LauncherDiscovery, AnOpenListFindsALiveGameAfterAFullListCameAndWent) {
  Discovery list;
  list.Browse();
  auto fillers = std::make_unique<AvahiPublisher>(Numbered("Filler ", 64, Ours));
  ASSERT_TRUE(fillers->Published()) << fillers->Why();
  ASSERT_TRUE(PollUntil(
      list, [&] { return list.Games().size() == 64; }, 10000));
  AvahiPublisher real({{"Real game", 3000, Ours, "", ""}});
  ASSERT_TRUE(real.Published()) << real.Why();
  for (int i = 0; i < 50; ++i) list.Poll(20);  // a full list: the newcomer waits its turn
  fillers.reset();
  EXPECT_TRUE(PollUntil(
      list, [&] { return list.Games().size() == 1 && Shows(list, "Real game"); }, 10000))
      << list.Games().size() << " games listed";
}

TEST_F(LauncherDiscovery, JunkUnresolvableAndOddAddressesNeverHideOrBecomeGames) {
  std::vector<PublishedService> junk = Numbered("Old version ", 64, {"protocol=999"});
  for (int i = 0; i < 64; ++i)
    junk.push_back({"Nowhere " + std::to_string(i), 2100 + i, Ours,
                    "nowhere" + std::to_string(i) + ".local", ""});
  const char* odd[] = {"0.0.0.0", "255.255.255.255", "224.0.0.251", "239.1.2.3"};
  for (const char* address : odd)
    junk.push_back({std::string("Odd ") + address, 2200, Ours,
                    "odd-" + std::to_string(junk.size()) + ".local", address});
  // The list is open when the crowd comes, and the game last.
  Discovery list;
  list.Browse();
  AvahiPublisher crowd(junk);
  ASSERT_TRUE(crowd.Published()) << crowd.Why();
  for (int i = 0; i < 100; ++i) list.Poll(20);
  AvahiPublisher real({{"Real game", 3001, Ours, "", ""}});
  ASSERT_TRUE(real.Published()) << real.Why();
  EXPECT_TRUE(PollUntil(
      list, [&] { return Shows(list, "Real game"); }, 5000));
  for (int i = 0; i < 50; ++i) list.Poll(20);
  ASSERT_EQ(list.Games().size(), 1u) << "only what can be joined";
  EXPECT_EQ(list.Games()[0], (Game{"Real game", "127.0.0.1", 3001}));

  // A fresh --list, as a player would run it, sees the one game in 2 s.
  Home home("junk");
  const std::string out = home.Path() + "/list.txt";
  ChildProcess listing({Launcher, "--list"}, "/", home.Env(avahi_.Env()), out);
  EXPECT_EQ(listing.Wait(10000), 0);
  EXPECT_EQ(ReadFile(out), "Real game\t127.0.0.1\t3001\n");
}

TEST_F(LauncherDiscovery, OnePollTakesInEverythingTheDaemonHasSent) {
  AvahiPublisher games(Numbered("Game ", 40, Ours));
  ASSERT_TRUE(games.Published()) << games.Why();
  Discovery list;
  ASSERT_TRUE(PollUntil(
      list, [&] { return list.Available(); }, 5000));
  list.Browse();
  // The menu polls once a frame; between frames the daemon's news piles up.
  // Forty games take more than eighty messages: five frames must do.
  for (int frame = 0; frame < 5 && list.Games().size() < 40; ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    list.Poll(0);
  }
  EXPECT_EQ(list.Games().size(), 40u);
}
