#include "launcher/discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "protocol/utf8.h"

namespace bg::launcher {

namespace {

// How long one Poll may keep handling what the daemon sent before the
// caller's loop gets its turn again: a frame's worth of news takes well
// under a millisecond, a flood of hundreds of services a few frames.
constexpr int DrainBudgetMs = 250;

}  // namespace

struct Discovery::Impl {
  AvahiSimplePoll* Poll = nullptr;
  AvahiClient* Client = nullptr;
  bool Running = false;
  bool Reconnect = false;
  bool Browsing = false;
  AvahiServiceBrowser* Browser = nullptr;
  ServiceTable Table;
  // Open resolvers and the services they resolve.
  std::vector<std::pair<AvahiServiceResolver*, ServiceKey>> Resolvers;
  bool Changed = false;
  // Set by the poll function: whether the last round found work waiting.
  bool Busy = false;
  bool Draining = false;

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
    Resolvers.clear();
    Table.Clear();
    Changed |= Table.TakeChange();
  }

  // Each round of the loop takes one message off the daemon's connection:
  // this poll function tells whether another round has work.
  static int PollFunction(pollfd* fds, unsigned int count, int timeoutMs, void* data) {
    Impl* self = static_cast<Impl*>(data);
    const int ready = poll(fds, count, self->Draining ? 0 : timeoutMs);
    // A timeout of 0 means a timer is due, such as the next message to dispatch.
    self->Busy = ready > 0 || timeoutMs == 0;
    return ready;
  }

  void StartBrowsing() {
    if (!Running || !Browsing || Browser) return;
    Browser = avahi_service_browser_new(Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, ServiceType,
                                        nullptr, static_cast<AvahiLookupFlags>(0), OnBrowse, this);
  }

  void StartResolving() {
    if (!Running) return;
    for (const ServiceKey& key : Table.NextToResolve()) {
      // The resolver answers once, or fails after a time-out; it is freed then.
      AvahiServiceResolver* r = avahi_service_resolver_new(
          Client, key.Interface, key.Protocol, key.Name.c_str(), ServiceType, key.Domain.c_str(),
          AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), OnResolve, this);
      if (r) Resolvers.emplace_back(r, key);
      else Table.Failed(key);
    }
  }

  void StopResolving(const ServiceKey& key) {
    for (auto i = Resolvers.begin(); i != Resolvers.end(); ++i)
      if (i->second == key) {
        avahi_service_resolver_free(i->first);
        Resolvers.erase(i);
        return;
      }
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
    AnnounceName = Utf8Valid(other ? other : "", MaxServiceName);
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
                       AvahiBrowserEvent event, const char* name, const char*, const char* domain,
                       AvahiLookupResultFlags, void* data) {
    Impl* self = static_cast<Impl*>(data);
    if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE) {
      const ServiceKey key{interface, protocol, name ? name : "", domain ? domain : ""};
      self->StopResolving(key);
      if (event == AVAHI_BROWSER_NEW) self->Table.Add(key);
      else self->Table.Remove(key);
    } else if (event == AVAHI_BROWSER_FAILURE) {
      self->Reconnect = true;
    }
  }

  static void OnResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                        AvahiResolverEvent event, const char*, const char*, const char*,
                        const char*, const AvahiAddress* address, std::uint16_t port,
                        AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
    Impl* self = static_cast<Impl*>(data);
    auto mine = std::find_if(self->Resolvers.begin(), self->Resolvers.end(),
                             [&](const auto& r) { return r.first == resolver; });
    if (mine == self->Resolvers.end()) return;
    const ServiceKey key = mine->second;
    self->Resolvers.erase(mine);
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
      std::vector<std::string> text;
      for (AvahiStringList* t = txt; t; t = avahi_string_list_get_next(t))
        text.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(t)),
                          avahi_string_list_get_size(t));
      self->Table.Resolved(key, address->data.ipv4.address, port, text);
    } else {
      self->Table.Failed(key);
    }
    avahi_service_resolver_free(resolver);
  }
};

Discovery::Discovery() : impl_(std::make_unique<Impl>()) {
  impl_->Poll = avahi_simple_poll_new();
  if (!impl_->Poll) return;
  avahi_simple_poll_set_func(impl_->Poll, Impl::PollFunction, impl_.get());
  impl_->Connect();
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
  // DNS-SD names are at most 63 bytes of UTF-8; D-Bus aborts on anything else.
  impl_->AnnounceName = Utf8Valid(name, MaxServiceName);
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
  impl_->Draining = false;
  avahi_simple_poll_iterate(impl_->Poll, timeoutMs);
  // Then everything else that is waiting, so that a long list arrives at
  // once rather than one message per frame.
  impl_->Draining = true;
  const auto start = std::chrono::steady_clock::now();
  while (impl_->Busy &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(DrainBudgetMs)) {
    impl_->StartResolving();
    // No time-out of our own: the poll function looks without waiting.
    if (avahi_simple_poll_iterate(impl_->Poll, -1) != 0) break;
  }
  impl_->Draining = false;
  impl_->StartResolving();
  impl_->Changed |= impl_->Table.TakeChange();
}

bool Discovery::Available() const { return impl_->Running; }

bool Discovery::TakeChange() {
  const bool changed = impl_->Changed;
  impl_->Changed = false;
  return changed;
}

const std::vector<Game>& Discovery::Games() const { return impl_->Table.Games(); }

}  // namespace bg::launcher
