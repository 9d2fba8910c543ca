// Nearest-neighbour scaling of the 240 x 228 frame into the window, with
// optional horizontal smoothing, in 16.16 fixed point.
#pragma once

#include <SDL.h>

namespace bg {

// Per-byte average of two pixels, each byte halved before adding (the top
// byte too). Rounds down, and one further down when both bytes are odd.
inline Uint32 BlendPixels(Uint32 a, Uint32 b) {
  return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

// Scales all of source into all of destination: nearest-neighbour sampling
// with 16.16 steps (source size * 65536 / destination size, rounded down);
// with smoothing, every pixel but the first of a row is the blend of its
// sample with the sample before it. Does nothing without a destination, for
// an empty destination, for a source over 4096 pixels wide or high, or
// unless both surfaces are 32 bits per pixel with the same red, green and
// blue masks. Takes no mutex, updates no screen.
void PresentScaled(SDL_Surface* source, SDL_Surface* destination, bool smoothing);

// The ways of computing a row, each giving the same bytes: plain loops (with
// SSE2 where the build has it), byte shuffles (SSSE3) and eight-lane
// permutes (AVX2) for enlargements. PresentScaled takes the best this
// processor runs; tests and benchmarks compare them.
enum class ScaleKernel { Plain, Shuffle, Wide };
bool KernelRuns(ScaleKernel kernel);
void PresentScaledWith(ScaleKernel kernel, SDL_Surface* source, SDL_Surface* destination,
                       bool smoothing);

}  // namespace bg
