// PresentScaled against the sampling and smoothing rules, on real SDL
// surfaces (dummy video driver).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/scale.h"
#include "tests/support/sdl_video.h"

using namespace bg;

namespace {

constexpr int FrameW = 240, FrameH = 228;

const auto* const Video = ::testing::AddGlobalTestEnvironment(new bg::testing::SdlVideo);

struct Surface {
  SDL_Surface* S;
  explicit Surface(SDL_Surface* surface) : S(surface) {}
  Surface(int w, int h, int bpp = 32)
      : S(bpp == 32
              ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0)
              : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0xF800, 0x07E0, 0x001F, 0)) {}
  ~Surface() { SDL_FreeSurface(S); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  Uint32 At(int x, int y) const {
    return static_cast<const Uint32*>(S->pixels)[y * (S->pitch / 4) + x];
  }
};

// A frame of unrelated pixel values, all four bytes used, odd and even.
Surface& Frame() {
  static Surface frame(FrameW, FrameH);
  static bool filled = false;
  if (!filled) {
    std::uint32_t seed = 2024;
    auto* p = static_cast<Uint32*>(frame.S->pixels);
    for (int i = 0; i < FrameW * FrameH; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = seed ^ (seed >> 13);
    }
    filled = true;
  }
  return frame;
}

Uint32 Src(int x, int y) { return Frame().At(x, y); }

// The scaler written out step by step as the rules say, for comparison with
// the real one's shortcuts (column unrolling, doubled rows, repeated rows).
std::vector<Uint32> Reference(int dw, int dh, bool smoothing) {
  std::vector<Uint32> out(static_cast<std::size_t>(dw) * dh);
  const Sint32 stepX = (FrameW * 65536) / dw, stepY = (FrameH * 65536) / dh;
  Sint32 posY = 0;
  for (int y = 0; y < dh; ++y) {
    const int sy = posY >> 16;
    posY += stepY;
    Sint32 posX = 0;
    bool havePrevious = false;
    Uint32 previous = 0;
    for (int x = 0; x < dw; ++x) {
      const Uint32 p = Src(posX >> 16, sy);
      out[static_cast<std::size_t>(y) * dw + x] = havePrevious ? BlendPixels(p, previous) : p;
      if (smoothing) {
        previous = p;
        havePrevious = true;
      }
      posX += stepX;
    }
  }
  return out;
}

// Today's scaler, kept as it was before the per-size plans: the stepping
// rule with a four-column unrolled loop and repeated rows copied.
namespace today {

inline Uint32 Half(Uint32 p) { return (p >> 1) & 0x7F7F7F7Fu; }

void ScaleRow(const Uint32* src, Uint32* out, int width, Sint32 stepX, bool smoothing) {
  Sint32 pos = 0;
  if (!smoothing) {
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

void PresentScaled(SDL_Surface* source, SDL_Surface* destination, bool smoothing) {
  const int sw = source->w, sh = source->h, dw = destination->w, dh = destination->h;
  const Sint32 stepX = static_cast<Sint32>((sw << 16) / dw);
  const Sint32 stepY = static_cast<Sint32>((sh << 16) / dh);
  const auto* sourcePixels = static_cast<const std::uint8_t*>(source->pixels);
  auto* destinationPixels = static_cast<std::uint8_t*>(destination->pixels);
  Sint32 posY = 0;
  int lastSourceRow = -1;
  Uint32* lastOut = nullptr;
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = posY >> 16;
    posY += stepY;
    auto* out = reinterpret_cast<Uint32*>(destinationPixels +
                                          static_cast<std::size_t>(dy) * destination->pitch);
    if (sy == lastSourceRow) {
      std::memcpy(out, lastOut, static_cast<std::size_t>(dw) * 4);
    } else {
      const auto* src = reinterpret_cast<const Uint32*>(
          sourcePixels + static_cast<std::size_t>(sy) * source->pitch);
      ScaleRow(src, out, dw, stepX, smoothing);
    }
    lastSourceRow = sy;
    lastOut = out;
  }
}

}  // namespace today

TEST(BlendPixels, HalvesEveryByteBeforeAdding) {
  struct Case {
    Uint32 A, B, Blend;
  } cases[] = {
      {0x00000000, 0x00000000, 0x00000000}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFEFEFEFE},
      {0xFFFFFFFF, 0x00000000, 0x7F7F7F7F}, {0x02040608, 0x04080C10, 0x0306090C},
      {0x03030303, 0x01010101, 0x01010101},  // both odd: one less than the average 2
      {0x80FF0001, 0x80010000, 0x807F0000},  // no byte carries into its neighbour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendPixels(c.A, c.B), c.Blend) << std::hex << c.A << " " << c.B;
    EXPECT_EQ(BlendPixels(c.B, c.A), c.Blend);
  }
}

TEST(PresentScaled, MatchesTheSteppingRulesAtManySizes) {
  const struct {
    int W, H;
  } sizes[] = {{240, 228}, {480, 456}, {640, 608}, {160, 152}, {500, 475}, {482, 458},
               {478, 454}, {481, 457}, {1, 1},     {7, 3},     {243, 229}, {1920, 1824}};
  for (const auto& size : sizes)
    for (bool smoothing : {false, true}) {
      Surface window(size.W, size.H);
      PresentScaled(Frame().S, window.S, smoothing);
      const std::vector<Uint32> expected = Reference(size.W, size.H, smoothing);
      int wrong = 0;
      for (int y = 0; y < size.H && wrong < 5; ++y)
        for (int x = 0; x < size.W && wrong < 5; ++x)
          if (window.At(x, y) != expected[static_cast<std::size_t>(y) * size.W + x]) {
            ++wrong;
            ADD_FAILURE() << size.W << "x" << size.H << " smoothing " << smoothing << " at (" << x
                          << "," << y << ")";
          }
    }
}

// Every pixel of the window, against today's scaler, at sizes the window can
// take (any width from a resize, odd ones from fullscreen letterboxes) and
// from sources of other sizes, with and without smoothing, by every way of
// computing rows that this processor runs.
TEST(PresentScaled, SameBytesAsTodaysScaler) {
  struct Case {
    int Sw, Sh, Dw, Dh;
  };
  std::vector<Case> cases;
  for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 100, 159, 160, 161})
    cases.push_back({FrameW, FrameH, w, w * FrameH / FrameW + 1});
  for (int w = 236; w <= 262; ++w) cases.push_back({FrameW, FrameH, w, w * FrameH / FrameW});
  for (int w = 474; w <= 506; ++w) cases.push_back({FrameW, FrameH, w, w * FrameH / FrameW});
  // The widest windows keep few rows: each row is computed on its own, and
  // rows of one source row are tested at the smaller sizes.
  for (Case c : {Case{FrameW, FrameH, 500, 475}, Case{FrameW, FrameH, 758, 720},
                 Case{FrameW, FrameH, 1137, 1080}, Case{FrameW, FrameH, 2274, 216},
                 Case{FrameW, FrameH, 3840, 40}, Case{FrameW, FrameH, 3839, 37},
                 Case{FrameW, FrameH, 961, 200}, Case{FrameW, FrameH, 250, 1001}, Case{3, 2, 17, 9},
                 Case{5, 4, 6, 5}, Case{7, 5, 701, 499}, Case{31, 17, 30, 16}, Case{8, 4, 8, 4},
                 Case{8, 4, 9, 5}, Case{9, 3, 1000, 4}, Case{1, 1, 9, 9}, Case{601, 3, 4096, 7}})
    cases.push_back(c);
  std::vector<ScaleKernel> kernels;
  for (ScaleKernel kernel : {ScaleKernel::Plain, ScaleKernel::Shuffle, ScaleKernel::Wide})
    if (KernelRuns(kernel)) kernels.push_back(kernel);
  EXPECT_EQ(kernels.front(), ScaleKernel::Plain);  // every processor runs the plain loops
  for (const Case& c : cases) {
    Surface source(c.Sw, c.Sh);
    std::uint32_t seed = static_cast<std::uint32_t>(c.Sw * 7919 + c.Dw);
    for (int y = 0; y < c.Sh; ++y)
      for (int x = 0; x < c.Sw; ++x) {
        seed = seed * 1664525u + 1013904223u;
        static_cast<Uint32*>(source.S->pixels)[y * (source.S->pitch / 4) + x] = seed ^ (seed >> 15);
      }
    for (bool smoothing : {false, true}) {
      Surface before(c.Dw, c.Dh);
      today::PresentScaled(source.S, before.S, smoothing);
      for (ScaleKernel kernel : kernels) {
        Surface now(c.Dw, c.Dh);
        PresentScaledWith(kernel, source.S, now.S, smoothing);
        ASSERT_EQ(0, std::memcmp(now.S->pixels, before.S->pixels,
                                 static_cast<std::size_t>(now.S->pitch) * c.Dh))
            << c.Sw << "x" << c.Sh << " into " << c.Dw << "x" << c.Dh << " smoothing " << smoothing
            << " kernel " << static_cast<int>(kernel);
      }
    }
  }
}

TEST(PresentScaled, FrameSizeCopiesOrBlendsWithTheLeftNeighbour) {
  Surface sharp(FrameW, FrameH), smooth(FrameW, FrameH);
  PresentScaled(Frame().S, sharp.S, false);
  PresentScaled(Frame().S, smooth.S, true);
  for (int y = 0; y < FrameH; ++y)
    for (int x = 0; x < FrameW; ++x) {
      ASSERT_EQ(sharp.At(x, y), Src(x, y)) << x << "," << y;
      ASSERT_EQ(smooth.At(x, y), x == 0 ? Src(0, y) : BlendPixels(Src(x, y), Src(x - 1, y)))
          << x << "," << y;
    }
}

TEST(PresentScaled, DoubleSizeMakesTwoByTwoBlocks) {
  Surface sharp(480, 456), smooth(480, 456);
  PresentScaled(Frame().S, sharp.S, false);
  PresentScaled(Frame().S, smooth.S, true);
  for (int y = 0; y < 456; ++y)
    for (int x = 0; x < 480; ++x) {
      const Uint32 p = Src(x / 2, y / 2);
      ASSERT_EQ(sharp.At(x, y), p) << x << "," << y;
      Uint32 want;
      if (x % 2 == 1) want = p & 0xFEFEFEFEu;  // blended with itself: low bit of every byte cleared
      else want = x == 0 ? p : BlendPixels(p, Src(x / 2 - 1, y / 2));
      ASSERT_EQ(smooth.At(x, y), want) << x << "," << y;
    }
}

// How many destination columns (or rows) show each frame column (or row).
std::vector<int> Runs(const Surface& window, bool alongRow) {
  std::vector<int> runs;
  const int n = alongRow ? window.S->w : window.S->h;
  for (int i = 0; i < n; ++i) {
    const Uint32 v = alongRow ? window.At(i, 0) : window.At(0, i);
    const Uint32 before = i == 0 ? 0 : (alongRow ? window.At(i - 1, 0) : window.At(0, i - 1));
    if (i > 0 && v == before) ++runs.back();
    else runs.push_back(1);
  }
  return runs;
}

TEST(PresentScaled, EightThirdsRepeatsColumnsAndRowsThreeThreeTwo) {
  Surface window(640, 608);
  PresentScaled(Frame().S, window.S, false);
  for (bool alongRow : {true, false}) {
    const std::vector<int> runs = Runs(window, alongRow);
    ASSERT_EQ(runs.size(), alongRow ? 240u : 228u);
    for (std::size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i], (i % 3 == 2) ? 2 : 3) << (alongRow ? "column " : "row ") << i;
  }
}

TEST(PresentScaled, TwoThirdsSkipsFramePixelsAndStillSmooths) {
  Surface sharp(160, 152), smooth(160, 152);
  PresentScaled(Frame().S, sharp.S, false);
  PresentScaled(Frame().S, smooth.S, true);
  for (int y = 0; y < 152; ++y)
    for (int x = 0; x < 160; ++x) {
      // Steps of one and a half: pixel x samples frame column 3x / 2 rounded down.
      const Uint32 p = Src(3 * x / 2, 3 * y / 2);
      ASSERT_EQ(sharp.At(x, y), p) << x << "," << y;
      const Uint32 want = x == 0 ? p : BlendPixels(p, Src(3 * (x - 1) / 2, 3 * y / 2));
      ASSERT_EQ(smooth.At(x, y), want) << x << "," << y;
    }
}

TEST(PresentScaled, LastPixelStaysInsideTheFrame) {
  Surface window(500, 475);
  PresentScaled(Frame().S, window.S, false);
  EXPECT_EQ(window.At(499, 474), Src(239, 227));
  EXPECT_EQ(window.At(0, 0), Src(0, 0));
}

TEST(PresentScaled, LeavesUnusableDestinationsAlone) {
  PresentScaled(Frame().S, nullptr, true);  // a failed mode change leaves no window surface

  Surface shallow(480, 456, 16);
  std::vector<std::uint8_t> before(
      static_cast<const std::uint8_t*>(shallow.S->pixels),
      static_cast<const std::uint8_t*>(shallow.S->pixels) + shallow.S->pitch * shallow.S->h);
  PresentScaled(Frame().S, shallow.S, true);
  EXPECT_EQ(0, std::memcmp(before.data(), shallow.S->pixels, before.size()));

  // Another channel order is another layout: blending would still work, but
  // the colours would be wrong, so nothing is drawn.
  Surface swapped(
      SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 228, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0));
  ASSERT_NE(swapped.S, nullptr);
  PresentScaled(Frame().S, swapped.S, false);
  EXPECT_EQ(swapped.At(10, 10), 0u);

  // Windows with no pixels at all.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 456}, std::pair{480, 0}}) {
    std::uint32_t guard[4] = {1, 2, 3, 4};
    Surface empty(
        SDL_CreateRGBSurfaceFrom(guard, w, h, 32, 0, 0x00FF0000, 0x0000FF00, 0x000000FF, 0));
    if (empty.S == nullptr) continue;  // SDL may refuse a surface without pixels
    PresentScaled(Frame().S, empty.S, true);
    EXPECT_EQ(guard[0], 1u);
  }
}

TEST(PresentScaled, FollowsTheDestinationPitch) {
  // Rows of 480 pixels stored 500 apart: the 20 pixels after each row stay.
  constexpr int pitchPixels = 500;
  std::vector<Uint32> pixels(static_cast<std::size_t>(pitchPixels) * 456, 0xDEADBEEF);
  Surface window(SDL_CreateRGBSurfaceFrom(pixels.data(), 480, 456, 32, pitchPixels * 4, 0x00FF0000,
                                          0x0000FF00, 0x000000FF, 0));
  ASSERT_NE(window.S, nullptr);
  PresentScaled(Frame().S, window.S, true);
  for (int y = 0; y < 456; ++y) {
    ASSERT_EQ(window.At(0, y), Src(0, y / 2)) << y;
    ASSERT_EQ(window.At(479, y), Src(239, y / 2) & 0xFEFEFEFEu) << y;
    for (int x = 480; x < pitchPixels; ++x)
      ASSERT_EQ(pixels[static_cast<std::size_t>(y) * pitchPixels + x], 0xDEADBEEF) << x << "," << y;
  }
}

}  // namespace
