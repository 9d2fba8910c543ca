// The five figures stay apart for players with colour-blindness: every pair
// of main colours, seen through a simulation of protanopia, deuteranopia
// and tritanopia (the full-severity matrices of Machado, Oliveira and
// Fernandes, 2009, applied in linear sRGB), differs by a CIE76 colour
// difference of at least MinDifference. The table is printed for the README.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "client/assets/sprites.h"
#include "protocol/protocol.h"

using namespace bg;

namespace {

// About nine times a just-noticeable difference (2.3): figures an arm's
// length away tell apart at a glance, not only side by side.
constexpr double MinDifference = 20;

using Matrix = std::array<std::array<double, 3>, 3>;
struct Vision {
  const char* Name;
  Matrix M;
};
constexpr Vision Visions[] = {
    {"typical", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia",
     {{{0.152286, 1.052583, -0.204868},
       {0.114503, 0.786281, 0.099216},
       {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia",
     {{{0.367322, 0.860646, -0.227968},
       {0.280085, 0.672501, 0.047413},
       {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia",
     {{{1.255528, -0.076749, -0.178779},
       {-0.078411, 0.930809, 0.147602},
       {0.004733, 0.691367, 0.303900}}}},
};

double Linear(Uint8 c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIE L*a*b* (D65) of a colour as the vision sees it.
std::array<double, 3> SeenLab(SDL_Color c, const Matrix& m) {
  const double in[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
  double l[3];
  for (int i = 0; i < 3; ++i)
    l[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
  const double x = (0.4124 * l[0] + 0.3576 * l[1] + 0.1805 * l[2]) / 0.95047;
  const double y = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  const double z = (0.0193 * l[0] + 0.1192 * l[1] + 0.9505 * l[2]) / 1.08883;
  auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

TEST(FigureColours, EveryPairStaysApartUnderEachColourBlindness) {
  for (const Vision& v : Visions) {
    std::printf("%-13s", v.Name);
    for (int a = 0; a < SlotCount; ++a)
      for (int b = a + 1; b < SlotCount; ++b) {
        const auto la = SeenLab(FigureColour(a), v.M), lb = SeenLab(FigureColour(b), v.M);
        const double d = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
        std::printf(" %d-%d %5.1f", a, b, d);
        EXPECT_GE(d, MinDifference) << v.Name << ": figures " << a << " and " << b;
      }
    std::printf("\n");
  }
}

}  // namespace
