// The server's command line.
#pragma once

#include <string>

#include "server/core.h"

namespace bg {

struct ServerOptions {
  int Port = DefaultServerPort;
  std::string Host;  // empty: the machine's own address
  ServerSettings Settings;
  // -d: every match is recorded into this directory; empty: none.
  std::string RecordDirectory;
  int KeepRecordings = 100;  // -k: the newest this many are kept
  std::string Theme;         // -l: the look named in recordings' headers
  int SpectatorPort = 0;     // -v: spectators join here; 0: none
  int MaxSpectators = 8;     // -w
};

// Reads the command line (argv[0] is the program). Every argument is compared
// with "-p", "-h", "-s" (first two characters), "-eternal" (whole), "-t" and
// "-r" (-repair, first two characters), "-i" (-info THEME, first two
// characters), then "-d" (record into a directory), "-k" (keep), "-l" (theme
// label of the recordings), "-v" (spectator port) and "-w" (most spectators),
// in that order; the value options take the next argument; anything else is
// ignored. Numbers are read as atoi reads them.
// Returns false with a one-line reason in `error` (no line break) for a value
// option without a value, a port outside 0..65535, a negative start speed,
// a match time of 0 seconds or less, a keep count below 1, a spectator port
// outside 1..65535 or equal to the game's, or a spectator count outside
// 1..64. "-guard" (whole) turns the guard on.
bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options,
                        std::string& error);

// atoi's reading of a number (optional sign, leading digits, 0 when there
// are none), but saturating at the int range instead of overflowing.
int ReadNumber(const char* text);

}  // namespace bg
