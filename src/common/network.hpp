#pragma once
// The records of the electrical output file: NetworkDescription,
// IncrementValues and CHKPT, filled by the simulator output reader.
// (Owned by the simfile subsystem; filled in as it is built.)

#include "common/limits.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

struct NetworkDescription {};
struct IncrementValues {};
struct Chkpt {};

// Working state of the simulator output reader.
struct SimfileState {};

}  // namespace zelk
