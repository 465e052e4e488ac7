// The run date and time from the clock, and the run window's start.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/main_program.hpp"
#include "support/run_support.hpp"

namespace zelk {
namespace {

TEST(RunWindow, StartSecondRoundsHalfUpByTruncation) {
  struct Case {
    float TSTART;
    std::int32_t BEGSEC;
  } cases[] = {{99.5f, 100}, {99.49f, 99}, {-0.7f, 0}, {-1.6f, -1}, {0.0f, 0}, {86399.6f, 86400},
               {std::nanf(""), std::numeric_limits<std::int32_t>::min()},
               {3e9f, std::numeric_limits<std::int32_t>::min()}};
  // Adding 0.5 and truncating rounds halves up: -0.7 + 0.5 = -0.2 truncates to 0. NaN and 3e9,
  // outside the int32 range, give its minimum.
  for (const auto& c : cases) EXPECT_EQ(RunStartSecond(c.TSTART), c.BEGSEC) << c.TSTART;
}

TEST(RunDateTime, FromTheClockDigits) {
  test::InProcessRun r;
  RunState& st = r.state();
  // Date digits give dd/mm/yy, and the time's fraction of a second is dropped.
  SetRunDateTime(st, {"19991231", "235959.500"});
  EXPECT_EQ(st.frame.RUNDAT.view(), "31/12/99");
  EXPECT_EQ(st.frame.RUNTIM.view(), "23:59:59");
}

}  // namespace
}  // namespace zelk
