// Settings for SDL that the client picks for itself before SDL_Init.
#pragma once

namespace bg {

// The client scales every frame itself, so SDL has nothing left to do but put
// the window's pixels on screen. The SDL 1.2 layer over SDL 2 would do that
// through OpenGL, which on a machine without a GPU driver loads a software
// OpenGL with its compiler (some 85 MiB and several times the CPU time).
// Asks for SDL 2's software path instead: its software renderer, drawing into
// the window's own framebuffer. A variable the user has set is left as it is.
void SetSdlDefaults();

}  // namespace bg
