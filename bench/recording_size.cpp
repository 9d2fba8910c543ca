// The size of recorded matches: five bot brains play against the server
// core with a simulated clock (20 ms between datagrams, so each sends every
// 100 ms as a client does) and the 5-minute default match time, while a
// recorder writes every match into memory. Prints each match's length and
// size, and the size scaled to a 5-minute match; the goal is 100 KB.
//
//   recording_size [-m matches] [-s seed]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/match_recorder.h"
#include "tests/bot_harness.h"
#include "tests/support/memory_store.h"

using namespace bg;
using namespace bg::testing;
using bg::test::MemoryStore;

namespace {

class Tap final : public ServerSink {
 public:
  explicit Tap(MatchRecorder& r) : recorder_(r) {}
  void SendTo(const Endpoint&, const std::uint8_t*, std::size_t) override {}
  void Console(const std::string&) override {}
  void SentToAll(const std::uint8_t* data, std::size_t len) override {
    recorder_.Shared(data, len);
  }
  void SentStatus(const std::uint8_t* reply) override { recorder_.Status(reply, Now); }
  std::uint32_t Now = 0;

 private:
  MatchRecorder& recorder_;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned matches = 6;
  std::uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-m") == 0) matches = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "-s") == 0) seed = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
  }
  SimOptions options;
  options.Seed = seed;
  options.CheckInvariants = false;
  SimGame game(options);
  MemoryStore memory;
  MatchRecorder recorder(memory, options.Settings.MatchTime, "");
  Tap tap(recorder);
  game.Tap = &tap;
  if (!game.JoinAll()) {
    std::fprintf(stderr, "recording_size: the bots could not join\n");
    return 1;
  }
  const char* names[SlotCount] = {"a", "b", "c", "d", "e"};
  while (game.Totals().Matches <= matches) {
    tap.Now = game.Now() + options.StepMs;  // the reading Step hands the core
    game.Step();
    recorder.EndTurn(game.Now(), names);
  }
  recorder.Close();

  double bytes = 0, rawBytes = 0, ms = 0;
  for (std::size_t i = 0; i + 1 < memory.Files.size(); ++i) {  // the last is cut short
    Recording r;
    const std::vector<std::uint8_t> f = PackRecording(memory.Files[i]);
    if (ReadRecording(f.data(), f.size(), r) != RecordingError::None) {
      std::fprintf(stderr, "recording_size: match %zu does not read back\n", i + 1);
      return 1;
    }
    std::printf("match %zu: %.1f s, %zu entries, %zu bytes packed, %zu raw\n", i + 1,
                r.Header.Length / 1000.0, r.Entries.size(), f.size(), memory.Files[i].size());
    bytes += static_cast<double>(f.size());
    rawBytes += static_cast<double>(memory.Files[i].size());
    ms += r.Header.Length;
  }
  if (ms > 0)
    std::printf(
        "five players: %.1f KB for a 5-minute match packed (goal 100 KB), %.1f KB raw while it "
        "is being recorded\n",
        bytes / ms * 300000 / 1000, rawBytes / ms * 300000 / 1000);
  return 0;
}
