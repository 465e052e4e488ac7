#pragma once
// Creating and heading the report, report data and step-output files, the
// run header, the fatal-error log and the end of the files.

#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

void SetVersion(RunState& st);
void WriteRunHeader(RunState& st, int unit);
void OpenFile(RunState& st, int unit);    // report files 8, 9, 10, 11, 12, 18 on first use
void DFHDR(RunState& st, int unit);       // report data files 21 to 24
void OpenDSfile(RunState& st, int unit);  // step-output files 41 to 45
void CloseFiles(RunState& st);
[[noreturn]] void FatalLog(RunState& st, int code, std::string_view label);

}  // namespace zelk
