#pragma once
// Accumulators, increment histories, the power-average work tables and the
// period bookkeeping. (Owned by the increment subsystem.)

#include "common/limits.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

struct Accumulators {};
struct IncrementHistories {};
struct PowerAverageWork {};
struct PeriodBookkeeping {};

// Working values of the increment results that live for the whole run.
struct IncrementState {};

}  // namespace zelk
