#pragma once
// Creating and heading the report, report data and step-output files, the
// run header, the fatal-error log and the end of the files.

#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

// Stores the version label "CN-1040 " into `version`.
void SetVersion(Text<8>& version);

// The values of the electrical output file's header that the run header shows.
struct SimulationDetails {
  std::string_view SIMDAT;  // 8 characters
  std::string_view SIMTIM;  // 8 characters
  std::string_view TITLE;   // 64 characters
  std::string_view SIMVER;  // 8 characters
};

// Builds the five run header lines RUNHDR from VERSION, RUNDAT, RUNTIM and
// the simulation's details.
void BuildRunHeader(RunState& st, const SimulationDetails& sim);

// Writes the run header block (eight lines) to an open text file.
void WriteRunHeader(RunState& st, int unit);

void OpenFile(RunState& st, int unit);    // report files 8, 9, 10, 11, 12, 18 on first use
void DFHDR(RunState& st, int unit);       // report data files 21 to 24
void OpenDSfile(RunState& st, int unit);  // step-output files 41 to 45
void CloseFiles(RunState& st);            // ends the listing; closes 81, 83 and 82

// Writes the fatal-error log (or, when it cannot be opened, two lines on
// standard error), points standard output to it and ends the run with `code`.
// The label is written at its full length, trailing blanks included.
[[noreturn]] void FatalLog(RunState& st, int code, std::string_view label);

}  // namespace zelk
