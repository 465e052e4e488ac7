#pragma once
// What the run frame takes from the process: the clock and environment
// variables, through RunEnvironment so that a test can supply them.

#include <string>
#include <string_view>

#include "common/frame_state.hpp"

namespace zelk {

// The local date (8 digits) and time (hhmmss.mmm), each padded with zeros to
// its length should the clock give less; no clock gives zeros.
LocalClock ReadLocalClock(const RunEnvironment& env);

// The value of an environment variable; unset (or no environment) gives "".
std::string EnvValue(const RunEnvironment& env, std::string_view name);

}  // namespace zelk
