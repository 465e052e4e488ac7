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
// The named file is never deleted when it is one of the run's own files (see
// IsRunFile), nor when, as a link, it leads to one; that refusal ends the run
// as a failed open (status 30). Only a file, or a link (the link itself) that
// leads nowhere or to a file, is deleted: a folder, device, pipe or socket of
// the name, or a link that leads to one, is left in place. A regular file
// locked by a live run (its listing) is refused like the run's own files.
void TidyRpt(RunState& st, std::string_view name, std::string_view label);

// Whether the file `id` is one of the run's own: the control file or the
// electrical output file as their names lead to them (before they are
// opened too), a file the run holds open other than file number `except`, or
// the process's standard input, output or error.
bool IsRunFile(const RunState& st, const textio::Files::FileId& id, int except);

}  // namespace zelk
