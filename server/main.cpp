#include <cstdio>

#include "core.h"

int main() {
  std::printf("blastgridserver version %s\n", BLASTGRID_VERSION);
  return 0;
}
