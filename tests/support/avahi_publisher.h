// Publishes many services at once on a test's Avahi daemon, from this
// process: games with our TXT record or another, at this machine's address
// or on a host of their own at any address (or none, so that they never
// resolve). Withdrawn on Withdraw() or destruction. The environment must
// already point at the daemon's bus (DBUS_SYSTEM_BUS_ADDRESS).
#pragma once

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bg::testing {

struct PublishedService {
  std::string Name;
  int Port = 1033;
  std::vector<std::string> Text;
  std::string Host;     // empty: this machine
  std::string Address;  // dotted, for Host; empty: the host has no address
};

class AvahiPublisher {
 public:
  explicit AvahiPublisher(const std::vector<PublishedService>& services) {
    poll_ = avahi_simple_poll_new();
    int error = 0;
    client_ = avahi_client_new(avahi_simple_poll_get(poll_), static_cast<AvahiClientFlags>(0),
                               nullptr, nullptr, &error);
    if (!client_) {
      why_ = avahi_strerror(error);
      return;
    }
    ok_ = Publish(services);
  }
  ~AvahiPublisher() {
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_simple_poll_free(poll_);
  }
  AvahiPublisher(const AvahiPublisher&) = delete;
  AvahiPublisher& operator=(const AvahiPublisher&) = delete;

  bool Published() const { return ok_; }
  const std::string& Why() const { return why_; }
  void Withdraw() {
    for (AvahiEntryGroup* g : groups_) avahi_entry_group_reset(g);
    avahi_simple_poll_iterate(poll_, 0);
  }

 private:
  bool Publish(const std::vector<PublishedService>& services) {
    // The daemon takes a few dozen entries per group: a group per ten services.
    std::vector<std::string> hosts;
    AvahiEntryGroup* group = nullptr;
    for (std::size_t i = 0; i < services.size(); ++i) {
      const PublishedService& s = services[i];
      if (i % 10 == 0) {
        group = avahi_entry_group_new(client_, nullptr, nullptr);
        if (!group) return Fail("entry group");
        groups_.push_back(group);
      }
      if (!s.Host.empty() && !s.Address.empty() &&
          std::find(hosts.begin(), hosts.end(), s.Host) == hosts.end()) {
        hosts.push_back(s.Host);
        AvahiAddress a{};
        a.proto = AVAHI_PROTO_INET;
        inet_pton(AF_INET, s.Address.c_str(), &a.data.ipv4.address);
        if (avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                          AVAHI_PUBLISH_NO_REVERSE, s.Host.c_str(), &a) < 0)
          return Fail("address of " + s.Host);
      }
      std::vector<const char*> texts;
      for (const std::string& t : s.Text) texts.push_back(t.c_str());
      AvahiStringList* list =
          avahi_string_list_new_from_array(texts.data(), static_cast<int>(texts.size()));
      const int result = avahi_entry_group_add_service_strlst(
          group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, static_cast<AvahiPublishFlags>(0),
          s.Name.c_str(), "_blastgrid._udp", nullptr, s.Host.empty() ? nullptr : s.Host.c_str(),
          static_cast<std::uint16_t>(s.Port), list);
      avahi_string_list_free(list);
      if (result < 0) return Fail("service " + s.Name);
    }
    for (AvahiEntryGroup* g : groups_)
      if (avahi_entry_group_commit(g) < 0) return Fail("commit");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto established = [&] {
      for (AvahiEntryGroup* g : groups_)
        if (avahi_entry_group_get_state(g) != AVAHI_ENTRY_GROUP_ESTABLISHED) return false;
      return true;
    };
    while (!established() && std::chrono::steady_clock::now() < deadline)
      avahi_simple_poll_iterate(poll_, 50);
    if (!established()) return Fail("not established in 10 s");
    return true;
  }

  bool Fail(const std::string& what) {
    why_ = what + ": " + avahi_strerror(avahi_client_errno(client_));
    return false;
  }

  std::string why_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  std::vector<AvahiEntryGroup*> groups_;
  bool ok_ = false;
};

}  // namespace bg::testing
