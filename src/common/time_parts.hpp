#pragma once
// Clock times: a whole number of seconds from the start of day 0, and the
// same time split into day, hour, minute and second.

#include <cstdint>

#include "textio/layout.hpp"

namespace zelk {

struct TimeParts {
  std::int32_t day = 0, hour = 0, minute = 0, second = 0;

  // In a write, the four parts are four consecutive integer values.
  operator textio::Value() const { return textio::Int4{day, hour, minute, second}; }
  bool operator==(const TimeParts&) const = default;
};

// Splits by truncating quotients: a negative time gives parts that are zero
// or negative (-3661 gives 0, -1, -1, -1), and a day of 10 or more stays as
// it is.
TimeParts SplitTime(std::int32_t time);

// day x 86400 + hour x 3600 + minute x 60 + second, the parts taken as they
// are (hour 25 counts 90000 seconds), in 32-bit arithmetic that wraps.
std::int32_t JoinTime(const TimeParts& parts);

}  // namespace zelk
