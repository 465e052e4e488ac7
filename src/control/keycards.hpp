#pragma once
// The control data reader.

#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

// Lists and checks every keycard of the control file (file 83), fills the
// run options and sets CTLOK.
void ReadKeycards(RunState& st, bool& CTLOK);

// Writes an ERROR block to the listing.
void KeycardError(RunState& st, std::string_view text);

}  // namespace zelk
