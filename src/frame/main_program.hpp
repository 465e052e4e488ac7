#pragma once
#include "common/run_state.hpp"

namespace zelk {

// One whole run: the main program's sequence from start-up to its ending.
// Every ending (stop, exit, fatal error) is caught here; every open file is
// closed and the exit status is returned.
int runMain(RunState& st);

}  // namespace zelk
