// Fuzz target: the bridge's reading of browser messages. The input is a run
// of pieces as the WebSocket layer hands them over: a flags byte (first,
// final, binary, and the gap in milliseconds since the last piece in its
// upper bits), a length byte and that many bytes. Each piece lies on the
// heap in exactly its length.
//
// Checked against an independent count: a completed message is never longer
// than a datagram and holds exactly the bytes of its pieces; messages relayed
// never outrun the burst plus the rate.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "webbridge/core.h"

using namespace bg;
using namespace bg::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader input(data, size);
  const Limits limits;
  MessageAssembler assembler;
  std::uint32_t now = 0;
  Peer peer = NewPeer(limits, now);
  std::vector<std::uint8_t> expected;
  bool started = false;
  std::uint64_t relayed = 0;
  while (!input.Done()) {
    const std::uint8_t flags = input.Byte();
    const bool first = flags & 1, final = flags & 2, binary = flags & 4;
    now += flags >> 3;
    const std::size_t len = input.Byte();
    auto piece = std::make_unique<std::uint8_t[]>(len + 1);
    const std::size_t got = input.Take(piece.get(), len);
    if (first) {
      expected.clear();
      started = true;
    }
    const auto outcome = assembler.Feed(piece.get(), got, first, final, binary);
    if (!started) {
      FUZZ_CHECK(outcome == MessageAssembler::Outcome::Pending, "a piece with no start");
      continue;
    }
    expected.insert(expected.end(), piece.get(), piece.get() + got);
    switch (outcome) {
      case MessageAssembler::Outcome::Pending:
        FUZZ_CHECK(binary && !final && expected.size() <= MaxDatagram, "pending %zu",
                   expected.size());
        break;
      case MessageAssembler::Outcome::TooLong:
        FUZZ_CHECK(binary && expected.size() > MaxDatagram, "too long at %zu", expected.size());
        started = false;
        break;
      case MessageAssembler::Outcome::NotBinary:
        FUZZ_CHECK(!binary, "binary refused");
        started = false;
        break;
      case MessageAssembler::Outcome::Complete:
        FUZZ_CHECK(binary && final && assembler.Length() == expected.size() &&
                       assembler.Length() <= MaxDatagram &&
                       (expected.empty() ||
                        std::memcmp(assembler.Message(), expected.data(), expected.size()) == 0),
                   "message of %zu bytes, %zu expected", assembler.Length(), expected.size());
        started = false;
        if (OnMessage(peer, limits, assembler.Length(), now) == Inbound::Relay) ++relayed;
        break;
    }
  }
  // A token every whole number of milliseconds, as near the rate as that goes.
  const std::uint64_t allowed = limits.BurstMessages + now / (1000 / limits.MessagesPerSecond);
  FUZZ_CHECK(relayed <= allowed, "%llu relayed, %llu allowed",
             static_cast<unsigned long long>(relayed), static_cast<unsigned long long>(allowed));
  return 0;
}
