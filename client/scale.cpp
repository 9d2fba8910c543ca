#include "client/scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define BG_SCALE_X86 1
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
  ScaleKernel Kernel = ScaleKernel::Plain;
  int SourceW = 0, SourceH = 0, DestinationW = 0, DestinationH = 0;
  std::vector<int> Column;  // source column of each destination column
  std::vector<int> Row;     // source row of each destination row
  // Enlarging, n neighbouring columns sample at most n neighbouring source
  // pixels: each group of n (4 for shuffles, 8 for permutes) is one load from
  // groupBase and one rearrangement by the group's lane table. Empty where
  // that does not hold or the kernel is plain.
  int GroupSize = 0;
  std::vector<int> GroupBase;
  std::vector<std::uint8_t> GroupLanes;  // 16 bytes per group of 4, 32 per group of 8
  std::vector<Uint32> Halves;            // one source row, halved, for smoothing

  bool Fits(ScaleKernel k, int sw, int sh, int dw, int dh) const {
    return Kernel == k && SourceW == sw && SourceH == sh && DestinationW == dw &&
           DestinationH == dh;
  }
  void Build(ScaleKernel k, int sw, int sh, int dw, int dh);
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

void ScalePlan::Build(ScaleKernel k, int sw, int sh, int dw, int dh) {
  Kernel = k;
  SourceW = sw;
  SourceH = sh;
  DestinationW = dw;
  DestinationH = dh;
  Column = Samples(sw, dw);
  Row = Samples(sh, dh);
  GroupSize = k == ScaleKernel::Wide ? 8 : k == ScaleKernel::Shuffle ? 4 : 0;
  GroupBase.clear();
  GroupLanes.clear();
  Halves.assign(static_cast<std::size_t>(sw), 0);
  if (GroupSize == 0 || dw < sw || sw < GroupSize) return;
  const int groups = dw / GroupSize;
  GroupBase.resize(static_cast<std::size_t>(groups));
  GroupLanes.resize(static_cast<std::size_t>(groups) * 4 * static_cast<std::size_t>(GroupSize));
  std::uint8_t* lanes = GroupLanes.data();
  for (int g = 0; g < groups; ++g) {
    // Loads start no later than one group before the row's end; with steps
    // of at most one, the group's last sample is still within the load.
    const int first = GroupSize * g;
    const int base = std::min(Column[static_cast<std::size_t>(first)], sw - GroupSize);
    GroupBase[static_cast<std::size_t>(g)] = base;
    for (int lane = 0; lane < GroupSize; ++lane) {
      const int offset =
          Column[static_cast<std::size_t>(first) + static_cast<std::size_t>(lane)] - base;
      if (GroupSize == 8) {
        // Permutes take one little-endian 32-bit pixel index per lane.
        *lanes++ = static_cast<std::uint8_t>(offset);
        for (int byte = 1; byte < 4; ++byte) *lanes++ = 0;
      } else {
        // Shuffles take the four byte indices of each lane's pixel.
        for (int byte = 0; byte < 4; ++byte)
          *lanes++ = static_cast<std::uint8_t>(4 * offset + byte);
      }
    }
  }
}

// One destination row from one source row by the plan's columns. With
// smoothing, every pixel but the first is the blend of its sample with the
// sample before it, that is Half(sample) + Half(previous sample).
void ScaleRow(const ScalePlan& plan, const Uint32* src, Uint32* out, bool smoothing) {
  const int* column = plan.Column.data();
  const int width = plan.DestinationW;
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

void HalveRow(const Uint32* src, Uint32* halves, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + x),
                     HalfVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x))));
  for (; x < width; ++x) halves[x] = Half(src[x]);
}

// Source and destination of the same width: a copy, or each pixel blended
// with its left neighbour. Stores start at the row's first pixel (its blend
// is put right afterwards), so they split no more cache lines than the row's
// own alignment makes them; each pixel's left neighbour is shifted in from
// the group before.
void CopyRow(const Uint32* src, Uint32* out, int width, bool smoothing) {
  if (!smoothing) {
    std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
    return;
  }
  __m128i before = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i halves = HalfVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
    const __m128i previous = _mm_or_si128(_mm_slli_si128(halves, 4), _mm_srli_si128(before, 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi32(halves, previous));
    before = halves;
  }
  out[0] = src[0];
  for (x = std::max(x, 1); x < width; ++x) out[x] = Half(src[x]) + Half(src[x - 1]);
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
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4),
                       _mm_unpackhi_epi32(left, right));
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

#if defined(BG_SCALE_X86)
// Enlarging to any width, four destination pixels per byte shuffle. With
// smoothing the shuffles read the halved source row, and each group is added
// to itself moved one pixel right, the last pixel of the group before filling
// the gap.
__attribute__((target("ssse3"))) void ShuffleRow(ScalePlan& plan, const Uint32* src, Uint32* out,
                                                 bool smoothing) {
  const int groups = static_cast<int>(plan.GroupBase.size());
  const int* base = plan.GroupBase.data();
  const auto* lanes = reinterpret_cast<const __m128i*>(plan.GroupLanes.data());
  if (!smoothing) {
    for (int g = 0; g < groups; ++g) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + base[g]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                       _mm_shuffle_epi8(window, _mm_loadu_si128(lanes + g)));
    }
    for (int dx = 4 * groups; dx < plan.DestinationW; ++dx) out[dx] = src[plan.Column[dx]];
    return;
  }
  Uint32* halves = plan.Halves.data();
  HalveRow(src, halves, plan.SourceW);
  __m128i before = _mm_setzero_si128();
  for (int g = 0; g < groups; ++g) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + base[g]));
    const __m128i samples = _mm_shuffle_epi8(window, _mm_loadu_si128(lanes + g));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                     _mm_add_epi32(samples, _mm_alignr_epi8(samples, before, 12)));
    before = samples;
  }
  out[0] = src[0];
  for (int dx = std::max(4 * groups, 1); dx < plan.DestinationW; ++dx)
    out[dx] = halves[plan.Column[dx]] + halves[plan.Column[dx - 1]];
}

// The same with eight lanes: one 32-byte load and one permute per eight
// destination pixels. A group moved one pixel right is the group rotated by
// one lane, with the previous group's last pixel (lane 0 of it rotated the
// same way) blended into lane 0.
__attribute__((target("avx2"))) void PermuteRow(ScalePlan& plan, const Uint32* src, Uint32* out,
                                                bool smoothing) {
  const int groups = static_cast<int>(plan.GroupBase.size());
  const int* base = plan.GroupBase.data();
  const auto* lanes = reinterpret_cast<const __m256i*>(plan.GroupLanes.data());
  if (!smoothing) {
    for (int g = 0; g < groups; ++g) {
      const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + base[g]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g),
                          _mm256_permutevar8x32_epi32(window, _mm256_loadu_si256(lanes + g)));
    }
    for (int dx = 8 * groups; dx < plan.DestinationW; ++dx) out[dx] = src[plan.Column[dx]];
    return;
  }
  Uint32* halves = plan.Halves.data();
  HalveRow(src, halves, plan.SourceW);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  __m256i beforeRotated = _mm256_setzero_si256();
  for (int g = 0; g < groups; ++g) {
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves + base[g]));
    const __m256i samples = _mm256_permutevar8x32_epi32(window, _mm256_loadu_si256(lanes + g));
    const __m256i rotated = _mm256_permutevar8x32_epi32(samples, rotate);
    const __m256i previous = _mm256_blend_epi32(rotated, beforeRotated, 0x01);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g),
                        _mm256_add_epi32(samples, previous));
    beforeRotated = rotated;
  }
  out[0] = src[0];
  for (int dx = std::max(8 * groups, 1); dx < plan.DestinationW; ++dx)
    out[dx] = halves[plan.Column[dx]] + halves[plan.Column[dx - 1]];
}

// Source and destination of the same width, eight pixels at a time. Stores
// start at the row's first pixel (whose blend is put right afterwards), so
// that they split no more cache lines than the row's own alignment makes
// them; each pixel's left neighbour comes from the group before, rotated in.
__attribute__((target("avx2"))) void CopyRowWide(const Uint32* src, Uint32* out, int width,
                                                 bool smoothing) {
  if (!smoothing) {
    std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
    return;
  }
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(HalfMask));
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  __m256i beforeRotated = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i halves = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)), 1), mask);
    const __m256i rotated = _mm256_permutevar8x32_epi32(halves, rotate);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_add_epi32(halves, _mm256_blend_epi32(rotated, beforeRotated, 0x01)));
    beforeRotated = rotated;
  }
  out[0] = src[0];
  for (x = std::max(x, 1); x < width; ++x) out[x] = Half(src[x]) + Half(src[x - 1]);
}
#endif

void ComputeRow(ScalePlan& plan, const Uint32* src, Uint32* out, bool smoothing, bool inPlace) {
  // Scaling a surface into itself (same sizes) works only pixel by pixel,
  // each read before its write.
  if (inPlace) return ScaleRow(plan, src, out, smoothing);
#if defined(BG_SCALE_X86)
  if (plan.Kernel == ScaleKernel::Wide && plan.DestinationW == plan.SourceW)
    return CopyRowWide(src, out, plan.SourceW, smoothing);
#endif
#if defined(__SSE2__)
  if (plan.DestinationW == plan.SourceW) return CopyRow(src, out, plan.SourceW, smoothing);
  if (plan.DestinationW == 2 * plan.SourceW) return DoubleRow(src, out, plan.SourceW, smoothing);
#endif
#if defined(BG_SCALE_X86)
  if (!plan.GroupBase.empty())
    return plan.Kernel == ScaleKernel::Wide ? PermuteRow(plan, src, out, smoothing)
                                            : ShuffleRow(plan, src, out, smoothing);
#endif
  ScaleRow(plan, src, out, smoothing);
}

ScaleKernel BestKernel() {
  static const ScaleKernel best = KernelRuns(ScaleKernel::Wide)      ? ScaleKernel::Wide
                                  : KernelRuns(ScaleKernel::Shuffle) ? ScaleKernel::Shuffle
                                                                     : ScaleKernel::Plain;
  return best;
}

bool SameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
  return a->BitsPerPixel == 32 && b->BitsPerPixel == 32 && a->BytesPerPixel == 4 &&
         b->BytesPerPixel == 4 && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
         a->Bmask == b->Bmask;
}

}  // namespace

bool KernelRuns(ScaleKernel kernel) {
  switch (kernel) {
    case ScaleKernel::Plain: return true;
#if defined(BG_SCALE_X86)
    case ScaleKernel::Shuffle: return __builtin_cpu_supports("ssse3");
    case ScaleKernel::Wide: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
  }
  return false;
}

void PresentScaled(SDL_Surface* source, SDL_Surface* destination, bool smoothing) {
  PresentScaledWith(BestKernel(), source, destination, smoothing);
}

void PresentScaledWith(ScaleKernel kernel, SDL_Surface* source, SDL_Surface* destination,
                       bool smoothing) {
  if (destination == nullptr || source == nullptr || !KernelRuns(kernel)) return;
  if (!SameLayout(source->format, destination->format)) return;
  const int sw = source->w, sh = source->h, dw = destination->w, dh = destination->h;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Positions are signed 16.16 numbers; a source this large would overflow
  // them (the frame is 240 x 228).
  if (sw > 4096 || sh > 4096) return;

  // Window sizes change seldom: the plan for the last pair of sizes is kept
  // by the one thread that presents.
  thread_local ScalePlan plan;
  if (!plan.Fits(kernel, sw, sh, dw, dh)) plan.Build(kernel, sw, sh, dw, dh);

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
    const int sy = plan.Row[static_cast<std::size_t>(dy)];
    auto* out = reinterpret_cast<Uint32*>(destinationPixels +
                                          static_cast<std::size_t>(dy) * destination->pitch);
    // A row depends on nothing but its source row: when the row above came
    // from the same source row, this one is a copy of it.
    if (sy == lastSourceRow) {
      std::memcpy(out, lastOut, rowBytes);
    } else {
      const auto* src = reinterpret_cast<const Uint32*>(
          sourcePixels + static_cast<std::size_t>(sy) * source->pitch);
      ComputeRow(plan, src, out, smoothing, source == destination);
    }
    lastSourceRow = sy;
    lastOut = out;
  }

  if (lockDestination) SDL_UnlockSurface(destination);
  if (lockSource) SDL_UnlockSurface(source);
}

}  // namespace bg
