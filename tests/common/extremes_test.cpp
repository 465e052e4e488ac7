#include "common/extremes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace zelk {
namespace {

// A series of samples through both extremes: only a strictly larger or
// smaller value moves an extreme, so the first of equal values keeps its
// time, and a value that compares with nothing (NaN) moves neither.
TEST(RunningExtremes, StrictComparisonsKeepTheFirstTime) {
  struct Sample {
    float value;
    std::int32_t time;
  };
  const Sample samples[] = {{5.0f, 10}, {7.0f, 20}, {7.0f, 30}, {std::nanf(""), 40}, {3.0f, 50}, {3.0f, 60}};
  float max = -999999.0f, min = 999999.0f;
  std::int32_t maxTime = 0, minTime = 0;
  for (const Sample& s : samples) {
    KeepMax(s.value, s.time, max, maxTime);
    KeepMin(s.value, s.time, min, minTime);
  }
  EXPECT_EQ(max, 7.0f);
  EXPECT_EQ(maxTime, 20);
  EXPECT_EQ(min, 3.0f);
  EXPECT_EQ(minTime, 50);
}

}  // namespace
}  // namespace zelk
