#pragma once
#include "common/run_state.hpp"

namespace zelk {

// One whole run: the main program's sequence from start-up to its ending.
// Every ending (stop, exit, fatal error) is caught here; every open file is
// closed and the exit status is returned.
[[nodiscard]] int RunMain(RunState& st);

// An ending that no part of the program chose: the exception being handled
// (call it inside a handler) as its exit status and the text of its
// "zelk: severe" line. 41 for memory that ran out, 8 for any other.
struct Fault {
  int status;
  const char* text;
  const char* detail;
};
Fault CurrentFault() noexcept;

// The version line of "-version": "PELTAR/TAVO zelk", a blank, the label.
inline constexpr const char* kProgramTag = "PELTAR/TAVO zelk";

// The run date (dd/mm/yy) and time (hh:mm:ss) from the clock's date
// (yyyymmdd) and time (hhmmss.mmm).
void SetRunDateTime(RunState& st, const LocalClock& clock);

// BEGSEC from the file's start time: 0.5 + TSTART in single precision,
// truncated toward zero (not a number or out of range: -2147483648).
std::int32_t RunStartSecond(float TSTART);

}  // namespace zelk
