#pragma once
// The RMS report and the reports written after the last increment.

#include <cstdint>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "common/run_state.hpp"
#include "common/time_parts.hpp"
#include "pipeline/column_work.hpp"

namespace zelk {

// One block of the RMS report for the period that ends at INCSEC; restarts
// the RMS sums from their carry and sets RMSWT to 0.5.
void WriteRmsReport(RunState& st, std::int32_t INCSEC);

// Every report of the end of the run, in its order.
void WriteFinalReports(RunState& st);

// The title and the two column-heading lines of report data file 1, written
// by the main program right after DFHDR has created file 21.
void WriteTrainSummaryFileHeading(RunState& st);

// --- sections of the final reports (start values already worked out) ---
// The train summary at the end of the low train voltage report, with the
// records of report data file 1.
void WriteTrainSummary(RunState& st);
// The maximum/minimum report: its heading and its four sections, which
// read the accumulators as SettleColumns (pipeline/pipeline.hpp) hands them back.
void WriteMaxMinHeading(RunState& st);
void WriteNodeVoltageExtremes(RunState& st, const SettledColumns& columns);
void WriteFeederStationMaxima(RunState& st, const SettledColumns& columns);
void WriteBranchMaxima(RunState& st, const SettledColumns& columns);
void WriteTransformerMaxima(RunState& st, const SettledColumns& columns);

}  // namespace zelk
