// What the launcher makes of the services the LAN announces: which to
// resolve, which are games, and the list to show. Avahi's callbacks feed it
// and it holds no Avahi object, so tests and the fuzzer drive it directly.
//
// Anyone on the LAN can announce, so nothing here may be crowded out: a
// service that is gone is forgotten at once, and only games that resolved
// to a joinable address with our protocol count against the list's cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/menu.h"

namespace bg::launcher {

// DNS-SD service names are at most 63 bytes.
inline constexpr std::size_t MaxServiceName = 63;
// Services followed at once: above what the daemon itself keeps (4096
// records per interface by default), so it never refuses a live game.
inline constexpr std::size_t MaxServices = 8192;
// Resolvers open at once, well under the daemon's limit of objects per
// client (1024 by default); one that never answers ends after 5 s.
inline constexpr std::size_t MaxResolving = 256;
// More games than any list shows.
inline constexpr std::size_t MaxGames = 64;

// A service as the browser tells it apart: the same name may be seen on
// several interfaces.
struct ServiceKey {
  int Interface = 0;
  int Protocol = 0;
  std::string Name, Domain;
  bool operator<(const ServiceKey& o) const {
    return std::tie(Interface, Protocol, Name, Domain) <
           std::tie(o.Interface, o.Protocol, o.Name, o.Domain);
  }
  bool operator==(const ServiceKey&) const = default;
};

// Whether a resolved address (network byte order) can be joined: not
// 0.0.0.0/8, not multicast, not the broadcast address.
bool JoinableAddress(std::uint32_t address);

class ServiceTable {
 public:
  // The browser's news: a service appeared, or went away.
  void Add(const ServiceKey& key);
  void Remove(const ServiceKey& key);
  // A resolver's answer (address in network byte order), or its failure.
  void Resolved(const ServiceKey& key, std::uint32_t address, int port,
                const std::vector<std::string>& text);
  void Failed(const ServiceKey& key);
  // The daemon went away: everything is forgotten.
  void Clear();

  // Services to resolve now, each then counted as being resolved until its
  // answer, its failure or its removal.
  std::vector<ServiceKey> NextToResolve();

  const std::vector<Game>& Games() const { return games_; }
  std::size_t Size() const { return entries_.size(); }
  std::size_t Resolving() const { return resolving_; }
  // Whether the list of games changed since the last call.
  bool TakeChange();

 private:
  enum class Stage { Waiting, Resolving, Done };
  struct Entry {
    ServiceTable::Stage Stage = Stage::Waiting;
    bool IsGame = false;
    launcher::Game Game;
  };
  void Finish(Entry& entry);
  void Rebuild();

  std::map<ServiceKey, Entry> entries_;
  std::vector<Game> games_;
  std::size_t resolving_ = 0;
  std::size_t waiting_ = 0;
  bool changed_ = false;
};

// The TXT record of an announcement, and whether a game's record is ours.
std::vector<std::string> AnnouncementText();
bool CompatibleText(const std::vector<std::string>& text);

}  // namespace bg::launcher
