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
constexpr std::size_t MaxSeen = 64;

struct Discovery::Impl {
  // One announced or browsed service, told apart by where it was seen.
  struct Seen {
    AvahiIfIndex Interface;
    AvahiProtocol Protocol;
    std::string Name, Domain;
    launcher::Game Game;
    bool Resolved = false;
  };

  AvahiSimplePoll* Poll = nullptr;
  AvahiClient* Client = nullptr;
  bool Running = false;
  bool Reconnect = false;
  bool Browsing = false;
  AvahiServiceBrowser* Browser = nullptr;
  std::vector<Seen> Services;
  std::vector<Game> Games;
  bool Changed = false;

  AvahiEntryGroup* Group = nullptr;
  std::string AnnounceName;
  int AnnouncePort = 0;

  void Connect() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    Client =
        avahi_client_new(avahi_simple_poll_get(Poll), AVAHI_CLIENT_NO_FAIL, OnClient, this, &error);
  }

  void Disconnect() {
    // Freeing the client frees its browser, resolvers and entry group.
    if (Client) avahi_client_free(Client);
    Client = nullptr;
    Browser = nullptr;
    Group = nullptr;
    Running = false;
    if (!Services.empty()) Changed = true;
    Services.clear();
    Rebuild();
  }

  void Rebuild() {
    Games.clear();
    for (const Seen& s : Services)
      if (s.Resolved && std::find(Games.begin(), Games.end(), s.Game) == Games.end())
        Games.push_back(s.Game);
    // In a steady order, whatever order the LAN answered in.
    std::sort(Games.begin(), Games.end(), [](const Game& a, const Game& b) {
      return std::tie(a.Name, a.Address, a.Port) < std::tie(b.Name, b.Address, b.Port);
    });
  }

  void StartBrowsing() {
    if (!Running || !Browsing || Browser) return;
    Browser = avahi_service_browser_new(Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, ServiceType,
                                        nullptr, static_cast<AvahiLookupFlags>(0), OnBrowse, this);
  }

  void StartAnnouncing() {
    if (!Running || AnnounceName.empty()) return;
    if (!Group) Group = avahi_entry_group_new(Client, OnGroup, this);
    if (!Group || !avahi_entry_group_is_empty(Group)) return;
    std::vector<std::string> text = AnnouncementText();
    std::vector<const char*> texts;
    for (const std::string& t : text) texts.push_back(t.c_str());
    AvahiStringList* list =
        avahi_string_list_new_from_array(texts.data(), static_cast<int>(texts.size()));
    int result = avahi_entry_group_add_service_strlst(
        Group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, static_cast<AvahiPublishFlags>(0),
        AnnounceName.c_str(), ServiceType, nullptr, nullptr,
        static_cast<std::uint16_t>(AnnouncePort), list);
    avahi_string_list_free(list);
    if (result == AVAHI_ERR_COLLISION) {
      Rename();
      return;
    }
    if (result >= 0) avahi_entry_group_commit(Group);
  }

  // Another service holds the name: take the next free alternative.
  void Rename() {
    char* other = avahi_alternative_service_name(AnnounceName.c_str());
    AnnounceName = other;
    avahi_free(other);
    if (Group) avahi_entry_group_reset(Group);
    StartAnnouncing();
  }

  static void OnClient(AvahiClient* c, AvahiClientState state, void* data) {
    Impl* self = static_cast<Impl*>(data);
    self->Client = c;  // the callback can come before avahi_client_new returns
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->Running = true;
        self->StartBrowsing();
        self->StartAnnouncing();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes: the announcement is made again once running.
        if (self->Group) avahi_entry_group_reset(self->Group);
        break;
      case AVAHI_CLIENT_FAILURE: self->Reconnect = true; break;
      case AVAHI_CLIENT_CONNECTING: self->Running = false; break;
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
      if (self->Services.size() >= MaxSeen) return;
      self->Services.push_back({interface, protocol, name, domain, {}, false});
      // The resolver frees itself in its callback.
      avahi_service_resolver_new(self->Client, interface, protocol, name, type, domain,
                                 AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), OnResolve,
                                 self);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      self->Forget(interface, protocol, name, domain);
    } else if (event == AVAHI_BROWSER_FAILURE) {
      self->Reconnect = true;
    }
  }

  void Forget(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
              const char* domain) {
    const std::size_t before = Services.size();
    std::erase_if(Services, [&](const Seen& s) {
      return s.Interface == interface && s.Protocol == protocol && s.Name == name &&
             s.Domain == domain;
    });
    if (Services.size() != before) {
      Changed = true;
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
      for (Seen& s : self->Services) {
        if (s.Interface != interface || s.Protocol != protocol || s.Name != name ||
            s.Domain != domain)
          continue;
        s.Game = {name, dotted, port};
        s.Resolved = CompatibleText(text);
        self->Changed = true;
      }
      self->Rebuild();
    }
    avahi_service_resolver_free(resolver);
  }
};

Discovery::Discovery() : impl_(std::make_unique<Impl>()) {
  impl_->Poll = avahi_simple_poll_new();
  if (impl_->Poll) impl_->Connect();
}

Discovery::~Discovery() {
  impl_->Disconnect();
  if (impl_->Poll) avahi_simple_poll_free(impl_->Poll);
}

void Discovery::Browse() {
  impl_->Browsing = true;
  impl_->StartBrowsing();
}

void Discovery::Announce(const std::string& name, int port) {
  // DNS-SD names are at most 63 bytes.
  impl_->AnnounceName = name.substr(0, 63);
  impl_->AnnouncePort = port;
  if (impl_->Group) avahi_entry_group_reset(impl_->Group);
  impl_->StartAnnouncing();
}

void Discovery::Withdraw() {
  impl_->AnnounceName.clear();
  if (impl_->Group) avahi_entry_group_reset(impl_->Group);
}

void Discovery::Poll(int timeoutMs) {
  if (!impl_->Poll) return;
  if (impl_->Reconnect) {
    impl_->Reconnect = false;
    impl_->Disconnect();
    impl_->Connect();
  }
  avahi_simple_poll_iterate(impl_->Poll, timeoutMs);
}

bool Discovery::Available() const { return impl_->Running; }

bool Discovery::TakeChange() {
  const bool changed = impl_->Changed;
  impl_->Changed = false;
  return changed;
}

const std::vector<Game>& Discovery::Games() const { return impl_->Games; }

}  // namespace bg::launcher
