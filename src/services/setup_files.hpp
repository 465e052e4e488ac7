#pragma once
// The file set-up of a run: the file names from the simulation name or the
// environment, the new listing, the control file and the electrical output
// file opened, and stale outputs of the same names deleted.

#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

// Returns with files 81, 83 and 82 open and no stale output left; every
// failure ends the run inside it.
void SetupFiles(RunState& st);

// Deletes the named file if it exists; a failure ends the run through the
// fatal-error log with the label followed by "/1" (open) or "/2" (delete).
void TidyRpt(RunState& st, std::string_view name, std::string_view label);

}  // namespace zelk
