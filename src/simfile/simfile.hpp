#pragma once
// The simulator output reader: the network description and one increment
// at a time from the electrical output file (file 82).

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

// Reads the first record and the network description from the file's
// current position; warnings go to the listing.
void ReadNetwork(RunState& st);

// Reads the next increment on the calling thread: true when one was read,
// false at the end of the file (where an increment or one of its train
// records would start; what was read of the group stays, and it counts as
// the end). The checkpoint records (PRVRSV for the SVCs, PRVRTR after each
// train record) end the run where they fail: the end of the file with code
// 68, any other failure with code 67. The main loop reads the same through
// an IncrementSource (simfile/increment_source.hpp), which reads the
// voltages and currents straight into place; this reads each record whole
// and takes the values from it.
[[nodiscard]] bool ReadIncrement(RunState& st);

// ReadIncrement without the voltages and currents: the same records read,
// the same checks, failures and end of file, the same header and SVC
// checkpoint values, and those of the train slots above I10 with their
// checkpoints; the tables of voltages and currents, and the train slots
// 1..I10 (which the second pass marks absent before it reads one), are left
// as they stand: of their train records only the lengths and the slot are
// checked.
[[nodiscard]] bool SkimIncrement(RunState& st);

}  // namespace zelk
