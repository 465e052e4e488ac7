#pragma once
// The simulator output reader: the network description and one increment
// at a time from the electrical output file (file 82).

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

// Reads the first record and the network description from the file's
// current position; warnings go to the listing.
void ReadNetwork(RunState& st);

// Reads the next increment, or sets EOFINC at the end of the file.
void ReadIncrement(RunState& st, bool& EOFINC);

// ReadIncrement without the voltages and currents: the same records read,
// the same checks, failures and end of file, the same header, train and
// checkpoint values; the tables of voltages and currents are left as they
// stand.
void SkimIncrement(RunState& st, bool& EOFINC);

// The SVC checkpoint record for SVCs 1..count, and one train checkpoint
// record for `slot`. Each returns only when its read succeeds: the end of
// the file stops the run with code 68, any other failure with code 67.
void PRVRSV(RunState& st, std::int32_t count);
void PRVRTR(RunState& st, std::int32_t slot);

}  // namespace zelk
