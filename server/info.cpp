#include "server/info.h"

namespace bg {

bool InfoDesk::Budget::Allows(std::uint32_t now, std::uint32_t interval,
                              std::uint32_t burst) const {
  // Due runs ahead of now by one interval per answer and falls back as time
  // passes; an answer is allowed while it would stay within burst intervals.
  return Ahead(now, burst * interval) + interval <= burst * interval;
}

void InfoDesk::Budget::Take(std::uint32_t now, std::uint32_t interval, std::uint32_t burst) {
  Due = now + Ahead(now, burst * interval) + interval;
}

std::uint32_t InfoDesk::Budget::Ahead(std::uint32_t now, std::uint32_t limit) const {
  // Due never runs further ahead than the limit; anything else is a budget
  // unused since before the clock wrapped, or one whose time has passed.
  const std::uint32_t ahead = Due - now;
  return ahead <= limit ? ahead : 0;
}

bool InfoDesk::Admit(std::uint32_t address, std::uint32_t now) {
  constexpr std::uint32_t Limit = PerSourceBurst * PerSourceMs;
  Source* source = nullptr;
  for (Source& s : sources_)
    if (s.Used && s.Address == address) source = &s;
  if (!source) {
    // A free place, else the one whose limit runs out first; the newcomer's
    // budget starts whole.
    source = &sources_[0];
    for (Source& s : sources_) {
      if (!source->Used) break;
      if (!s.Used || s.Limit.Ahead(now, Limit) < source->Limit.Ahead(now, Limit)) source = &s;
    }
    *source = {address, true, {now}};
  }
  if (!all_.Allows(now, AllMs, AllBurst) || !source->Limit.Allows(now, PerSourceMs, PerSourceBurst))
    return false;
  all_.Take(now, AllMs, AllBurst);
  source->Limit.Take(now, PerSourceMs, PerSourceBurst);
  return true;
}

}  // namespace bg
