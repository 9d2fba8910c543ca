#include "client/scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define BG_SCALE_SSSE3 1
#endif

namespace bg {
namespace {

constexpr Uint32 HalfMask = 0x7F7F7F7Fu;

inline Uint32 Half(Uint32 p) { return (p >> 1) & HalfMask; }

// Where every destination column and row samples the source, worked out once
// for a pair of sizes by the stepping rule: the position starts at 0 and grows
// by the 16.16 step (source size * 65536 / destination size, rounded down);
// its integer part is the sample.
struct ScalePlan {
  int sourceW = 0, sourceH = 0, destinationW = 0, destinationH = 0;
  std::vector<int> column;  // source column of each destination column
  std::vector<int> row;     // source row of each destination row
  // Enlarging, four neighbouring columns sample at most four neighbouring
  // source pixels: each group of four is one 16-byte load from groupBase and
  // one byte shuffle. Empty where that does not hold.
  std::vector<int> groupBase;
  std::vector<std::uint8_t> groupShuffle;  // 16 bytes per group
  std::vector<Uint32> halves;              // one source row, halved, for smoothing

  bool Fits(int sw, int sh, int dw, int dh) const {
    return sourceW == sw && sourceH == sh && destinationW == dw && destinationH == dh;
  }
  void Build(int sw, int sh, int dw, int dh);
};

std::vector<int> Samples(int sourceSize, int destinationSize) {
  std::vector<int> samples(static_cast<std::size_t>(destinationSize));
  const Sint32 step = static_cast<Sint32>((sourceSize << 16) / destinationSize);
  Sint32 pos = 0;
  for (int& sample : samples) {
    sample = pos >> 16;
    pos += step;
  }
  return samples;
}

void ScalePlan::Build(int sw, int sh, int dw, int dh) {
  sourceW = sw;
  sourceH = sh;
  destinationW = dw;
  destinationH = dh;
  column = Samples(sw, dw);
  row = Samples(sh, dh);
  groupBase.clear();
  groupShuffle.clear();
  halves.assign(static_cast<std::size_t>(sw), 0);
  if (dw < sw || sw < 4) return;
  const int groups = dw / 4;
  groupBase.resize(static_cast<std::size_t>(groups));
  groupShuffle.resize(static_cast<std::size_t>(groups) * 16);
  for (int g = 0; g < groups; ++g) {
    // Loads start no later than four pixels before the row's end; with steps
    // of at most one, the group's last sample is still within the load.
    const int base = std::min(column[static_cast<std::size_t>(4 * g)], sw - 4);
    groupBase[static_cast<std::size_t>(g)] = base;
    for (int lane = 0; lane < 4; ++lane) {
      const int offset = column[static_cast<std::size_t>(4 * g + lane)] - base;
      for (int byte = 0; byte < 4; ++byte)
        groupShuffle[static_cast<std::size_t>(16 * g + 4 * lane + byte)] =
            static_cast<std::uint8_t>(4 * offset + byte);
    }
  }
}

// One destination row from one source row by the plan's columns. With
// smoothing, every pixel but the first is the blend of its sample with the
// sample before it, that is Half(sample) + Half(previous sample).
void ScaleRow(const ScalePlan& plan, const Uint32* src, Uint32* out, bool smoothing) {
  const int* column = plan.column.data();
  const int width = plan.destinationW;
  if (!smoothing) {
    for (int dx = 0; dx < width; ++dx) out[dx] = src[column[dx]];
    return;
  }
  Uint32 previousHalf = Half(src[0]);
  out[0] = src[0];
  for (int dx = 1; dx < width; ++dx) {
    const Uint32 h = Half(src[column[dx]]);
    out[dx] = h + previousHalf;
    previousHalf = h;
  }
}

#if defined(__SSE2__)
const __m128i VectorHalfMask = _mm_set1_epi32(static_cast<int>(HalfMask));

inline __m128i HalfVector(__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 1), VectorHalfMask); }

// Source and destination of the same width: a copy, or each pixel blended
// with its left neighbour.
void CopyRow(const Uint32* src, Uint32* out, int width, bool smoothing) {
  if (!smoothing) {
    std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
    return;
  }
  out[0] = src[0];
  int x = 1;
  for (; x + 4 <= width; x += 4) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_add_epi32(HalfVector(cur), HalfVector(prev)));
  }
  for (; x < width; ++x) out[x] = Half(src[x]) + Half(src[x - 1]);
}

// The window's default size is exactly twice the frame's width (step one
// half): destination pixels 2i and 2i + 1 both sample source pixel i.
void DoubleRow(const Uint32* src, Uint32* out, int sourceWidth, bool smoothing) {
  int i = 0;
  if (smoothing) {
    // Pixel 2i is Half(s[i]) + Half(s[i - 1]); pixel 2i + 1 is Half(s[i]) * 2.
    out[0] = src[0];
    out[1] = Half(src[0]) * 2;
    i = 1;
    for (; i + 4 <= sourceWidth; i += 4) {
      const __m128i hc = HalfVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
      const __m128i hp = HalfVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i - 1)));
      const __m128i left = _mm_add_epi32(hc, hp);
      const __m128i right = _mm_add_epi32(hc, hc);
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
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi32(cur, cur));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4), _mm_unpackhi_epi32(cur, cur));
  }
  for (; i < sourceWidth; ++i) out[2 * i] = out[2 * i + 1] = src[i];
}
#endif

#if defined(BG_SCALE_SSSE3)
// Enlarging to any width, four destination pixels per byte shuffle. With
// smoothing the shuffles read the halved source row, and each group is added
// to itself moved one pixel right, the last pixel of the group before filling
// the gap.
__attribute__((target("ssse3"))) void ShuffleRow(ScalePlan& plan, const Uint32* src, Uint32* out,
                                                 bool smoothing) {
  const int groups = static_cast<int>(plan.groupBase.size());
  const int* base = plan.groupBase.data();
  const auto* shuffle = reinterpret_cast<const __m128i*>(plan.groupShuffle.data());
  if (!smoothing) {
    for (int g = 0; g < groups; ++g) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + base[g]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                       _mm_shuffle_epi8(window, _mm_loadu_si128(shuffle + g)));
    }
    for (int dx = 4 * groups; dx < plan.destinationW; ++dx) out[dx] = src[plan.column[dx]];
    return;
  }
  Uint32* halves = plan.halves.data();
  const int sw = plan.sourceW;
  int x = 0;
  for (; x + 4 <= sw; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + x),
                     HalfVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x))));
  for (; x < sw; ++x) halves[x] = Half(src[x]);

  __m128i before = _mm_setzero_si128();
  for (int g = 0; g < groups; ++g) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + base[g]));
    const __m128i samples = _mm_shuffle_epi8(window, _mm_loadu_si128(shuffle + g));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                     _mm_add_epi32(samples, _mm_alignr_epi8(samples, before, 12)));
    before = samples;
  }
  out[0] = src[0];
  for (int dx = std::max(4 * groups, 1); dx < plan.destinationW; ++dx)
    out[dx] = halves[plan.column[dx]] + halves[plan.column[dx - 1]];
}

bool HaveShuffles() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

void ComputeRow(ScalePlan& plan, const Uint32* src, Uint32* out, bool smoothing, bool inPlace) {
  // Scaling a surface into itself (same sizes) works only pixel by pixel,
  // each read before its write.
  if (inPlace) return ScaleRow(plan, src, out, smoothing);
#if defined(__SSE2__)
  if (plan.destinationW == plan.sourceW) return CopyRow(src, out, plan.sourceW, smoothing);
  if (plan.destinationW == 2 * plan.sourceW) return DoubleRow(src, out, plan.sourceW, smoothing);
#endif
#if defined(BG_SCALE_SSSE3)
  if (!plan.groupBase.empty() && HaveShuffles()) return ShuffleRow(plan, src, out, smoothing);
#endif
  ScaleRow(plan, src, out, smoothing);
}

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
  // Positions are signed 16.16 numbers; a source this large would overflow
  // them (the frame is 240 x 228).
  if (sw > 4096 || sh > 4096) return;

  // Window sizes change seldom: the plan for the last pair of sizes is kept
  // by the one thread that presents.
  thread_local ScalePlan plan;
  if (!plan.Fits(sw, sh, dw, dh)) plan.Build(sw, sh, dw, dh);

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
  int lastSourceRow = -1;
  Uint32* lastOut = nullptr;
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = plan.row[static_cast<std::size_t>(dy)];
    auto* out = reinterpret_cast<Uint32*>(destinationPixels + static_cast<std::size_t>(dy) *
                                                                  destination->pitch);
    // A row depends on nothing but its source row: when the row above came
    // from the same source row, this one is a copy of it.
    if (sy == lastSourceRow) {
      std::memcpy(out, lastOut, rowBytes);
    } else {
      const auto* src = reinterpret_cast<const Uint32*>(sourcePixels + static_cast<std::size_t>(sy) *
                                                                           source->pitch);
      ComputeRow(plan, src, out, smoothing, source == destination);
    }
    lastSourceRow = sy;
    lastOut = out;
  }

  if (lockDestination) SDL_UnlockSurface(destination);
  if (lockSource) SDL_UnlockSurface(source);
}

}  // namespace bg
