#pragma once
// The state of one run: every program-wide record, owned by one object so
// that a whole run can be driven in-process. It is large: allocate it with
// std::make_unique<RunState>().

#include "common/accumulators.hpp"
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

  RunState() = default;
  RunState(std::ostream& out, std::ostream& err) : files(out, err) {}
};

}  // namespace zelk
