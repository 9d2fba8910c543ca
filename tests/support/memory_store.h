// A recording store that keeps every recording in memory, encoded as the
// writer thread would put it on disk: for the tests and the size benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocol/recording.h"
#include "server/match_recorder.h"

namespace bg::test {

// Keeps every recording in memory.
class MemoryStore final : public RecordingStore {
 public:
  std::int64_t Date() override { return 1797500000 + static_cast<std::int64_t>(Files.size()); }
  void Begin(const std::vector<std::uint8_t>& header) override {
    Files.push_back(header);
    Encoder = RecordingEncoder{};
  }
  void Append(const std::uint8_t* raw, std::size_t len) override {
    EncodeRawEntries(Encoder, raw, len, Files.back());
  }
  void Finish(const std::vector<std::uint8_t>& header) override {
    std::copy(header.begin(), header.end(), Files.back().begin());
  }
  std::vector<std::vector<std::uint8_t>> Files;
  RecordingEncoder Encoder;
};

}  // namespace bg::test
