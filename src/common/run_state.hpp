#pragma once
// The state of one run: every program-wide record, owned by one object so
// that a whole run can be driven in-process. It is large: allocate it with
// std::make_unique<RunState>().

#include "common/accumulators.hpp"
#include "common/column_work.hpp"
#include "common/frame_state.hpp"
#include "common/network.hpp"
#include "common/progress.hpp"
#include "common/report_state.hpp"
#include "common/row_matches.hpp"
#include "common/run_options.hpp"
#include "textio/files.hpp"

namespace zelk {

struct RunState {
  RunEnvironment env;
  textio::Files files;
  FrameState frame;
  NetworkDescription net;
  IncrementValues inc;
  Chkpt chkpt;
  SimfileState sim;
  RunOptions opt;
  ControlState ctl;
  Accumulators acc;
  IncrementHistories hist;
  PowerAverageWork pw;
  PeriodBookkeeping per;
  IncrementState incw;
  ReportState rep;
  // The status line on a terminal; shown only once started.
  Progress progress{files, inc.INCSEC, net.ENDSEC};
  RowMatches matches;  // built once the network and the options are final
  // The threads for work that has no order of its own.
  textio::WorkerPool pool{files.systemCalls()};
  // The node and branch columns of the increments without rows, worked out
  // behind the main thread into acc and hist, on the pool.
  ColumnWorker columns{acc, hist, pool};

  RunState() { files.setConsoleBarrier([this] { settleColumns(); }); }
  // `sys`: calls into the system that a test makes fail.
  RunState(std::ostream& out, std::ostream& err, textio::SystemCalls& sys = textio::platformCalls())
      : files(out, err, sys) {
    files.setConsoleBarrier([this] { settleColumns(); });
  }
  ~RunState() { files.setConsoleBarrier({}); }  // the worker goes before the file table
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // Waits for the column worker, writes the diagnostic line of each text it
  // found too wide for its field, and hands back the accumulators and
  // histories it has written: every reader of the node and branch
  // accumulators and of the branch-end histories takes them from here (or
  // from accumulators() below). Standard output and error call it before
  // each write.
  SettledColumns settleColumns() {
    const ColumnWorker::Settled settled = columns.settle();
    for (int n = settled.misfits; n > 0; --n) files.conversionDiagnostic(textio::UNIT_INTERNAL);
    return settled.columns;
  }
  // The accumulators, settled, for the main thread to change (the RMS
  // report restarts the RMS sums).
  Accumulators& accumulators() {
    settleColumns();
    return acc;
  }
};

}  // namespace zelk
