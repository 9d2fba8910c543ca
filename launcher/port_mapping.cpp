/*
 * Turns the router's answers to the UPnP and NAT-PMP requests into whether the game's port is open
 * and what the host is told, and times the renewal of the lease. Settle takes the answer that
 * mapped, UPnP ahead of NAT-PMP. It reads the router's public address strictly and tests it
 * against blocks the internet does not route, then writes the lines to show. LeaseClock turns a
 * grant into renewal and expiry times, which the caller polls.
 */
#include "launcher/port_mapping.h"

#include <arpa/inet.h>

#include "launcher/command_line.h"
#include "protocol/udp.h"

namespace bg::launcher {
namespace {

const char* WayName(MapWay way) { return way == MapWay::Upnp ? "UPnP" : "NAT-PMP"; }

// Addresses the internet does not route to anyone's home.
struct Block {
  std::uint32_t Base;
  int Bits;
};
// Bases are in host byte order; an address falls in a block when its top Bits bits equal the
// base's.
constexpr Block Unreachable[] = {
    {0x00000000, 8},   // "this network"
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared by a provider's own NAT
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0A80000, 16},  // private
    {0xE0000000, 3},   // multicast and reserved
};

// What the host can do instead, with the port; lan names this computer.
std::string ByHand(int port, const std::string& lan) {
  return "to let friends in, forward UDP port " + std::to_string(port) +
         " on your router to this computer" + (lan.empty() ? "" : " (" + lan + ")") + " by hand";
}

std::string Refusal(const RouterAnswer& a, int port) {
  // Only the Refused message uses this suffix, and it is empty when the router gave no code.
  const std::string code = a.Code != 0 ? " (error " + std::to_string(a.Code) + ")" : "";
  switch (a.Reply) {
    case RouterReply::PortTaken:
      return "port " + std::to_string(port) +
             " on your router already goes to another computer: choose another port";
    case RouterReply::PermanentOnly:
      return "your router opens ports only for good, and the launcher asks only for a lease";
    case RouterReply::NotConnected: return "your router says it is not connected to the internet";
    case RouterReply::Refused:
      return "your router refused to open port " + std::to_string(port) + code;
    // Settle calls this only when neither answer mapped, so NoRouter is the case that lands here.
    default: return "no router answered (UPnP and NAT-PMP are off or missing)";
  }
}

// Four decimal parts and nothing else: the router's text is taken no looser.
bool ParseStrictDotted(const std::string& text, std::uint32_t& address) {
  // The text must pass the launcher's dotted check and also udp::ParseDotted, which fills the
  // address in network byte order, hence the ntohl below.
  return ParseDottedAddress(text, nullptr) && udp::ParseDotted(text, address);
}

}  // namespace

bool TryNatpmpAfter(const RouterAnswer& upnp) { return upnp.Reply != RouterReply::Mapped; }

bool ReachableFromOutside(const std::string& dotted) {
  std::uint32_t parsed = 0;
  if (!ParseStrictDotted(dotted, parsed)) return false;
  const std::uint32_t address = ntohl(parsed);
  for (const Block& b : Unreachable)
    if ((address >> (32 - b.Bits)) == (b.Base >> (32 - b.Bits))) return false;
  return true;
}

Opening Settle(const RouterAnswer& upnp, const RouterAnswer* natpmp, int port) {
  Opening o;
  const RouterAnswer* mapped = upnp.Reply == RouterReply::Mapped                ? &upnp
                               : natpmp && natpmp->Reply == RouterReply::Mapped ? natpmp
                                                                                : nullptr;
  const std::string lan = !upnp.LanAddress.empty()                ? upnp.LanAddress
                          : natpmp && !natpmp->LanAddress.empty() ? natpmp->LanAddress
                                                                  : "";
  if (!mapped) {
    // The answer that says most: a router that spoke over one that did not.
    const RouterAnswer& telling = upnp.Reply != RouterReply::NoRouter || !natpmp ? upnp : *natpmp;
    o.Lines = {"not open to the internet: " + Refusal(telling, port) + "; " + ByHand(port, lan)};
    return o;
  }
  o.Open = true;
  o.Way = mapped == &upnp ? MapWay::Upnp : MapWay::Natpmp;
  // A missing or non-positive grant falls back to our own port and the default lease.
  o.PublicPort = mapped->PublicPort > 0 ? mapped->PublicPort : port;
  o.LeaseSeconds = mapped->LeaseSeconds > 0 ? mapped->LeaseSeconds : LeaseSeconds;
  const std::string portText = std::to_string(o.PublicPort);
  const std::string how = std::string("port opened by ") + WayName(o.Way) +
                          ", renewed while you host, closed when you stop";
  // The address is the router's word; it goes on screen only as a dotted address.
  std::uint32_t parsed = 0;
  // The port counts as open here, but Share stays empty, as it does in the private-address case
  // below.
  if (!ParseStrictDotted(mapped->PublicAddress, parsed)) {
    o.Lines = {"open to the internet on port " + portText +
                   ", but the router did not say its public address: find it on the router's "
                   "page and give friends that address with :" +
                   portText,
               how};
    return o;
  }
  // The address is written out again from the parsed number, so the router's own text never
  // reaches the screen.
  const std::string address = DottedAddress(parsed);
  if (!ReachableFromOutside(address)) {
    o.Lines = {"port " + portText + " is open on your router, but its outside address " + address +
                   " is itself private: another router or your provider stands between you and "
                   "the internet, and must forward UDP port " +
                   portText + " too",
               how};
    return o;
  }
  o.Share = address + ":" + portText;
  o.Lines = {"open to the internet: friends join " + o.Share, how};
  return o;
}

void LeaseClock::Granted(std::int64_t nowMs, int leaseSeconds) {
  held_ = true;
  // A short lease renews halfway through, and a longer one after RenewAfterSeconds. Example: a
  // 100-second lease renews at 50 s; a 300-second lease renews at 120 s.
  const int renewAfter =
      leaseSeconds < 2 * RenewAfterSeconds ? leaseSeconds / 2 : RenewAfterSeconds;
  renewAt_ = nowMs + 1000LL * renewAfter;
  expiresAt_ = nowMs + 1000LL * leaseSeconds;
}

// Only the renewal time moves; the expiry stays where the grant set it, so Lapsed still fires when
// the original lease ends.
void LeaseClock::RenewFailed(std::int64_t nowMs) { renewAt_ = nowMs + 1000LL * RenewRetrySeconds; }

}  // namespace bg::launcher
