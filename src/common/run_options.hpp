#pragma once
// RunOptions: everything the keycards set, and the control data reader's
// own working values. (Owned by the control subsystem.)

#include "common/limits.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"

namespace zelk {

struct RunOptions {};

// Working values of the keycard reader that live for the whole run.
struct ControlState {};

}  // namespace zelk
