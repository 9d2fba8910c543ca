#include "client/assets/sound_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bg {
namespace {

// Written from whichever thread the library complains on.
std::atomic<bool> complained{false};
std::atomic<bool> noCard{false};

extern "C" void HoldLine(const char*, int, const char*, int, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  complained = true;
  if (std::strstr(text, "cannot find card")) noCard = true;
}

using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetHandler = int (*)(Handler);

}  // namespace

void HoldSoundLibraryLines() {
  // The handle stays open: SDL opens the same library later and shares it.
  void* library = dlopen("libasound.so.2", RTLD_NOW);
  if (!library) return;
  const auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
  if (set) set(HoldLine);
}

std::string SoundLibraryNote() {
  if (noCard) return "no sound: this computer has no sound card";
  if (complained) return "no sound: the sound device cannot be opened";
  return "";
}

void ResetSoundLibraryNote() {
  complained = false;
  noCard = false;
}

}  // namespace bg
