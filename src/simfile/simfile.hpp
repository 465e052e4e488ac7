#pragma once
// The simulator output reader: the network description and one increment
// at a time from the electrical output file (file 82).

#include "common/run_state.hpp"

namespace zelk {

// Reads the first record and the network description from the file's
// current position; warnings go to the listing.
void ReadNetwork(RunState& st);

// Reads the next increment, or sets EOFINC at the end of the file.
void ReadIncrement(RunState& st, bool& EOFINC);

}  // namespace zelk
