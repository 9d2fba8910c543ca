// Shared by the fuzz targets: a check that stops the run with a readable
// message, and a reader that takes bytes off the front of the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A broken invariant is a finding like a crash: say which, then trap so
// libFuzzer saves the input.
#define FUZZ_CHECK(condition, ...)                                                               \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                         \
      std::fprintf(stderr, "\n");                                                                \
      __builtin_trap();                                                                          \
    }                                                                                            \
  } while (0)

namespace bgfuzz {

// Bytes past the end of the input read as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::size_t Left() const { return size_ - pos_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes; returns how many were available.
  std::size_t Take(std::uint8_t* out, std::size_t n) {
    std::size_t k = 0;
    while (k < n && pos_ < size_) out[k++] = data_[pos_++];
    return k;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace bgfuzz
