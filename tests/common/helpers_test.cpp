#include "common/helpers.hpp"
#include "common/numeric.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zelk {
namespace {

TEST(FindId, FirstOfEntriesOneToNWithBlanksCounting) {
  const std::array<Text<4>, 5> list{Text<4>("N1"), Text<4>("AB"), Text<4>("ABC"), Text<4>("AB"), Text<4>("ZZZZ")};
  EXPECT_EQ(FindId("AB", list, 5), 2);    // the first of two equal entries
  EXPECT_EQ(FindId("AB  ", list, 5), 2);  // a shorter identifier is blank-filled
  EXPECT_EQ(FindId("ABC", list, 5), 3);   // "AB" does not match "ABC "
  EXPECT_EQ(FindId("ZZZZ", list, 4), 0);  // only entries 1 to n are looked at
  EXPECT_EQ(FindId("ZZZZ", list, 5), 5);
  EXPECT_EQ(FindId("N1", list, 0), 0);
  EXPECT_EQ(FindId("N1", list, -3), 0);
  EXPECT_EQ(FindId("ZZZZ", list, 400), 5);  // a count beyond the list stops at its end
}

struct PolarCase {
  float re, im, magnitude, phase;
};

TEST(ComplexToPolar, MagnitudeAndPhaseInEveryQuadrant) {
  const PolarCase cases[] = {
      {3, 4, 5, 53.130102f},    {-1, 0, 1, 180},        {-1, -1, 1.4142135f, -135},
      {1, -1, 1.4142135f, -45}, {0, -2, 2, -90},        {0, 2, 2, 90},
      {0, 0, 0, 0},             {-3, 4, 5, 126.86990f}, {25000, -100, 25000.2f, -0.2291825f},
  };
  for (const auto& c : cases) {
    float m = -1, p = -1;
    ComplexToPolar({c.re, c.im}, m, p);
    EXPECT_FLOAT_EQ(m, c.magnitude) << c.re << "," << c.im;
    EXPECT_NEAR(p, c.phase, 2e-5f) << c.re << "," << c.im;
  }
}

TEST(ComplexToPolar, NegativeRealAxisIsExactly180AndNeverMinus180) {
  float m, p;
  ComplexToPolar({-5, 0}, m, p);
  EXPECT_EQ(p, 180.0f);
  ComplexToPolar({-5, -0.0f}, m, p);  // a negative zero imaginary part is not below zero
  EXPECT_EQ(p, 180.0f);
}

TEST(ComplexToPolar, MagnitudeIsTakenInDoublePrecision) {
  // The squares of these parts overflow single precision.
  float m, p;
  ComplexToPolar({3e20f, 4e20f}, m, p);
  EXPECT_FLOAT_EQ(m, 5e20f);
}

// MayExceed is false only where Magnitude is at most the maximum: at the
// edge (a magnitude equal to the maximum, or one rounding up onto or past
// it), for NaN and infinite parts and maxima, and for many values near
// maxima taken from magnitudes themselves.
TEST(MayExceed, FalseOnlyWhereTheMagnitudeCannotPassTheMaximum) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Complex c;
    float max;
    bool may;
  } cases[] = {
      {{3.0f, 4.0f}, 5.0f, false},  {{3.0f, 4.0f}, 4.99999f, true}, {{0.0f, 0.0f}, 0.0f, false},
      {{1e-3f, 0.0f}, 0.0f, true},  {{nan, 0.0f}, 5.0f, true},      {{inf, 0.0f}, 5.0f, true},
      {{1.0f, 1.0f}, inf, false},   {{1.0f, 1.0f}, nan, true},      {{1.0f, 1.0f}, -1.0f, true},
      {{3e20f, 4e20f}, 5e20f, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayExceed(c.c, c.max), c.may) << c.c << " " << c.max;
  std::uint32_t x = 12345;
  const auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 1024.0f - 8192.0f;
  };
  for (int i = 0; i < 200000; ++i) {
    const Complex c{next(), next()};
    const float m = Magnitude(Complex{next(), next()});
    // Maxima at and next to the value's own magnitude, and one drawn apart.
    for (const float max : {Magnitude(c), std::nextafter(Magnitude(c), 0.0f), std::nextafter(Magnitude(c), inf), m}) {
      if (!MayExceed(c, max)) {
        ASSERT_LE(Magnitude(c), max) << c << " " << max;
      }
    }
  }
}

TEST(ComplexToPolar, TinyPartsCountAsZeroOnceFlushToZeroIsOn) {
  SetFlushToZero();
  volatile float tiny = 1e-40f;  // not a normal single-precision number
  float m = -1, p = -1;
  ComplexToPolar({tiny, -tiny}, m, p);  // would be -45 degrees if the parts counted
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(m, 0.0f);
  ComplexToPolar({tiny, 1.0f}, m, p);
  EXPECT_EQ(p, 90.0f);
  volatile float small = 1e-20f;
  EXPECT_EQ(small * small, 0.0f);  // a result below the normal range is flushed
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// A count reads as given and walks its table only: clipped to 0 .. the
// capacity whenever it is set, by assignment or by a step.
TEST(Count, KeepsTheGivenValueAndClipsTheWalk) {
  const struct {
    std::int32_t given;
    int walked;
  } cases[] = {{-7, 0}, {0, 0}, {3, 3}, {5, 5}, {6, 5}, {2147483647, 5}};
  for (const auto& c : cases) {
    Count<5> n;
    n = c.given;
    EXPECT_EQ(n.raw(), c.given);
    EXPECT_EQ(n.n(), c.walked) << c.given;
  }
  Count<2, std::int16_t> slots(-1);
  ++slots;
  ++slots;
  ++slots;
  EXPECT_EQ(slots.raw(), 2);
  EXPECT_EQ(slots.n(), 2);
  ++slots;
  EXPECT_EQ(slots.raw(), 3);
  EXPECT_EQ(slots.n(), 2);
}

}  // namespace
}  // namespace zelk
