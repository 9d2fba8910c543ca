// The four stores of timed effects: ticking bombs, flames, crumbling bricks
// and burning items.
#pragma once

#include <cstdint>

namespace bg {

struct EffectStores {
  // Filled in with the bomb and effect rules.
  void Clear() {}
};

}  // namespace bg
