// The server's guard (option -guard): limits that keep one sender from
// spoiling the game for the others. Without the option none of this runs and
// the server answers exactly as it always has.
//
//  - Every source (address and port) may send a steady InputRate datagrams a
//    second, with bursts of InputBurst; what comes faster is dropped before
//    it counts for anything. An honest client sends 10 a second.
//  - A player is removed after SilenceMs without a datagram from him,
//    measured on the clock rather than in replies to others, so nobody can
//    remove another player by sending faster.
//  - Each player may chat ChatBurst lines at once and one more every
//    ChatRefillMs; an empty chat is not relayed.
//  - Each source address may join JoinBurst times at once (five seats at one
//    computer) and once more every JoinRefillMs.
//  - A console line that repeats the one before is not written again; the
//    count of repeats is written before the next different line.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/protocol.h"
#include "protocol/udp.h"

namespace bg {

class ServerSink;

// A token bucket on the millisecond clock: Burst tokens at most, one more
// every RefillMs.
struct RateBucket {
  std::uint32_t Tokens = 0;  // in thousandths of a token
  std::uint32_t Last = 0;    // the clock reading of the last refill
  bool Started = false;

  // Takes one token if there is one.
  bool Take(std::uint32_t now, std::uint32_t burst, std::uint32_t refillMs);
};

class Guard {
 public:
  // Half again the honest rate: jitter and a stalled network never cost an
  // honest player a step, and nobody walks more than half again as fast.
  static constexpr std::uint32_t InputRate = 15;  // per second, steady
  static constexpr std::uint32_t InputBurst = 15;
  // Twice the 2.1 s that the 21 replies of the unguarded count make at the
  // honest rate and more: a process paused for 3 s, or a Wi-Fi hiccup,
  // keeps its seat; a player who vanished is gone within seconds.
  static constexpr std::uint32_t SilenceMs = 5000;
  static constexpr std::uint32_t ChatBurst = 3;
  static constexpr std::uint32_t ChatRefillMs = 2000;
  static constexpr std::uint32_t JoinBurst = SlotCount;
  static constexpr std::uint32_t JoinRefillMs = 2000;
  // Sources and addresses remembered at once; the longest silent is
  // forgotten first, and one forgotten starts again with a full bucket.
  static constexpr int Sources = 64;

  // False: the datagram from `from` is beyond its source's rate.
  bool AdmitDatagram(const Endpoint& from, std::uint32_t now);
  // False: too many joins from this address lately.
  bool AdmitJoin(std::uint32_t address, std::uint32_t now);
  // False: the player in `slot` chats too fast.
  bool AdmitChat(int slot, std::uint32_t now);

  // A player joined `slot`, or was heard from.
  void Joined(int slot, std::uint32_t now);
  void Heard(int slot, std::uint32_t now) { lastHeard_[slot] = now; }
  // True when the player in `slot` has been silent for longer than SilenceMs.
  bool Silent(int slot, std::uint32_t now) const { return now - lastHeard_[slot] > SilenceMs; }

  // Writes `line` to the sink unless it repeats the line before.
  void Console(ServerSink& sink, const std::string& line);

 private:
  struct Source {
    Endpoint Where{};
    bool Used = false;
    std::uint32_t Seen = 0;
    RateBucket Bucket;
  };
  // The bucket of `where` in `table`, taking over the longest silent entry
  // for a newcomer.
  static RateBucket& Find(Source (&table)[Sources], const Endpoint& where, std::uint32_t now);

  Source inputs_[Sources];
  Source joins_[Sources];  // by address alone (port 0)
  RateBucket chats_[SlotCount];
  std::uint32_t lastHeard_[SlotCount] = {};
  std::string lastLine_;
  std::uint32_t repeats_ = 0;
};

}  // namespace bg
