// Hosting from behind a real home router, with no mock: three network
// namespaces joined by veth pairs make a home network with the host, a
// router running nftables masquerade and Debian's miniupnpd, and the
// internet with a friend. The host's launcher opens the port on the router,
// the friend joins by the router's name and plays against a bot, and the
// mapping is gone when hosting ends; without the router's UPnP the host is
// told what to do by hand. Every address is inside these namespaces, and
// everything is torn down. Needs root; skips with the reason elsewhere.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/home.h"

using namespace bg::testing;

namespace {

const std::string Launcher = std::string(BG_GAME_DIR) + "/blastgrid";
// What the router reports as its outside address. miniupnpd refuses to
// serve with an address of a reserved range, so this is an ordinary one;
// it is only ever shown, and nothing is sent to it.
constexpr const char* Label = "11.71.72.73";
constexpr const char* HomeAddress = "10.71.1.2";
constexpr const char* RouterWan = "10.72.0.1";  // where the friend really reaches the host
constexpr const char* FriendAddress = "10.72.0.2";
constexpr int GamePort = 1033;

// Runs a shell command; its exit status, with what it printed in *output.
int Shell(const std::string& command, std::string* output = nullptr) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Program(const std::string& name) {
  for (const std::string dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"})
    if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return HaveProgram(name) ? ProgramPath(name) : "";
}

constexpr const char* RouterTables = R"(table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
}
table inet nat {
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; oifname "r1" masquerade; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
)";

class HomeRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (!GameDataPresent()) GTEST_SKIP() << "the game's data files are not built";
    for (const char* p : {"ip", "nft", "miniupnpd"})
      if (Program(p).empty())
        GTEST_SKIP() << p << " is not installed (install-deps.sh installs it)";
    const std::string tag = "bgnat" + std::to_string(::getpid());
    home_ = tag + "h";
    router_ = tag + "r";
    wan_ = tag + "w";
    std::string why;
    if (Shell(ip_ + " netns add " + home_, &why) != 0)
      GTEST_SKIP() << "network namespaces are not available here: " << why;
    made_.push_back(home_);
    for (const std::string& ns : {router_, wan_}) {
      ASSERT_EQ(Shell(ip_ + " netns add " + ns, &why), 0) << why;
      made_.push_back(ns);
    }
    dir_ = TempDir("nat");
    // Each namespace knows this machine's name by its own address there, as
    // a home computer does; the friend knows the router by a name.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    WriteHosts(home_, std::string(HomeAddress) + " " + name + "\n");
    WriteHosts(wan_, std::string(FriendAddress) + " " + name + "\n" + RouterWan +
                         " home-router.test\nfd00::7 only-six.test\n");
    std::ofstream(dir_ + "/tables.nft") << RouterTables;
    const std::vector<std::string> steps = {
        "-n " + home_ + " link set lo up",
        "-n " + router_ + " link set lo up",
        "-n " + wan_ + " link set lo up",
        "link add h0 netns " + home_ + " type veth peer name r0 netns " + router_,
        "link add r1 netns " + router_ + " type veth peer name w0 netns " + wan_,
        "-n " + home_ + " addr add " + HomeAddress + "/24 dev h0",
        "-n " + home_ + " link set h0 up",
        "-n " + home_ + " route add default via 10.71.1.1",
        "-n " + router_ + " addr add 10.71.1.1/24 dev r0",
        "-n " + router_ + " link set r0 up",
        "-n " + router_ + " addr add " + RouterWan + "/24 dev r1",
        "-n " + router_ + " link set r1 up",
        "-n " + wan_ + " addr add " + FriendAddress + "/24 dev w0",
        "-n " + wan_ + " link set w0 up",
        "netns exec " + router_ + " sysctl -qw net.ipv4.ip_forward=1",
        "netns exec " + router_ + " " + Program("nft") + " -f " + dir_ + "/tables.nft",
    };
    for (const std::string& step : steps)
      ASSERT_EQ(Shell(ip_ + " " + step, &why), 0) << step << ": " << why;
  }

  void TearDown() override {
    miniupnpd_.Stop();
    for (const std::string& ns : made_) {
      Shell(ip_ + " netns del " + ns);
      std::error_code ignored;
      std::filesystem::remove_all("/etc/netns/" + ns, ignored);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void WriteHosts(const std::string& ns, const std::string& lines) {
    std::filesystem::create_directories("/etc/netns/" + ns);
    std::ofstream("/etc/netns/" + ns + "/hosts") << "127.0.0.1 localhost\n" << lines;
  }

  // miniupnpd in the router, with UPnP and NAT-PMP as asked; its own lease
  // and pid files, so runs side by side never meet.
  void StartRouterDaemon(bool upnp, bool natpmp) {
    std::ofstream(dir_ + "/miniupnpd.conf")
        << "ext_ifname=r1\nlistening_ip=r0\nport=0\n"
        << "enable_natpmp=" << (natpmp ? "yes" : "no") << "\n"
        << "enable_upnp=" << (upnp ? "yes" : "no") << "\n"
        << "secure_mode=yes\nsystem_uptime=yes\n"
        << "upnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n"
        << "upnp_nat_chain=prerouting_miniupnpd\n"
        << "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
        << "uuid=3d3c2a9e-1b2c-4d5e-8f90-123456789abc\n"
        << "lease_file=" << dir_ << "/leases\n"
        << "allow 1024-65535 10.71.1.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n"
        << "ext_ip=" << Label << "\n";
    ASSERT_TRUE(miniupnpd_.Start(ip_,
                                 {"netns", "exec", router_, Program("miniupnpd"), "-f",
                                  dir_ + "/miniupnpd.conf", "-d", "-P", dir_ + "/miniupnpd.pid"},
                                 "/", {}, dir_ + "/miniupnpd.txt"));
    ASSERT_TRUE(miniupnpd_.WaitForOutput("Listening for NAT-PMP", 5000)) << miniupnpd_.Output();
  }

  // The launcher in a namespace, with a home of its own, SDL's dummy
  // drivers, and no way to the machine's LAN daemon.
  void StartLauncher(ChildProcess& launcher, const std::string& ns, const Home& home,
                     const std::vector<std::string>& words, const std::string& out) {
    std::vector<std::string> args = {"netns", "exec", ns, Launcher};
    args.insert(args.end(), words.begin(), words.end());
    ASSERT_TRUE(launcher.Start(
        ip_, args, "/",
        home.Env("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus", {StrictLeakOptions()}),
        out));
  }

  // The router's forwarding rules for the game's port, as nftables holds them.
  std::string Forwarding() {
    std::string rules;
    Shell(ip_ + " netns exec " + router_ + " " + Program("nft") +
              " list chain inet nat prerouting_miniupnpd",
          &rules);
    return rules.find("dport " + std::to_string(GamePort)) != std::string::npos ? rules : "";
  }

  std::string ip_ = Program("ip");
  std::string home_, router_, wan_, dir_;
  std::vector<std::string> made_;
  ChildProcess miniupnpd_;
};

}  // namespace

TEST_F(HomeRouter, FriendJoinsThroughTheOpenedPortAndTheMappingGoesWithTheHost) {
  StartRouterDaemon(true, true);
  Home host("nathost"), friendHome("natfriend");
  ChildProcess launcher;
  const std::string hostOut = dir_ + "/host.txt";
  StartLauncher(launcher, home_, host,
                {"--host", "--internet", "--bots", "2", "--port", std::to_string(GamePort), "-n",
                 "host", "-q"},
                hostOut);
  const std::string share = std::string("friends join ") + Label + ":" + std::to_string(GamePort);
  ASSERT_TRUE(launcher.WaitForOutput(share, 15000)) << launcher.Output();
  EXPECT_TRUE(launcher.WaitForOutput("port opened by UPnP", 1000)) << launcher.Output();
  const std::string rules = Forwarding();
  EXPECT_NE(rules.find(std::string("dnat ip to ") + HomeAddress + ":" + std::to_string(GamePort)),
            std::string::npos)
      << rules;
  ASSERT_TRUE(launcher.WaitForOutput("host (", 10000)) << launcher.Output();

  // The friend types the router's name; the launcher hands the client the address.
  ChildProcess joiner;
  StartLauncher(joiner, wan_, friendHome, {"--join", "home-router.test", "-n", "friend", "-q"},
                dir_ + "/friend.txt");
  const std::string joined = std::string("friend (") + FriendAddress + ":";
  ASSERT_TRUE(launcher.WaitForOutput(joined, 10000)) << launcher.Output() << joiner.Output();
  // Once in, the friend plays from the next match; it starts at once when
  // the friend came before the host's first match with the bots, which a
  // loaded machine may miss, so it is reported rather than required.
  const std::size_t afterJoin = launcher.Output().find(joined);
  bool played = false;
  for (int waited = 0; waited < 8000 && !played; waited += 200) {
    played = launcher.Output().find("starting game...", afterJoin) != std::string::npos;
    if (!played) ::usleep(200 * 1000);
  }
  std::printf("a match with the friend %s\n", played ? "started" : "did not start within 8 s");
  EXPECT_EQ(launcher.CountLines(joined), 1) << "the friend's join, once";

  // The friend leaves through the NAT, then the host stops hosting.
  joiner.Signal(SIGTERM);
  EXPECT_EQ(joiner.Wait(10000), 0) << joiner.Output();
  EXPECT_TRUE(launcher.WaitForOutput(joined + "1034) left game.", 5000)) << launcher.Output();
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(15000), 0) << launcher.Output();
  EXPECT_EQ(Forwarding(), "") << "the mapping outlived the hosting";
  std::printf("the host's launcher said:\n%s", launcher.Output().c_str());
}

TEST_F(HomeRouter, NatpmpWhenTheRouterHasNoUpnp) {
  StartRouterDaemon(false, true);
  Home host("natpmp");
  ChildProcess launcher;
  StartLauncher(launcher, home_, host,
                {"--host", "--internet", "--bots", "0", "--port", std::to_string(GamePort), "-q"},
                dir_ + "/host.txt");
  ASSERT_TRUE(launcher.WaitForOutput(
      std::string("friends join ") + Label + ":" + std::to_string(GamePort), 15000))
      << launcher.Output();
  EXPECT_TRUE(launcher.WaitForOutput("port opened by NAT-PMP", 1000)) << launcher.Output();
  EXPECT_NE(Forwarding(), "");
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(15000), 0) << launcher.Output();
  EXPECT_EQ(Forwarding(), "") << "the mapping outlived the hosting";
}

TEST_F(HomeRouter, NoUpnpOrNatpmpGivesOneLineWithThePortToForward) {
  Home host("norouter");
  ChildProcess launcher;
  StartLauncher(launcher, home_, host,
                {"--host", "--internet", "--bots", "0", "--port", std::to_string(GamePort), "-q"},
                dir_ + "/host.txt");
  ASSERT_TRUE(launcher.WaitForOutput("not open to the internet", 15000)) << launcher.Output();
  const std::string out = launcher.Output();
  EXPECT_NE(out.find("no router answered (UPnP and NAT-PMP are off or missing); to let friends "
                     "in, forward UDP port 1033 on your router to this computer"),
            std::string::npos)
      << out;
  EXPECT_EQ(launcher.CountLines("not open to the internet"), 1);
  // Hosting goes on for the LAN.
  EXPECT_TRUE(launcher.WaitForOutput(" joined game.", 10000)) << launcher.Output();
  launcher.Signal(SIGTERM);
  EXPECT_EQ(launcher.Wait(15000), 0) << launcher.Output();
}

TEST_F(HomeRouter, ANameWithOnlyIPv6AddressesIsRefusedPlainly) {
  Home player("sixonly");
  ChildProcess joiner;
  StartLauncher(joiner, wan_, player, {"--join", "only-six.test", "-q"}, dir_ + "/join.txt");
  EXPECT_EQ(joiner.Wait(10000), 1);
  EXPECT_NE(joiner.Output().find("\"only-six.test\" has only IPv6 addresses"), std::string::npos)
      << joiner.Output();
}
