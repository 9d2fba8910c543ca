// A server sink for benchmarks: takes every datagram and line, keeps nothing,
// and stops the compiler from dropping the work that made them.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "server/core.h"

class NullSink final : public bg::ServerSink {
 public:
  void SendTo(const bg::Endpoint&, const std::uint8_t* data, std::size_t len) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(len);
  }
  void Console(const std::string&) override {}
};
