/*
 * Asks the home router, through UPnP IGD or NAT-PMP, to forward the hosted game's UDP port, and
 * keeps that lease alive. PortMapper::Open creates a fresh Router and tries UPnP first.
 * TryNatpmpAfter decides whether NAT-PMP is asked as well, and Settle combines the answers; when a
 * way mapped the port, the lease clock starts. Router records the last way that mapped, so Keep
 * renews through it when the lease clock says renewal is due. Close removes the mapping and drops
 * the Router, whose destructor frees whichever library handles were opened.
 */
#include "launcher/router.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace bg::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// How long each way may take to find the router. A home router answers
// within a fraction of a second; these bound the wait when there is none.
constexpr int UpnpDiscoverMs = 2000;
constexpr int NatpmpAnswerMs = 2000;
constexpr int NatpmpRemoveMs = 1000;
constexpr unsigned char MulticastTtl = 2;
constexpr const char* MappingName = "Blastgrid game";
// UPnP error codes that have a meaning of their own for the player.
constexpr int UpnpConflict = 718;
constexpr int UpnpPermanentOnly = 725;

// Waits for the answer to the request libnatpmp just sent, retrying as it
// says, but never past the deadline.
int AwaitNatpmp(natpmp_t& natpmp, natpmpresp_t& response, int waitMs) {
  // Each poll waits for the shorter of libnatpmp's retry interval and the time left, but at least
  // 1 ms. With a 250 ms interval and 1800 ms left, it waits 250 ms. The poll result is ignored
  // because readnatpmpresponseorretry decides whether an answer came or resends the request.
  // Running out of time returns NOGATEWAYSUPPORT, which the caller reads as no router.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    timeval timeout{};
    if (getnatpmprequesttimeout(&natpmp, &timeout) < 0) return NATPMP_ERR_GETTIMEOFDAYERR;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return NATPMP_ERR_NOGATEWAYSUPPORT;
    const long retryMs = timeout.tv_sec * 1000L + timeout.tv_usec / 1000;
    pollfd ready{natpmp.s, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(std::clamp<long>(retryMs, 1, left)));
    const int r = readnatpmpresponseorretry(&natpmp, &response);
    if (r != NATPMP_TRYAGAIN) return r;
  }
}

// Explicit refusals from the router become Refused, and a network failure becomes NotConnected;
// everything else, the deadline included, becomes NoRouter.
RouterReply NatpmpReply(int r) {
  switch (r) {
    case NATPMP_ERR_NOTAUTHORIZED:
    case NATPMP_ERR_OUTOFRESOURCES:
    case NATPMP_ERR_UNSUPPORTEDOPCODE:
    case NATPMP_ERR_UNDEFINEDERROR: return RouterReply::Refused;
    case NATPMP_ERR_NETWORKFAILURE: return RouterReply::NotConnected;
    default: return RouterReply::NoRouter;
  }
}

RouterReply UpnpReply(int r) {
  if (r == UpnpConflict) return RouterReply::PortTaken;
  if (r == UpnpPermanentOnly) return RouterReply::PermanentOnly;
  // Negative codes are the library's own: no usable answer came.
  return r > 0 ? RouterReply::Refused : RouterReply::NoRouter;
}

}  // namespace

struct PortMapper::Router {
  MapWay Way = MapWay::Upnp;
  // HaveIgd and HaveNatpmp tell the destructor which handles need freeing; Mapped and Way tell
  // Remove and Renew what to undo or refresh.
  bool Mapped = false;
  // UPnP
  bool HaveIgd = false;
  UPNPUrls Urls{};
  IGDdatas Data{};
  char LanAddress[64] = {};
  int PublicPort = 0;
  // NAT-PMP
  bool HaveNatpmp = false;
  natpmp_t Natpmp{};

  ~Router() {
    if (HaveIgd) FreeUPNPUrls(&Urls);
    if (HaveNatpmp) closenatpmp(&Natpmp);
  }

  // Maps the same port number outside and inside to LanAddress for LeaseSeconds; Renew calls this
  // again to refresh the lease.
  int AddUpnp() {
    const std::string port = std::to_string(PublicPort);
    const std::string lease = std::to_string(LeaseSeconds);
    return UPNP_AddPortMapping(Urls.controlURL, Data.first.servicetype, port.c_str(), port.c_str(),
                               LanAddress, MappingName, "UDP", nullptr, lease.c_str());
  }

  RouterAnswer AskUpnp(int port) {
    RouterAnswer a;
    int error = 0;
    UPNPDev* devices = upnpDiscover(UpnpDiscoverMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0,
                                    MulticastTtl, &error);
    if (!devices) return a;
    // From the code's handling, 1 is a connected IGD, 2 an IGD that is not connected, and any
    // other nonzero value a device it cannot use; Urls are filled for any nonzero result, so
    // HaveIgd is set before the checks.
    const int found = UPNP_GetValidIGD(devices, &Urls, &Data, LanAddress, sizeof LanAddress);
    freeUPNPDevlist(devices);
    if (found == 0) return a;
    HaveIgd = true;
    a.LanAddress = LanAddress;
    if (found != 1) {
      a.Reply = found == 2 ? RouterReply::NotConnected : RouterReply::NoRouter;
      return a;
    }
    PublicPort = port;
    const int r = AddUpnp();
    if (r != UPNPCOMMAND_SUCCESS) {
      a.Reply = UpnpReply(r);
      a.Code = r;
      return a;
    }
    // The public address is optional: when the query fails, the mapping still counts.
    char external[40] = {};
    if (UPNP_GetExternalIPAddress(Urls.controlURL, Data.first.servicetype, external) ==
        UPNPCOMMAND_SUCCESS)
      a.PublicAddress.assign(external, strnlen(external, sizeof external));
    a.Reply = RouterReply::Mapped;
    a.PublicPort = port;
    a.LeaseSeconds = LeaseSeconds;
    Way = MapWay::Upnp;
    Mapped = true;
    return a;
  }

  int AddNatpmp(int port, int publicPort, int lease, natpmpresp_t& response, int waitMs) {
    const int sent =
        sendnewportmappingrequest(&Natpmp, NATPMP_PROTOCOL_UDP, static_cast<uint16_t>(port),
                                  static_cast<uint16_t>(publicPort), static_cast<uint32_t>(lease));
    if (sent < 0) return sent;
    return AwaitNatpmp(Natpmp, response, waitMs);
  }

  RouterAnswer AskNatpmp(int port) {
    RouterAnswer a;
    // The LAN address is read from the NAT-PMP socket's local address and left empty when that
    // address is zero.
    if (initnatpmp(&Natpmp, 0, 0) < 0) return a;
    HaveNatpmp = true;
    sockaddr_in own{};
    socklen_t ownLength = sizeof own;
    char text[INET_ADDRSTRLEN] = {};
    if (getsockname(Natpmp.s, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
        own.sin_addr.s_addr != 0 && inet_ntop(AF_INET, &own.sin_addr, text, sizeof text))
      a.LanAddress = text;
    natpmpresp_t response{};
    // A failed public-address request ends the attempt before any mapping is asked for.
    int r = sendpublicaddressrequest(&Natpmp);
    if (r >= 0) r = AwaitNatpmp(Natpmp, response, NatpmpAnswerMs);
    if (r < 0) {
      a.Reply = NatpmpReply(r);
      return a;
    }
    if (inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text))
      a.PublicAddress = text;
    // The router may grant a different public port or lifetime than asked, so both are taken from
    // the response.
    r = AddNatpmp(port, port, LeaseSeconds, response, NatpmpAnswerMs);
    if (r < 0) {
      a.Reply = NatpmpReply(r);
      a.Code = r;
      return a;
    }
    a.Reply = RouterReply::Mapped;
    a.PublicPort = response.pnu.newportmapping.mappedpublicport;
    a.LeaseSeconds = static_cast<int>(response.pnu.newportmapping.lifetime);
    PublicPort = a.PublicPort;
    Way = MapWay::Natpmp;
    Mapped = true;
    return a;
  }

  // The granted lease in seconds, or 0 when the renewal failed.
  int Renew(int port) {
    // UPnP renewal assumes the requested lease was granted, so it returns LeaseSeconds on success.
    if (Way == MapWay::Upnp) return AddUpnp() == UPNPCOMMAND_SUCCESS ? LeaseSeconds : 0;
    natpmpresp_t response{};
    // NAT-PMP renewal asks again for the public port granted earlier.
    if (AddNatpmp(port, PublicPort, LeaseSeconds, response, NatpmpAnswerMs) < 0) return 0;
    return static_cast<int>(response.pnu.newportmapping.lifetime);
  }

  void Remove(int port) {
    if (!Mapped) return;
    // Mapped is cleared before the request is sent, so a second Remove does nothing even if the
    // deletion failed; deletion results are ignored.
    Mapped = false;
    if (Way == MapWay::Upnp) {
      const std::string external = std::to_string(PublicPort);
      UPNP_DeletePortMapping(Urls.controlURL, Data.first.servicetype, external.c_str(), "UDP",
                             nullptr);
    } else {
      // A lifetime of 0 takes the mapping away.
      natpmpresp_t response{};
      AddNatpmp(port, 0, 0, response, NatpmpRemoveMs);
    }
  }
};

PortMapper::PortMapper(int port) : port_(port) {}

PortMapper::~PortMapper() { Close(); }

Opening PortMapper::Open(std::int64_t nowMs) {
  // Closing first releases any earlier mapping, so Open may be called again.
  Close();
  router_ = std::make_unique<Router>();
  const RouterAnswer upnp = router_->AskUpnp(port_);
  RouterAnswer natpmp;
  const bool triedNatpmp = TryNatpmpAfter(upnp);
  if (triedNatpmp) natpmp = router_->AskNatpmp(port_);
  Opening opening = Settle(upnp, triedNatpmp ? &natpmp : nullptr, port_);
  // The lease starts only when a way actually mapped the port, using the lifetime that Settle
  // chose.
  if (router_->Mapped) lease_.Granted(nowMs, opening.LeaseSeconds);
  saidLapsed_ = false;
  return opening;
}

std::string PortMapper::Keep(std::int64_t nowMs) {
  // Returns "" when nothing is mapped or renewal is not yet due.
  if (!router_ || !lease_.RenewDue(nowMs)) return "";
  const int granted = router_->Renew(port_);
  if (granted > 0) {
    lease_.Granted(nowMs, granted);
    saidLapsed_ = false;
    return "";
  }
  lease_.RenewFailed(nowMs);
  // The lapse is reported once; a later successful renewal or Open clears saidLapsed_, so a later
  // lapse is reported again.
  if (!lease_.Lapsed(nowMs) || saidLapsed_) return "";
  saidLapsed_ = true;
  return "the router stopped forwarding port " + std::to_string(port_) +
         ": friends outside may no longer reach this game";
}

void PortMapper::Close() {
  if (!router_) return;
  router_->Remove(port_);
  // Destroying the Router frees its library handles; router_ becomes null, so later Close and Keep
  // calls return at once.
  router_.reset();
  lease_.Released();
}

}  // namespace bg::launcher
