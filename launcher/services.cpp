/*
 * Keeps one entry per announced service, keyed by interface, protocol, name and domain, and moves
 * each entry from Waiting to Resolving to Done while counting how many sit in the first two
 * stages. The browser's callbacks call Add and Remove, NextToResolve hands out keys to resolve,
 * and Resolved or Failed closes them. Finish keeps both counters in step whenever an entry leaves
 * its stage. Rebuild derives the sorted, capped game list from the entries marked as games and
 * flags a change for TakeChange.
 */
#include "launcher/services.h"

#include <arpa/inet.h>

#include <algorithm>

#include "protocol/protocol.h"
#include "protocol/udp.h"

namespace bg::launcher {

std::vector<std::string> AnnouncementText() {
  return {"protocol=" + std::to_string(ProtocolVersion),
          std::string("version=") + BLASTGRID_VERSION};
}

bool CompatibleText(const std::vector<std::string>& text) {
  // The first "protocol=" entry decides: one carrying any other number is refused, whatever
  // entries follow it.
  const std::string ours = AnnouncementText()[0];
  for (const std::string& entry : text)
    if (entry.rfind("protocol=", 0) == 0) return entry == ours;
  return true;  // no version given: assume the original protocol
}

bool JoinableAddress(std::uint32_t address) {
  const std::uint32_t host = ntohl(address);
  const std::uint32_t top = host >> 24;
  return top != 0 && (top < 224 || top > 239) && host != 0xffffffffu;
}

void ServiceTable::Add(const ServiceKey& key) {
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    // Seen again (it may have changed): resolve it afresh.
    Finish(found->second);
    // Finish has already taken the old stage off its counter, so the reset entry, Waiting and no
    // longer a game, is counted once more and the list is rebuilt without it.
    found->second = Entry{};
    ++waiting_;
    Rebuild();
    return;
  }
  // New services past the cap are ignored, while services already followed can still be refreshed
  // above.
  if (entries_.size() >= MaxServices) return;
  entries_.emplace(key, Entry{});
  ++waiting_;
}

void ServiceTable::Remove(const ServiceKey& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  Finish(found->second);
  const bool wasGame = found->second.IsGame;
  entries_.erase(found);
  // Only a game can change the list; removing any other entry leaves it as it was.
  if (wasGame) Rebuild();
}

void ServiceTable::Resolved(const ServiceKey& key, std::uint32_t address, int port,
                            const std::vector<std::string>& text) {
  auto found = entries_.find(key);
  // An answer for an entry that is not Resolving is dropped: after a repeated Add resets an entry
  // to Waiting, a late answer from the earlier resolver is not taken.
  if (found == entries_.end() || found->second.Stage != Stage::Resolving) return;
  Entry& e = found->second;
  Finish(e);
  e.IsGame = port > 0 && port <= 65535 && JoinableAddress(address) && CompatibleText(text);
  if (e.IsGame) e.Game = {key.Name, DottedAddress(address), port};
  // An entry reaches Resolving only from a fresh Entry that is not a game, so only a newly found
  // game can change the list.
  if (e.IsGame) Rebuild();
}

void ServiceTable::Failed(const ServiceKey& key) {
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.Stage == Stage::Resolving) Finish(found->second);
}

void ServiceTable::Clear() {
  entries_.clear();
  resolving_ = waiting_ = 0;
  Rebuild();
}

std::vector<ServiceKey> ServiceTable::NextToResolve() {
  std::vector<ServiceKey> next;
  if (waiting_ == 0 || resolving_ >= MaxResolving) return next;
  for (auto& [key, e] : entries_) {
    // Hands out at most MaxResolving minus those already open, in key order: with 250 open, six
    // more.
    if (resolving_ >= MaxResolving) break;
    if (e.Stage != Stage::Waiting) continue;
    e.Stage = Stage::Resolving;
    --waiting_;
    ++resolving_;
    next.push_back(key);
  }
  return next;
}

bool ServiceTable::TakeChange() {
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

// Leaves the entry done and not a game, whatever it was doing.
void ServiceTable::Finish(Entry& e) {
  if (e.Stage == Stage::Resolving) --resolving_;
  if (e.Stage == Stage::Waiting) --waiting_;
  e.Stage = Stage::Done;
}

void ServiceTable::Rebuild() {
  // A game seen on several interfaces, with the same name, address and port, is listed once.
  std::vector<Game> games;
  for (const auto& [key, e] : entries_)
    if (e.IsGame && std::find(games.begin(), games.end(), e.Game) == games.end())
      games.push_back(e.Game);
  // In a steady order, whatever order the LAN answered in.
  std::sort(games.begin(), games.end(), [](const Game& a, const Game& b) {
    return std::tie(a.Name, a.Address, a.Port) < std::tie(b.Name, b.Address, b.Port);
  });
  if (games.size() > MaxGames) games.resize(MaxGames);
  // changed_ stays set until TakeChange reads it, so several rebuilds between reads are reported
  // once.
  if (games != games_) changed_ = true;
  games_ = std::move(games);
}

}  // namespace bg::launcher
