// The record lengths as the protocol defines them, written apart from the
// programs' own readers so that the targets can check those against it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/protocol.h"

namespace bgfuzz {

// The length of the record at r, of which `left` bytes arrived; 0 for
// RecEnd or a type the protocol lacks. More than `left` means a cut record.
inline std::size_t ModelRecordLength(const std::uint8_t* r, std::size_t left) {
  switch (r[0]) {
    case bg::RecPlayer: return 5;
    case bg::RecTile: return 4;
    case bg::RecText: return left >= 3 ? 3 + r[2] : 3;
    case bg::RecScore: return left >= 2 && r[1] == bg::SlotClock ? 4 : 3;
    case bg::RecSound: return 2;
    case bg::RecMusic: return 1;
    case bg::RecRange: return 2;
    default: return 0;
  }
}

}  // namespace bgfuzz
