#include "client/sdl_defaults.h"

#include <cstdlib>

namespace bg {

namespace {

struct Default {
  const char* Name;
  const char* Value;
};

// Both are needed: with the renderer alone, SDL 2 still backs the window's
// framebuffer with an OpenGL texture; with the framebuffer alone, the layer
// still asks for an OpenGL renderer. Where the window system has no
// framebuffer of its own (native Wayland), SDL 2 falls back to its other
// renderers by itself.
constexpr Default Defaults[] = {
    {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
    {"SDL_RENDER_DRIVER", "software"},
};

}  // namespace

void SetSdlDefaults() {
  for (const Default& d : Defaults) setenv(d.Name, d.Value, 0);
}

}  // namespace bg
