#pragma once
// The ERROR block of the listing, written by the keycard reader and by the
// file set-up when the control file is missing.

#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

// Writes an ERROR block to the listing: a line of 100 dashes, "ERROR: " and
// the text without its trailing blanks, and 100 dashes. CTLOK is untouched.
void KeycardError(RunState& st, std::string_view text);

}  // namespace zelk
