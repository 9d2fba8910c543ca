// Hosting for friends afar and joining them: what the router's answers mean
// for the player, when the lease is renewed, and how a host name becomes the
// dotted address the client takes. The real router is
// launcher_nat_test.cpp's.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/port_mapping.h"
#include "launcher/resolve.h"

namespace bg::launcher {
namespace {

// Builds a successful router answer for the given outside address and port. It carries the full
// LeaseSeconds lease and a fixed LAN address, so the cases differ only in what the router said
// about its public side. The default port 1033 is the port every case asks to open.
RouterAnswer Mapped(const std::string& address, int port = 1033) {
  RouterAnswer a;
  a.Reply = RouterReply::Mapped;
  a.PublicAddress = address;
  a.PublicPort = port;
  a.LeaseSeconds = LeaseSeconds;
  a.LanAddress = "192.168.1.20";
  return a;
}

// Builds a bare answer that carries only the reply kind and the router's numeric error code.
// Address, port and lease stay at their defaults, so Settle has nothing public to report from it.
RouterAnswer Answer(RouterReply reply, int code = 0) {
  RouterAnswer a;
  a.Reply = reply;
  a.Code = code;
  return a;
}

// A UPnP mapping ends the search. Each of the five failure replies listed makes TryNatpmpAfter ask
// for a NAT-PMP attempt as well.
TEST(OpenToTheInternet, UpnpFirstThenNatpmp) {
  EXPECT_FALSE(TryNatpmpAfter(Mapped("93.184.216.34")));
  for (RouterReply r : {RouterReply::NoRouter, RouterReply::NotConnected, RouterReply::Refused,
                        RouterReply::PortTaken, RouterReply::PermanentOnly})
    EXPECT_TRUE(TryNatpmpAfter(Answer(r)));
}

// Settle gets the UPnP answer and, only when TriedNatpmp is set, the NAT-PMP answer. Each case
// checks whether the port counts as open, the address:port the host is told to share, and a phrase
// the first message line must contain.
TEST(OpenToTheInternet, WhatTheHostIsTold) {
  struct Case {
    const char* Name;
    RouterAnswer Upnp;
    bool TriedNatpmp;
    RouterAnswer Natpmp;
    bool Open;
    std::string Share;
    std::string FirstLineHas;
  };
  // In the last four cases Open is true but Share is empty: the mapping exists, yet the router
  // gave no outside address worth handing to friends.
  const Case cases[] = {
      {"upnp maps",
       Mapped("93.184.216.34"),
       false,
       {},
       true,
       "93.184.216.34:1033",
       "open to the internet: friends join 93.184.216.34:1033"},
      {"natpmp maps another outside port", Answer(RouterReply::NoRouter), true,
       Mapped("93.184.216.34", 40123), true, "93.184.216.34:40123",
       "friends join 93.184.216.34:40123"},
      {"no router at all", Answer(RouterReply::NoRouter), true, Answer(RouterReply::NoRouter),
       false, "",
       "no router answered (UPnP and NAT-PMP are off or missing); to let friends in, forward "
       "UDP port 1033 on your router to this computer by hand"},
      {"upnp refuses, natpmp silent", Answer(RouterReply::Refused, 606), true,
       Answer(RouterReply::NoRouter), false, "", "refused to open port 1033 (error 606)"},
      {"port already taken", Answer(RouterReply::PortTaken, 718), true,
       Answer(RouterReply::NoRouter), false, "", "already goes to another computer"},
      {"only permanent mappings", Answer(RouterReply::PermanentOnly, 725), true,
       Answer(RouterReply::NoRouter), false, "", "forward UDP port 1033"},
      {"router offline", Answer(RouterReply::NotConnected), true, Answer(RouterReply::NotConnected),
       false, "", "not connected to the internet"},
      // A router behind another router, or behind the provider's own NAT.
      {"outside address is private",
       Mapped("192.168.0.10"),
       false,
       {},
       true,
       "",
       "its outside address 192.168.0.10 is itself private"},
      {"provider's shared range", Mapped("100.72.1.9"), false, {}, true, "", "is itself private"},
      {"router keeps its address to itself",
       Mapped(""),
       false,
       {},
       true,
       "",
       "did not say its public address"},
      {"hostile address text",
       Mapped("1.2.3.4\n<b>"),
       false,
       {},
       true,
       "",
       "did not say its public address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A null NAT-PMP pointer stands for "not tried"; the empty Natpmp in those cases is then never
    // read.
    const Opening o = Settle(c.Upnp, c.TriedNatpmp ? &c.Natpmp : nullptr, 1033);
    EXPECT_EQ(o.Open, c.Open);
    EXPECT_EQ(o.Share, c.Share);
    ASSERT_FALSE(o.Lines.empty());
    EXPECT_NE(o.Lines[0].find(c.FirstLineHas), std::string::npos) << o.Lines[0];
    // Only failures are held to a single line that names port 1033, since that is what the player
    // must forward by hand.
    if (!c.Open) {
      // One plain message, always with the port to forward.
      EXPECT_EQ(o.Lines.size(), 1u);
      EXPECT_NE(o.Lines[0].find("port 1033"), std::string::npos);
    }
  }
}

// When the router reported this computer's LAN address, the forwarding hint names it. It uses the
// port passed to Settle, 2000 here, not the default 1033.
TEST(OpenToTheInternet, NamesThisComputerWhenTheRouterToldIt) {
  RouterAnswer upnp = Answer(RouterReply::Refused, 501);
  upnp.LanAddress = "10.71.1.2";
  const Opening o = Settle(upnp, nullptr, 2000);
  EXPECT_NE(o.Lines[0].find("forward UDP port 2000 on your router to this computer (10.71.1.2)"),
            std::string::npos)
      << o.Lines[0];
}

TEST(OpenToTheInternet, OutsideAddresses) {
  for (const char* reachable : {"93.184.216.34", "11.71.72.73", "100.63.255.255", "172.32.0.1"})
    EXPECT_TRUE(ReachableFromOutside(reachable)) << reachable;
  for (const char* unreachable :
       {"10.0.0.1", "172.16.5.4", "172.31.255.255", "192.168.1.1", "100.64.0.1", "127.0.0.1",
        "169.254.3.3", "0.0.0.0", "224.0.0.1", "255.255.255.255", "", "router", "1.2.3.4.5"})
    EXPECT_FALSE(ReachableFromOutside(unreachable)) << unreachable;
}

TEST(OpenToTheInternet, LeaseIsRenewedBeforeItRunsOut) {
  LeaseClock lease;
  // A clock that was never granted a lease never asks for renewal, however late it is asked.
  EXPECT_FALSE(lease.RenewDue(1'000'000));
  // Times passed in are milliseconds while lease lengths are seconds, hence the factor of 1000.
  // Renewal falls due exactly at RenewAfterSeconds and not one millisecond before.
  lease.Granted(0, LeaseSeconds);
  EXPECT_FALSE(lease.RenewDue(RenewAfterSeconds * 1000 - 1));
  EXPECT_TRUE(lease.RenewDue(RenewAfterSeconds * 1000));
  // A failed renewal is tried again soon, and the lease lapses only at its end.
  lease.RenewFailed(RenewAfterSeconds * 1000);
  // The retry delay is counted from the moment of the failure, not from the grant.
  EXPECT_FALSE(lease.RenewDue(RenewAfterSeconds * 1000 + RenewRetrySeconds * 1000 - 1));
  EXPECT_TRUE(lease.RenewDue((RenewAfterSeconds + RenewRetrySeconds) * 1000));
  // Lapsing is still measured from the grant at time 0, so failed renewals do not shorten or
  // stretch the lease.
  EXPECT_FALSE(lease.Lapsed(LeaseSeconds * 1000 - 1));
  EXPECT_TRUE(lease.Lapsed(LeaseSeconds * 1000));
  // A router that grants less than asked is renewed at half its lease.
  lease.Granted(0, 60);
  // A 60-second grant puts renewal at 30 s, that is 30'000 ms, half the lease.
  EXPECT_TRUE(lease.RenewDue(30'000));
  EXPECT_FALSE(lease.RenewDue(29'999));
  lease.Released();
  // After Released nothing is ever due.
  EXPECT_FALSE(lease.RenewDue(1'000'000));
}

// Without ":port" the caller's port (1033 here) is left as it was, and a trailing dot on a name is
// kept. Every refusal must give a non-empty error with no line break, so it prints as one line.
TEST(JoinFromAfar, HostNamesAndAddresses) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* Host;
    int Port;
  };
  const Case cases[] = {
      {"192.168.1.20", true, "192.168.1.20", 1033},
      {"192.168.1.20:2000", true, "192.168.1.20", 2000},
      {"game.example.org", true, "game.example.org", 1033},
      {"my-box:1040", true, "my-box", 1040},
      {"host.example.org.", true, "host.example.org.", 1033},
      {"1.2.3", false, "", 0},   // digits and dots: an address or nothing
      {"0x7f.1", false, "", 0},  // what the C library would read as a number
      {"bad_name", false, "", 0},
      {"a..b", false, "", 0},
      {"", false, "", 0},
      {"game.example.org:0", false, "", 0},
      {"game.example.org:x", false, "", 0},
      {"-x\n", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string host;
    int port = 1033;
    std::string error;
    EXPECT_EQ(ParseHostAndPort(c.Text, host, port, &error), c.Ok) << error;
    if (c.Ok) {
      EXPECT_EQ(host, c.Host);
      EXPECT_EQ(port, c.Port);
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
  std::string host;
  int port = 0;
  // A 64-character label is refused while 63 characters pass, so no dot-separated label may exceed
  // 63. A null error pointer is accepted.
  EXPECT_FALSE(ParseHostAndPort(std::string(64, 'a') + ".org", host, port, nullptr));
  EXPECT_TRUE(ParseHostAndPort(std::string(63, 'a') + ".org", host, port, nullptr));
}

// inet_addr returns the address in network byte order, which is the form the LookupAnswer lists
// hold here.
std::uint32_t Net(const char* dotted) { return inet_addr(dotted); }

TEST(JoinFromAfar, WhatTheLookUpFoundSaysWhatToDo) {
  struct Case {
    const char* Name;
    LookupAnswer Answer;
    bool Ok;
    const char* Dotted;
    const char* LineHas;
  };
  const Case cases[] = {
      {"first address",
       {LookupOutcome::Found, {Net("203.0.113.7"), Net("203.0.113.8")}, true},
       true,
       "203.0.113.7",
       ""},
      {"only IPv6", {LookupOutcome::NoSuchName, {}, true}, false, "", "has only IPv6 addresses"},
      {"no such name", {LookupOutcome::NoSuchName, {}, false}, false, "", "was not found"},
      {"name server away", {LookupOutcome::TryAgain, {}, false}, false, "", "try again"},
      {"other failure", {LookupOutcome::Failed, {}, false}, false, "", "could not be looked up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Resolution r = JudgeLookup("game.example.org", c.Answer);
    EXPECT_EQ(r.Ok, c.Ok);
    EXPECT_EQ(r.Dotted, c.Dotted);
    // In the found case LineHas is empty, and find("") returns 0, so this check passes whatever
    // Problem holds.
    EXPECT_NE(r.Problem.find(c.LineHas), std::string::npos) << r.Problem;
    if (!c.Ok) {
      EXPECT_NE(r.Problem.find("\"game.example.org\""), std::string::npos);
    }
  }
}

TEST(JoinFromAfar, LooksUpRealNames) {
  // Dotted text is never looked up; localhost is in every hosts file.
  EXPECT_EQ(ResolveHost("10.1.2.3").Dotted, "10.1.2.3");
  const Resolution local = ResolveHost("localhost");
  ASSERT_TRUE(local.Ok) << local.Problem;
  EXPECT_EQ(local.Dotted, "127.0.0.1");
  // The reserved top-level name never resolves, with or without a name server.
  const Resolution none = ResolveHost("no-such-host.invalid");
  EXPECT_FALSE(none.Ok);
  EXPECT_FALSE(none.Problem.empty());
}

}  // namespace
}  // namespace bg::launcher
