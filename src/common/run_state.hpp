#pragma once
// The state of one run: every program-wide record, owned by one object so
// that a whole run can be driven in-process. It is large: allocate it with
// std::make_unique<RunState>().

#include "common/accumulators.hpp"
#include "common/column_work.hpp"
#include "common/frame_state.hpp"
#include "common/network.hpp"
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
  RowMatches matches;  // built once the network and the options are final
  // The node and branch columns of the increments without rows, worked out
  // behind the main thread into acc and hist.
  ColumnWorker columns{acc, files.systemCalls()};

  RunState() { files.setConsoleBarrier([this] { settleColumns(); }); }
  // `sys`: calls into the system that a test makes fail.
  RunState(std::ostream& out, std::ostream& err, textio::SystemCalls& sys = textio::platformCalls())
      : files(out, err, sys) {
    files.setConsoleBarrier([this] { settleColumns(); });
  }
  ~RunState() { files.setConsoleBarrier({}); }  // the worker goes before the file table
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // Waits for the column worker and writes the diagnostic line of each text
  // it found too wide for its field. Every reader of the node and branch
  // accumulators and of the branch-end histories calls it first (through
  // accumulators() and histories() below, or itself); standard output and
  // error call it before each write.
  void settleColumns() {
    for (int n = columns.settle(); n > 0; --n) files.conversionDiagnostic(textio::UNIT_INTERNAL);
  }
  Accumulators& accumulators() {
    settleColumns();
    return acc;
  }
  IncrementHistories& histories() {
    settleColumns();
    return hist;
  }
};

}  // namespace zelk
