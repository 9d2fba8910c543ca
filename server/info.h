// The server's side of the info query (-info): who may be answered when.
// Answers are rate-limited per source address and overall, so neither one
// asker nor a flood of queries from forged addresses can make the server
// send much; a refused query costs a table look-up and nothing else.
#pragma once

#include <cstdint>

namespace bg {

class InfoDesk {
 public:
  // Steady answers to one address: one per PerSourceMs, with a burst of
  // PerSourceBurst. Every address together: one per AllMs, burst AllBurst.
  static constexpr std::uint32_t PerSourceMs = 200;
  static constexpr std::uint32_t PerSourceBurst = 5;
  static constexpr std::uint32_t AllMs = 10;
  static constexpr std::uint32_t AllBurst = 20;
  // Addresses remembered at once; a new one takes the place of the one
  // whose limit runs out first.
  static constexpr int Remembered = 16;

  // Whether a query from `address` at millisecond reading `now` may be
  // answered; counts it when so.
  bool Admit(std::uint32_t address, std::uint32_t now);

 private:
  // A generic cell rate limiter: Due is when the budget is whole again.
  struct Budget {
    std::uint32_t Due = 0;
    bool Allows(std::uint32_t now, std::uint32_t interval, std::uint32_t burst) const;
    void Take(std::uint32_t now, std::uint32_t interval, std::uint32_t burst);
    // How far Due runs ahead of now, 0 when it does not or runs past limit.
    std::uint32_t Ahead(std::uint32_t now, std::uint32_t limit) const;
  };
  struct Source {
    std::uint32_t Address = 0;
    bool Used = false;
    Budget Limit;
  };

  Source sources_[Remembered];
  Budget all_;
};

}  // namespace bg
