#pragma once
// The results worked out for each clock increment.

#include <cmath>
#include <cstdint>

#include "common/numeric.hpp"
#include "common/run_state.hpp"
#include "increment/increment_context.hpp"

namespace zelk {

// All per-increment results of the increment just read; counts NINC first.
// Returns the context that its writers and the row walk were given.
IncrementContext ProcessIncrement(RunState& st, std::int32_t INCSEC);

// The row walk of one increment over the named nodes, the reported branches
// and the feeder stations (with the transformer pass): extremes, RMS sums,
// history rows, snapshot result records, step records, power sums and the rows
// of files 10, 11 and 18. The list items naming each branch and station are
// those of PipelineOf(st).matches, built before the first increment.
void WalkNetworkRows(RunState& st, const IncrementContext& c);

// The voltage of named node p: VNODE(MODN(p)), or 0 when p lies outside 1 to
// NIDNOD or MODN(p) outside 1 to NNODE.
Complex NamedNodeVoltage(const RunState& st, int p);

}  // namespace zelk
