/*
 * Holds the shared stop flag and small helpers for terminal messages, elapsed time and the host
 * name shown to players.
 */
#include "launcher/shell.h"

#include <unistd.h>

#include <cstdio>

#include "protocol/text.h"

namespace bg::launcher {

volatile std::sig_atomic_t StopRequested = 0;

void Say(const std::string& line) { std::fprintf(stderr, "blastgrid: %s\n", line.c_str()); }

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::int64_t NowMs() {
  // Counts from the steady clock's own epoch, so only differences between values mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string HostName() {
  char name[256] = {};
  // The last byte stays zero, so a name that fills the buffer still ends; a failing or empty name
  // gives the fallback.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
  return PrintableText(name, 40, ShownOn::Font);
}

}  // namespace bg::launcher
