// The server's invariants, one checker for every test that plays the core
// (the property test, the bot simulation, the soak) and for the server
// fuzzer. Each check returns the first thing it finds wrong, in words, or an
// empty string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/core.h"

namespace bg::test {

// One state between two datagrams:
//  - every cell holds a defined code; once an arena has been made, the
//    border and the pillars are walls and nothing else is;
//  - the bomb list and the bomb cells agree, no queue is full, and every
//    record of the four stores is in range on an inner cell that matches it;
//  - every cell in motion (flame, crumbling brick, burning item) has its
//    record, so none is stuck;
//  - every slot's fields are in range, and a figure in play stands on an
//    inner cell it may stand on.
std::string CheckState(const ServerState& state);

// One datagram the server sent: at most 48 bytes; a JoinReply of a slot or
// the refusal, or records that read exactly to their RecEnd with every field
// in the range the server produces; a StatusReply with each slot in its place.
std::string CheckDatagram(const std::uint8_t* data, std::size_t len);

// Bombs are neither lost nor made up: what each player has left plus its
// live bombs stays what it owns, which is set at a match start and grows by
// one for every extra-bomb item it takes.
class BombLedger {
 public:
  // Call before each datagram is handled.
  void Before(const ServerState& state);
  // Call after it; `matchStarted` when that datagram started a match.
  std::string After(const ServerState& state, bool matchStarted);
  // Extra-bomb items taken so far.
  int Pickups() const { return pickups_; }

 private:
  std::int8_t arena_[ArenaCells] = {};
  int owned_[SlotCount] = {};
  bool started_ = false;
  int pickups_ = 0;
};

}  // namespace bg::test
