#pragma once
// The state of one run: every program-wide record, owned by one object so
// that a whole run can be driven in-process. It is large: allocate it with
// std::make_unique<RunState>().

#include "common/accumulators.hpp"
#include <memory>

#include "common/frame_state.hpp"
#include "common/network.hpp"
#include "common/progress.hpp"
#include "common/report_state.hpp"
#include "common/run_options.hpp"
#include "textio/files.hpp"

namespace zelk {

struct Pipeline;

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
  // The stages above these records (pipeline/pipeline.hpp), made at their
  // first use (PipelineOf); they go first.
  std::unique_ptr<Pipeline, void (*)(Pipeline*)> pipeline{nullptr, nullptr};

  RunState() = default;
  // `sys`: calls into the system that a test makes fail.
  RunState(std::ostream& out, std::ostream& err, textio::SystemCalls& sys = textio::platformCalls())
      : files(out, err, sys) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
};

}  // namespace zelk
