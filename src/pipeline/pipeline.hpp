#pragma once
// The stages of a run above its records: the list matches and the walk
// plan, the pool of workers and the column work on it. The run state holds
// them (RunState::pipeline) without knowing them: they are made at their
// first use, and go before the file table and the records they write.

#include "common/run_state.hpp"
#include "pipeline/column_work.hpp"
#include "pipeline/row_matches.hpp"
#include "textio/worker_pool.hpp"

namespace zelk {

struct Pipeline {
  explicit Pipeline(RunState& st);
  ~Pipeline();  // the file table lets the pool go, then the column work and the pool go
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  RunState& st;
  RowMatches matches;  // built once the network and the options are final
  // The threads for work that has no order of its own.
  textio::WorkerPool pool;
  // The node, branch and feeder-station columns of the increments without
  // rows, worked out behind the main thread into st.acc and st.hist, on the
  // pool.
  ColumnWorker columns;
};

// The run's pipeline, made at the first call.
Pipeline& PipelineOf(RunState& st);

// Waits for the column work, writes the diagnostic line of each text it
// found too wide for its field, and hands back the accumulators and
// histories it has written: the node, branch and station accumulators and
// the histories can be reached only with what it hands back
// (Accumulators::nodeBranch and ::stations; the histories' writes and
// copies take it). Standard output and error settle the pool the same way
// before each write
// (Files::attachWorkers).
SettledColumns SettleColumns(RunState& st);
// The node and branch accumulators, settled, for the main thread to change
// (the RMS report restarts the RMS sums).
NodeBranchAccumulators& SettledAccumulators(RunState& st);
// The feeder stations' accumulators, settled, for the main thread to
// change (the power averages restart their sums).
StationAccumulators& SettledStations(RunState& st);

}  // namespace zelk
