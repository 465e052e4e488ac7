#pragma once
// Train step lines: the step-output files, report data file 2 and the
// train lines of the snapshot and voltage step reports.

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

// The step line of train slot `itrain` on file `unit`, when the train is in
// the simulation at this increment.
void WriteTrainSnapshot(RunState& st, std::int32_t INCSEC, int unit, int itrain);

// The two column-heading writes of the step-output files and of report data
// file 2 (speed unit label by METRIC).
void WriteStepColumnHeadings(RunState& st, int unit);

// The heading of step-output file 40 + i (title and column headings).
void WriteStepOutputHeading(RunState& st, int i);

}  // namespace zelk
