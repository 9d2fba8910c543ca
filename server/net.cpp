/*
 * Prints console lines to standard output, flushing after each one.
 */
#include "server/net.h"

#include <cstdio>

namespace bg {

void ConsoleLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace bg
