#include "launcher/discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <tuple>

#include "protocol/protocol.h"

namespace bg::launcher {

std::vector<std::string> AnnouncementText() {
  return {"protocol=" + std::to_string(ProtocolVersion),
          std::string("version=") + BLASTGRID_VERSION};
}

bool CompatibleText(const std::vector<std::string>& text) {
  const std::string ours = AnnouncementText()[0];
  for (const std::string& entry : text)
    if (entry.rfind("protocol=", 0) == 0) return entry == ours;
  return true;  // no version given: assume the original protocol
}

// More games than any list shows; announcements beyond are ignored.
constexpr std::size_t kMaxSeen = 64;

struct Discovery::Impl {
  // One announced or browsed service, told apart by where it was seen.
  struct Seen {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    std::string name, domain;
    Game game;
    bool resolved = false;
  };

  AvahiSimplePoll* poll = nullptr;
  AvahiClient* client = nullptr;
  bool running = false;
  bool reconnect = false;
  bool browsing = false;
  AvahiServiceBrowser* browser = nullptr;
  std::vector<Seen> seen;
  std::vector<Game> games;
  bool changed = false;

  AvahiEntryGroup* group = nullptr;
  std::string announceName;
  int announcePort = 0;

  void Connect() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    client =
        avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, OnClient, this, &error);
  }

  void Disconnect() {
    // Freeing the client frees its browser, resolvers and entry group.
    if (client) avahi_client_free(client);
    client = nullptr;
    browser = nullptr;
    group = nullptr;
    running = false;
    if (!seen.empty()) changed = true;
    seen.clear();
    Rebuild();
  }

  void Rebuild() {
    games.clear();
    for (const Seen& s : seen)
      if (s.resolved && std::find(games.begin(), games.end(), s.game) == games.end())
        games.push_back(s.game);
    // In a steady order, whatever order the LAN answered in.
    std::sort(games.begin(), games.end(), [](const Game& a, const Game& b) {
      return std::tie(a.name, a.address, a.port) < std::tie(b.name, b.address, b.port);
    });
  }

  void StartBrowsing() {
    if (!running || !browsing || browser) return;
    browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType,
                                        nullptr, static_cast<AvahiLookupFlags>(0), OnBrowse, this);
  }

  void StartAnnouncing() {
    if (!running || announceName.empty()) return;
    if (!group) group = avahi_entry_group_new(client, OnGroup, this);
    if (!group || !avahi_entry_group_is_empty(group)) return;
    std::vector<std::string> text = AnnouncementText();
    std::vector<const char*> texts;
    for (const std::string& t : text) texts.push_back(t.c_str());
    AvahiStringList* list =
        avahi_string_list_new_from_array(texts.data(), static_cast<int>(texts.size()));
    int result = avahi_entry_group_add_service_strlst(
        group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, static_cast<AvahiPublishFlags>(0),
        announceName.c_str(), kServiceType, nullptr, nullptr,
        static_cast<std::uint16_t>(announcePort), list);
    avahi_string_list_free(list);
    if (result == AVAHI_ERR_COLLISION) {
      Rename();
      return;
    }
    if (result >= 0) avahi_entry_group_commit(group);
  }

  // Another service holds the name: take the next free alternative.
  void Rename() {
    char* other = avahi_alternative_service_name(announceName.c_str());
    announceName = other;
    avahi_free(other);
    if (group) avahi_entry_group_reset(group);
    StartAnnouncing();
  }

  static void OnClient(AvahiClient* c, AvahiClientState state, void* data) {
    Impl* self = static_cast<Impl*>(data);
    self->client = c;  // the callback can come before avahi_client_new returns
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->running = true;
        self->StartBrowsing();
        self->StartAnnouncing();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes: the announcement is made again once running.
        if (self->group) avahi_entry_group_reset(self->group);
        break;
      case AVAHI_CLIENT_FAILURE: self->reconnect = true; break;
      case AVAHI_CLIENT_CONNECTING: self->running = false; break;
    }
  }

  static void OnGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
    Impl* self = static_cast<Impl*>(data);
    if (state == AVAHI_ENTRY_GROUP_COLLISION) self->Rename();
  }

  static void OnBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type,
                       const char* domain, AvahiLookupResultFlags, void* data) {
    Impl* self = static_cast<Impl*>(data);
    if (event == AVAHI_BROWSER_NEW) {
      self->Forget(interface, protocol, name, domain);
      // Anyone on the LAN can announce: a flood must not grow without end.
      if (self->seen.size() >= kMaxSeen) return;
      self->seen.push_back({interface, protocol, name, domain, {}, false});
      // The resolver frees itself in its callback.
      avahi_service_resolver_new(self->client, interface, protocol, name, type, domain,
                                 AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), OnResolve,
                                 self);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      self->Forget(interface, protocol, name, domain);
    } else if (event == AVAHI_BROWSER_FAILURE) {
      self->reconnect = true;
    }
  }

  void Forget(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
              const char* domain) {
    const std::size_t before = seen.size();
    std::erase_if(seen, [&](const Seen& s) {
      return s.interface == interface && s.protocol == protocol && s.name == name &&
             s.domain == domain;
    });
    if (seen.size() != before) {
      changed = true;
      Rebuild();
    }
  }

  static void OnResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                        AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                        const char*, const char* domain, const char*, const AvahiAddress* address,
                        std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                        void* data) {
    Impl* self = static_cast<Impl*>(data);
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET &&
        port != 0) {
      std::vector<std::string> text;
      for (AvahiStringList* t = txt; t; t = avahi_string_list_get_next(t))
        text.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(t)),
                          avahi_string_list_get_size(t));
      char dotted[AVAHI_ADDRESS_STR_MAX] = {};
      avahi_address_snprint(dotted, sizeof dotted, address);
      for (Seen& s : self->seen) {
        if (s.interface != interface || s.protocol != protocol || s.name != name ||
            s.domain != domain)
          continue;
        s.game = {name, dotted, port};
        s.resolved = CompatibleText(text);
        self->changed = true;
      }
      self->Rebuild();
    }
    avahi_service_resolver_free(resolver);
  }
};

Discovery::Discovery() : impl_(std::make_unique<Impl>()) {
  impl_->poll = avahi_simple_poll_new();
  if (impl_->poll) impl_->Connect();
}

Discovery::~Discovery() {
  impl_->Disconnect();
  if (impl_->poll) avahi_simple_poll_free(impl_->poll);
}

void Discovery::Browse() {
  impl_->browsing = true;
  impl_->StartBrowsing();
}

void Discovery::Announce(const std::string& name, int port) {
  // DNS-SD names are at most 63 bytes.
  impl_->announceName = name.substr(0, 63);
  impl_->announcePort = port;
  if (impl_->group) avahi_entry_group_reset(impl_->group);
  impl_->StartAnnouncing();
}

void Discovery::Withdraw() {
  impl_->announceName.clear();
  if (impl_->group) avahi_entry_group_reset(impl_->group);
}

void Discovery::Poll(int timeoutMs) {
  if (!impl_->poll) return;
  if (impl_->reconnect) {
    impl_->reconnect = false;
    impl_->Disconnect();
    impl_->Connect();
  }
  avahi_simple_poll_iterate(impl_->poll, timeoutMs);
}

bool Discovery::Available() const { return impl_->running; }

bool Discovery::TakeChange() {
  const bool changed = impl_->changed;
  impl_->changed = false;
  return changed;
}

const std::vector<Game>& Discovery::Games() const { return impl_->games; }

}  // namespace bg::launcher
