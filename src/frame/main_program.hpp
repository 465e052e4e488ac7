#pragma once
#include "common/run_state.hpp"

namespace zelk {

// One whole run: the main program's sequence from start-up to its ending.
// Every ending (stop, exit, fatal error) is caught here; every open file is
// closed and the exit status is returned.
[[nodiscard]] int RunMain(RunState& st);

// The version line of "-version": "PELTAR/TAVO zelk", a blank, the label.
inline constexpr const char* kProgramTag = "PELTAR/TAVO zelk";

// The run date (dd/mm/yy) and time (hh:mm:ss) from the clock's date
// (yyyymmdd) and time (hhmmss.mmm).
void SetRunDateTime(RunState& st, const LocalClock& clock);

// BEGSEC from the file's start time: 0.5 + TSTART in single precision,
// truncated toward zero (not a number or out of range: -2147483648).
std::int32_t RunStartSecond(float TSTART);

}  // namespace zelk
