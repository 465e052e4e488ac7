#pragma once
// The results worked out for each clock increment.

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

// All per-increment results of the increment just read; counts NINC first.
void ProcessIncrement(RunState& st, std::int32_t INCSEC);

}  // namespace zelk
