#pragma once
// Running extremes: the largest or smallest value seen so far and the time
// at which it was first reached.

#include <cstdint>

namespace zelk {

// A value strictly above the held maximum replaces it and takes the time
// `now`; an equal value leaves the earlier time standing.
inline void KeepMax(float value, std::int32_t now, float& max, std::int32_t& maxTime) {
  if (value > max) {
    max = value;
    maxTime = now;
  }
}

// A value strictly below the held minimum replaces it and takes the time `now`.
inline void KeepMin(float value, std::int32_t now, float& min, std::int32_t& minTime) {
  if (value < min) {
    min = value;
    minTime = now;
  }
}

}  // namespace zelk
