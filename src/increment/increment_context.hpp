#pragma once
// What one increment's writers and row walk read of the increment: its time
// and the tests that ProcessIncrement makes before it hands them on.

#include <cstdint>

#include "common/time_parts.hpp"

namespace zelk {

struct IncrementContext {
  std::int32_t INCSEC = 0;  // s, time of the increment
  TimeParts time;           // INCSEC split into day, hour, minute, second
  bool SNAP = false;        // a snapshot time equals INCSEC
  bool LOWHIT = false;      // a counted train was below VLOW
  bool HIGHHIT = false;     // a counted train was above VHIGH
  bool PWDUE = false;       // a power averaging period ends at this increment

  // The increment at INCSEC, with no snapshot, no threshold crossed and no
  // power period ending.
  static IncrementContext at(std::int32_t INCSEC) { return {.INCSEC = INCSEC, .time = SplitTime(INCSEC)}; }
};

}  // namespace zelk
