// A golden session run through the server core with a recorder on its sink:
// the recordings it leaves (one per match) and the datagrams the core sent
// to all players, for the recording and replay tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/core.h"
#include "server/match_recorder.h"
#include "tests/support/memory_store.h"
#include "tests/support/server_harness.h"

namespace bg::test {

// Error is set only when the settings line cannot be read, and then Files and SentToAll stay
// empty; Files holds what the store kept once the recorder closed.
struct GoldenRecording {
  std::vector<std::vector<std::uint8_t>> Files;
  std::vector<std::vector<std::uint8_t>> SentToAll;  // every one, in order
  std::string Error;
};

// Runs the inputs of tests/data/golden/<name>.txt.
inline GoldenRecording RecordGolden(const std::string& name) {
  GoldenRecording out;
  std::ifstream in(std::string(BG_SOURCE_DIR) + "/tests/data/golden/" + name + ".txt");
  std::string line;
  // The first line is skipped; the second must be the settings line.
  std::getline(in, line);
  std::getline(in, line);
  int speed = 0, eternal = 0;
  unsigned matchTime = 0, seed = 0;
  // All four fields must match, as in "settings speed=2 eternal=0 matchtime=120 random=7".
  if (std::sscanf(line.c_str(), "settings speed=%d eternal=%d matchtime=%u random=%u", &speed,
                  &eternal, &matchTime, &seed) != 4) {
    out.Error = "no settings line in " + name;
    return out;
  }
  ServerSettings settings;
  settings.StartSpeed = static_cast<std::int8_t>(speed);
  settings.Eternal = eternal != 0;
  settings.MatchTime = matchTime;

  MemoryStore store;
  MatchRecorder recorder(store, matchTime, "golden");
  // Direct datagrams and console lines are dropped. Each shared datagram goes to both the recorder
  // and Out, and each status reply reaches the recorder stamped with Now, the clock of the
  // datagram being handled.
  struct Sink final : ServerSink {
    Sink(MatchRecorder& r, GoldenRecording& o) : Recorder(r), Out(o) {}
    void SendTo(const Endpoint&, const std::uint8_t*, std::size_t) override {}
    void Console(const std::string&) override {}
    void SentToAll(const std::uint8_t* data, std::size_t len) override {
      Recorder.Shared(data, len);
      Out.SentToAll.emplace_back(data, data + len);
    }
    void SentStatus(const std::uint8_t* reply) override { Recorder.Status(reply, Now); }
    MatchRecorder& Recorder;
    GoldenRecording& Out;
    std::uint32_t Now = 0;
  } sink(recorder, out);
  // The seed comes from the file, so every run of the same file draws the same numbers.
  LcgRandom random(seed);
  ServerCore core(settings, sink, random);
  while (std::getline(in, line)) {
    // Only lines that start with "in " carry input; all others are skipped.
    if (line.rfind("in ", 0) != 0) continue;
    std::istringstream fields(line.substr(3));
    std::uint32_t now = 0;
    std::string from, hex;
    // Each input line reads "in <clock> <a.b.c.d:port> <hex bytes>".
    fields >> now >> from >> hex;
    unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
    std::sscanf(from.c_str(), "%u.%u.%u.%u:%u", &a, &b, &c, &d, &port);
    const std::uint8_t ip[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
    Endpoint source;
    std::memcpy(&source.Address, ip, 4);
    source.Port = static_cast<std::uint16_t>(port);
    std::vector<std::uint8_t> bytes;
    // Hex digits are taken two at a time; an odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Now is set before the core runs, so status replies sent while it runs carry this datagram's
    // clock.
    sink.Now = now;
    const bool on = core.HandleDatagram(bytes.data(), bytes.size(), source, now);
    // The recorder sees the state after every datagram, including the last one.
    recorder.EndTurn(now, core.State());
    // Input stops at the first datagram the core answers with false; the lines after it are
    // ignored.
    if (!on) break;
  }
  // Close comes before store.Files is copied, so anything Close writes to the store is in Files.
  recorder.Close();
  out.Files = store.Files;
  return out;
}

}  // namespace bg::test
