#pragma once
// Train step lines: the step-output files, report data file 2 and the
// train lines of the snapshot and voltage step reports.

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

// The step lines at time INCSEC on file `unit`: of train slot `itrain`, or of
// every slot 1 to I10 for itrain -1 (a report file then first gets a line
// holding one blank). A slot whose train is not in the simulation (INSIM not
// 1 or 2) writes nothing. Files up to 40 get the listing layout (and, for
// file 18 with D2ON, a copy in the data layout on file 22); files above 40
// the data layout.
void WriteTrainSnapshot(RunState& st, std::int32_t INCSEC, int unit, int itrain);

// The two column-heading writes of the step-output files and of report data
// file 2 (speed unit label by METRIC).
void WriteStepColumnHeadings(RunState& st, int unit);

// The heading of step-output file 40 + i (title and column headings), written
// by the main program after OpenDSfile(40 + i).
void WriteStepOutputHeading(RunState& st, int i);

// The title block of report data file 2 ("TRAIN SNAPSHOT OUTPUT") and its
// column headings, written by the main program after DFHDR(22).
void WriteSnapshotDataHeading(RunState& st);

}  // namespace zelk
