// "Open to the internet": the host asks the home router to forward the
// game's UDP port to this computer, first by UPnP IGD, then by NAT-PMP.
// This is the pure part: what the router's answers mean for the player,
// which way to try next, and when the lease is renewed. The asking itself
// is in launcher/router.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bg::launcher {

// Every mapping is leased, so a launcher that dies without removing it
// leaves the port open for minutes, not for good. It is renewed well before
// the lease runs out, and tried again soon when a renewal fails.
inline constexpr int LeaseSeconds = 300;
inline constexpr int RenewAfterSeconds = 120;
inline constexpr int RenewRetrySeconds = 20;

enum class MapWay { Upnp, Natpmp };

// What one way of asking came back with.
enum class RouterReply {
  NoRouter,       // nobody answered
  NotConnected,   // an IGD answered but says its outside line is down
  Refused,        // answered, but would not map (Code says why)
  PortTaken,      // the outside port already goes to another computer
  PermanentOnly,  // maps only for good, which we never ask for
  Mapped,
};

struct RouterAnswer {
  RouterReply Reply = RouterReply::NoRouter;
  int Code = 0;               // the router's own error code, when it gave one
  std::string PublicAddress;  // outside text: as the router reported it
  int PublicPort = 0;         // may differ from ours under NAT-PMP
  int LeaseSeconds = 0;       // as granted
  std::string LanAddress;     // this computer, as seen on the router's side
};

// UPnP first; NAT-PMP when UPnP did not map.
bool TryNatpmpAfter(const RouterAnswer& upnp);

struct Opening {
  bool Open = false;
  MapWay Way = MapWay::Upnp;
  std::string Share;  // "a.b.c.d:port", what friends type
  int PublicPort = 0;
  int LeaseSeconds = 0;
  // For the player: the address to share, or what to do by hand. The first
  // line is the one for a terminal.
  std::vector<std::string> Lines;
};

// What the attempts mean. natpmp is null when it was not tried.
Opening Settle(const RouterAnswer& upnp, const RouterAnswer* natpmp, int port);

// An outside address that the internet cannot reach: private, shared
// (carrier-grade NAT), loopback, link-local or not an address at all.
bool ReachableFromOutside(const std::string& dotted);

// When to renew: times are the launcher's milliseconds.
class LeaseClock {
 public:
  void Granted(std::int64_t nowMs, int leaseSeconds);
  bool RenewDue(std::int64_t nowMs) const { return held_ && nowMs >= renewAt_; }
  void RenewFailed(std::int64_t nowMs);
  // The router forgot the mapping: its lease ran out with no renewal.
  bool Lapsed(std::int64_t nowMs) const { return held_ && nowMs >= expiresAt_; }
  bool Held() const { return held_; }
  void Released() { held_ = false; }

 private:
  bool held_ = false;
  std::int64_t renewAt_ = 0;
  std::int64_t expiresAt_ = 0;
};

}  // namespace bg::launcher
