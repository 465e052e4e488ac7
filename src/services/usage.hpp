#pragma once
// The usage text of "zelk --help": how to name the files, what the outputs
// are, the exit statuses, and where to read the rest.

#include "common/run_state.hpp"

namespace zelk {

// Writes the usage text to standard output.
void WriteUsage(RunState& st);

}  // namespace zelk
