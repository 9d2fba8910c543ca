// Fuzz target: the server core fed a sequence of datagrams from seven
// sources with an advancing clock. After every datagram the whole game state
// is checked, and every datagram the server sends is checked on its way out.
//
// Input layout
//   header  4 bytes: flags (bit 0 eternal, bits 1..3 StartSpeed 0..7,
//           bit 4 repair, bit 5 info queries answered),
//           match time (0: 300 s, else that many seconds), clock start
//           (high byte of the first reading), random seed
//   steps   repeated until the input ends:
//           selector  bits 0..2 source (mod 7); bit 3: put the slot this
//                     source holds into byte 1; bits 4..6: send it
//                     1 << n times (1..64)
//           advance   milliseconds added to the clock before each send
//           length    payload length, mod 64 (lengths past 48 are handed
//                     over too: the core must look at no more than 48)
//           payload   that many bytes (fewer if the input ends)
//
// A shutdown (HandleDatagram false) starts a fresh core, as a new server
// process would. With BLASTGRID_FUZZ_TRACE set in the environment, every
// console line and every datagram sent is printed: run the target on one
// input to see what it plays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "protocol/info.h"
#include "protocol/protocol.h"
#include "server/core.h"
#include "server/effects.h"
#include "tests/support/invariants.h"

namespace {

using namespace bg;

constexpr int SourceCount = 7;
constexpr std::uint32_t Address(int a, int b, int c, int d) {
  // Network byte order, as the socket shell hands it over (little-endian host).
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
         static_cast<std::uint32_t>(c) << 16 | static_cast<std::uint32_t>(d) << 24;
}
// Five players, one sharing player 0's address from another port, and one at
// the top of both ranges.
const Endpoint Sources[SourceCount] = {
    {Address(10, 0, 0, 1), 1034}, {Address(10, 0, 0, 2), 1034}, {Address(10, 0, 0, 3), 1034},
    {Address(10, 0, 0, 4), 1034}, {Address(10, 0, 0, 5), 1034}, {Address(10, 0, 0, 1), 1035},
    {0xFFFFFFFFu, 65535},
};
constexpr int MaxSendsPerInput = 20000;
const bool Trace = std::getenv("BLASTGRID_FUZZ_TRACE") != nullptr;

// A deterministic generator over the whole int range, negatives included:
// the core must cope with any int its RandomSource returns.
class FuzzRandom final : public RandomSource {
 public:
  explicit FuzzRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  int Rand() override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int>(static_cast<std::uint32_t>(state_ >> 16));
  }

 private:
  std::uint64_t state_;
};

bool KnownSource(const Endpoint& to) {
  for (const Endpoint& e : Sources)
    if (e == to) return true;
  return false;
}

class CheckingSink final : public ServerSink {
 public:
  int Sends = 0;
  std::size_t Handling = 0;  // the length of the datagram being handled

  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    ++Sends;
    if (Trace) {
      std::printf("  -> %u:%u", to.Address >> 24, to.Port);
      for (std::size_t i = 0; i < len; ++i) std::printf(" %d", data[i]);
      std::printf("\n");
    }
    FUZZ_CHECK(len >= 1 && len <= MaxDatagram, "a datagram of %zu bytes", len);
    FUZZ_CHECK(KnownSource(to), "a datagram to an address nobody sent from");
    // Copy to a buffer of exactly len bytes, so a reader that strays past
    // the datagram is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[len]);
    std::memcpy(copy.get(), data, len);
    const std::uint8_t* d = copy.get();

    if (d[0] == InfoReplyType) {
      // Never larger than the query it answers, and well-formed.
      FUZZ_CHECK(len <= Handling, "an info answer of %zu bytes to %zu", len, Handling);
      GameInfo info;
      std::uint16_t token = 0;
      int next = 0;
      FUZZ_CHECK(ParseInfoReply(d, len, token, next, info), "a malformed info answer");
      return;
    }
    const std::string broken = bg::test::CheckDatagram(d, len);
    FUZZ_CHECK(broken.empty(), "%s", broken.c_str());
  }
  void Console(const std::string& line) override {
    if (Trace) std::printf("console: %s", line.c_str());
    FUZZ_CHECK(!line.empty() && line.back() == '\n', "a console line without its line break");
  }
};

// The slot whose stored address is this source; -1 when none.
int SlotOf(const ServerState& core, const Endpoint& from) {
  for (int i = 0; i < SlotCount; ++i)
    if (core.Connected(i) && core.Slots[i].Address == from.Address &&
        core.Slots[i].Port == static_cast<std::int32_t>(from.Port))
      return i;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t matchSeconds = in.Byte();
  const std::uint8_t clockHigh = in.Byte();
  const std::uint8_t seed = in.Byte();

  ServerSettings settings;
  settings.Eternal = flags & 1;
  settings.Repair = (flags & 0x10) != 0;
  settings.Info = (flags & 0x20) != 0;
  settings.InfoTheme = "frost";
  settings.StartSpeed = static_cast<std::int8_t>((flags >> 1) & 7);
  settings.MatchTime = matchSeconds == 0 ? 300000u : matchSeconds * 1000u;

  CheckingSink sink;
  FuzzRandom random(seed);
  auto core = std::make_unique<ServerCore>(settings, sink, random);
  std::uint32_t now = static_cast<std::uint32_t>(clockHigh) << 24;
  int handled = 0;

  while (!in.Done() && handled < MaxSendsPerInput) {
    const std::uint8_t selector = in.Byte();
    const std::uint8_t advance = in.Byte();
    const std::size_t length = in.Byte() % 64;
    std::uint8_t payload[64] = {};
    const std::size_t got = in.Take(payload, length);
    const Endpoint& from = Sources[(selector & 7) % SourceCount];
    if ((selector & 8) && got >= 2) {
      const int slot = SlotOf(core->State(), from);
      if (slot >= 0) payload[1] = static_cast<std::uint8_t>(slot);
    }
    const int repeat = 1 << ((selector >> 4) & 7);
    for (int k = 0; k < repeat && handled < MaxSendsPerInput; ++k, ++handled) {
      now += advance;
      if (Trace) {
        std::printf("%u from %u:%u:", now, from.Address >> 24, from.Port);
        for (std::size_t i = 0; i < got; ++i) std::printf(" %d", payload[i]);
        std::printf("\n");
      }
      // Exactly `got` bytes on the heap: reading one byte more is caught.
      std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[got ? got : 1]);
      std::memcpy(datagram.get(), payload, got);
      sink.Handling = got;
      if (!core->HandleDatagram(datagram.get(), got, from, now)) {
        bool none = true;
        for (int i = 0; i < SlotCount; ++i) none = none && !core->State().Connected(i);
        FUZZ_CHECK(!settings.Eternal && none, "a shutdown with players connected");
        core = std::make_unique<ServerCore>(settings, sink, random);
      }
      const std::string broken = bg::test::CheckState(core->State());
      FUZZ_CHECK(broken.empty(), "%s", broken.c_str());
    }
  }
  return 0;
}
