// What /proc says about the processes a program started.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace bg::testing {

// The state letter of pid ('Z' for a zombie), or 0 when it is gone.
inline char ProcessState(pid_t pid, int* parent = nullptr) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  char state = 0;
  int ppid = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
    return 0;
  if (parent) *parent = ppid;
  return state;
}

inline bool Alive(pid_t pid) {
  const char state = ProcessState(pid);
  return state != 0 && state != 'Z';
}

// The live processes whose parent is pid.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const pid_t p = std::atoi(e->d_name);
    int parent = 0;
    if (p > 0 && Alive(p) && ProcessState(p, &parent) && parent == pid) found.push_back(p);
  }
  if (proc) closedir(proc);
  return found;
}

inline std::string Comm(pid_t pid) {
  std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

inline pid_t ChildNamed(pid_t parent, const std::string& comm) {
  for (pid_t p : ChildrenOf(parent))
    if (Comm(p) == comm) return p;
  return -1;
}

}  // namespace bg::testing
