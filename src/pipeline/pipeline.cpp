/*
 * Makes the run's pipeline on first use and reaches the settled accumulators only through the
 * column worker's settle().
 */
#include "pipeline/pipeline.hpp"

namespace zelk {

// The pool is attached to the file table once the column worker exists; the destructor detaches it
// before the members are destroyed.
Pipeline::Pipeline(RunState& s) : st(s), pool(s.files.systemCalls()), columns(s.acc, s.hist, pool) {
  st.files.attachWorkers(&pool);
}

Pipeline::~Pipeline() { st.files.attachWorkers(nullptr); }

Pipeline& PipelineOf(RunState& st) {
  if (!st.pipeline) st.pipeline = {new Pipeline(st), [](Pipeline* p) { delete p; }};
  return *st.pipeline;
}

SettledColumns SettleColumns(RunState& st) { return PipelineOf(st).columns.settle(st.files); }

NodeBranchAccumulators& SettledAccumulators(RunState& st) { return st.acc.nodeBranch(SettleColumns(st)); }

StationAccumulators& SettledStations(RunState& st) { return st.acc.stations(SettleColumns(st)); }

}  // namespace zelk
