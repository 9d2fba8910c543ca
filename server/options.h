// The server's command line.
#pragma once

#include <string>

#include "server/core.h"

namespace bg {

struct ServerOptions {
  int Port = DefaultServerPort;
  std::string Host;  // empty: the machine's own address
  ServerSettings Settings;
};

// Reads the command line (argv[0] is the program). Every argument is compared
// with "-p", "-h", "-s" (first two characters), "-eternal" (whole), "-t" and
// "-r" (-repair, first two characters), in that order, and "-guard" (whole); the value options take
// the next argument; anything else is ignored. Numbers are read as atoi reads them. Returns false
// with a one-line reason in `error` (no line break) for a value option without a value, a port
// outside 0..65535, a negative start speed or a match time of 0 seconds or less.
bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options,
                        std::string& error);

// atoi's reading of a number (optional sign, leading digits, 0 when there
// are none), but saturating at the int range instead of overflowing.
int ReadNumber(const char* text);

}  // namespace bg
