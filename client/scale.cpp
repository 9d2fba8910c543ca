#include "scale.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bg {
namespace {

constexpr Uint32 HalfMask = 0x7F7F7F7Fu;

inline Uint32 Half(Uint32 p) { return (p >> 1) & HalfMask; }

// One destination row from one source row, by the stepping rule: sample the
// source at the integer part of the horizontal position, then add the step.
void ScaleRow(const Uint32* src, Uint32* out, int width, Sint32 stepX, bool smoothing) {
  Sint32 pos = 0;
  if (!smoothing) {
    // Four pixels per turn, each position still the sum of the steps before it.
    const Sint32 step4 = 4 * stepX;
    Sint32 p0 = 0, p1 = stepX, p2 = 2 * stepX, p3 = 3 * stepX;
    int dx = 0;
    for (; dx + 4 <= width; dx += 4) {
      out[dx] = src[p0 >> 16];
      out[dx + 1] = src[p1 >> 16];
      out[dx + 2] = src[p2 >> 16];
      out[dx + 3] = src[p3 >> 16];
      p0 += step4;
      p1 += step4;
      p2 += step4;
      p3 += step4;
    }
    for (pos = p0; dx < width; ++dx) {
      out[dx] = src[pos >> 16];
      pos += stepX;
    }
    return;
  }
  // The blend of p with the previous sample is Half(p) + Half(previous); the
  // half of each sample is kept for the next pixel. The first pixel of the
  // row has no previous sample and is copied as it is.
  Uint32 p = src[0];
  out[0] = p;
  Uint32 previousHalf = Half(p);
  const Sint32 step4 = 4 * stepX;
  Sint32 p0 = stepX, p1 = 2 * stepX, p2 = 3 * stepX, p3 = 4 * stepX;
  int dx = 1;
  for (; dx + 4 <= width; dx += 4) {
    const Uint32 h0 = Half(src[p0 >> 16]), h1 = Half(src[p1 >> 16]);
    const Uint32 h2 = Half(src[p2 >> 16]), h3 = Half(src[p3 >> 16]);
    out[dx] = h0 + previousHalf;
    out[dx + 1] = h1 + h0;
    out[dx + 2] = h2 + h1;
    out[dx + 3] = h3 + h2;
    previousHalf = h3;
    p0 += step4;
    p1 += step4;
    p2 += step4;
    p3 += step4;
  }
  for (pos = p0; dx < width; ++dx) {
    Uint32 h = Half(src[pos >> 16]);
    pos += stepX;
    out[dx] = h + previousHalf;
    previousHalf = h;
  }
}

#if defined(__SSE2__)
// The window's default size is exactly twice the frame's width (step one
// half): destination pixels 2i and 2i + 1 both sample source pixel i. Same
// results as ScaleRow, four source pixels at a time.
void DoubleRow(const Uint32* src, Uint32* out, int sourceWidth, bool smoothing) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(HalfMask));
  int i = 0;
  if (smoothing) {
    // Pixel 2i is Half(s[i]) + Half(s[i - 1]); pixel 2i + 1 is Half(s[i]) * 2.
    out[0] = src[0];
    out[1] = Half(src[0]) * 2;
    i = 1;
    for (; i + 4 <= sourceWidth; i += 4) {
      __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i - 1));
      __m128i hc = _mm_and_si128(_mm_srli_epi32(cur, 1), mask);
      __m128i hp = _mm_and_si128(_mm_srli_epi32(prev, 1), mask);
      __m128i left = _mm_add_epi32(hc, hp);
      __m128i right = _mm_add_epi32(hc, hc);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi32(left, right));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4), _mm_unpackhi_epi32(left, right));
    }
    for (; i < sourceWidth; ++i) {
      out[2 * i] = Half(src[i]) + Half(src[i - 1]);
      out[2 * i + 1] = Half(src[i]) * 2;
    }
    return;
  }
  for (; i + 4 <= sourceWidth; i += 4) {
    __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi32(cur, cur));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4), _mm_unpackhi_epi32(cur, cur));
  }
  for (; i < sourceWidth; ++i) out[2 * i] = out[2 * i + 1] = src[i];
}
#endif

bool SameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
  return a->BitsPerPixel == 32 && b->BitsPerPixel == 32 && a->BytesPerPixel == 4 &&
         b->BytesPerPixel == 4 && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
         a->Bmask == b->Bmask;
}

}  // namespace

void PresentScaled(SDL_Surface* source, SDL_Surface* destination, bool smoothing) {
  if (destination == nullptr || source == nullptr) return;
  if (!SameLayout(source->format, destination->format)) return;
  const int sw = source->w, sh = source->h, dw = destination->w, dh = destination->h;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Positions are signed 16.16 numbers, and a row runs up to four steps
  // ahead; a source this large would overflow them (the frame is 240 x 228).
  if (sw > 4096 || sh > 4096) return;
  const Sint32 stepX = static_cast<Sint32>((sw << 16) / dw);
  const Sint32 stepY = static_cast<Sint32>((sh << 16) / dh);

  const bool lockSource = SDL_MUSTLOCK(source) && source != destination;
  const bool lockDestination = SDL_MUSTLOCK(destination);
  if (lockSource && SDL_LockSurface(source) != 0) return;
  if (lockDestination && SDL_LockSurface(destination) != 0) {
    if (lockSource) SDL_UnlockSurface(source);
    return;
  }

  const auto* sourcePixels = static_cast<const std::uint8_t*>(source->pixels);
  auto* destinationPixels = static_cast<std::uint8_t*>(destination->pixels);
  const std::size_t rowBytes = static_cast<std::size_t>(dw) * 4;
#if defined(__SSE2__)
  const bool doubled = dw == 2 * sw;
#endif
  Sint32 posY = 0;
  int lastSourceRow = -1;
  Uint32* lastOut = nullptr;
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = posY >> 16;
    posY += stepY;
    auto* out = reinterpret_cast<Uint32*>(destinationPixels + static_cast<std::size_t>(dy) *
                                                                  destination->pitch);
    // A row depends on nothing but its source row: when the row above came
    // from the same source row, this one is a copy of it.
    if (sy == lastSourceRow) {
      std::memcpy(out, lastOut, rowBytes);
    } else {
      const auto* src = reinterpret_cast<const Uint32*>(sourcePixels + static_cast<std::size_t>(sy) *
                                                                           source->pitch);
#if defined(__SSE2__)
      if (doubled)
        DoubleRow(src, out, sw, smoothing);
      else
#endif
        ScaleRow(src, out, dw, stepX, smoothing);
    }
    lastSourceRow = sy;
    lastOut = out;
  }

  if (lockDestination) SDL_UnlockSurface(destination);
  if (lockSource) SDL_UnlockSurface(source);
}

}  // namespace bg
