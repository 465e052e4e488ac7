#pragma once
// The RMS report and the reports written after the last increment.

#include <cstdint>

#include "common/run_state.hpp"

namespace zelk {

void WriteRmsReport(RunState& st, std::int32_t INCSEC);
void WriteFinalReports(RunState& st);

}  // namespace zelk
