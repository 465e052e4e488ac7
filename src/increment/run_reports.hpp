#pragma once
// The report blocks that one increment writes during the run: the snapshot
// block (file 18), the low and high train voltage blocks (files 10 and 11),
// the power averages (file 9, with their AverageRecords on file 23) and the
// snapshot transformer table. ProcessIncrement calls them in its fixed order,
// each given the increment's context:
//
//   SNAP                      -> WriteSnapshotHeadings         (step 6)
//   LOWOPT 2 and LOWHIT       -> WriteVoltageStepHeadings(10)  (step 7)
//   HIGHOPT 2 and HIGHHIT     -> WriteVoltageStepHeadings(11)  (step 8)
//   PWDUE                     -> WritePowerAverageHeading      (step 9)
//   row walk, per station k   -> its power sums (PowerStepOf)  (step 10)
//   PWDUE                     -> WritePowerAverageLines        (step 11)
//   SNAP and NTRANS >= 1      -> WriteTransformerSnapshot      (step 12)

#include <cstdint>

#include "common/run_state.hpp"
#include "increment/increment_context.hpp"
#include "pipeline/column_work.hpp"

namespace zelk {

// Snapshot block on file 18 (created on first use): the train heading, the
// step line of every train in the simulation (copied to report data file 2
// when D2ON) and the network heading. The network rows follow from the walk.
void WriteSnapshotHeadings(RunState& st, const IncrementContext& c);

// Low (unit 10, threshold VLOW) or high (unit 11, threshold VHIGH) train
// voltage block: train heading, train lines and network heading.
void WriteVoltageStepHeadings(RunState& st, const IncrementContext& c, int unit);

// Is INCSEC inside the POWER CALCS window (PWSTART <= INCSEC <= PWSTOP)?
bool InPowerWindow(const RunState& st, std::int32_t INCSEC);

// Does a power averaging period end at this increment (PWPER not 0, inside
// the window, INCSEC >= PWEND)? This is the context's PWDUE.
bool PowerPeriodEnds(const RunState& st, std::int32_t INCSEC);

// Sets PWBEG and writes the power average heading on file 9 (created on
// first use). Call only when PWDUE.
void WritePowerAverageHeading(RunState& st, const IncrementContext& c);

// What the power sums of every feeder station take from this increment:
// none when PWPER is 0 or INCSEC is outside the window; whether PINST and
// QINST count half (PWWT below one full weight, or a period end) and, at a
// period end (PWDUE), the weights that turn the sums into averages. The
// row walk hands it to each station's columns (AddPowerSample,
// pipeline/column_work.hpp), after they have set PINST(k) and QINST(k) to
// the station's P and Q of this increment. Read PWWT as this increment's
// weight: after step 2, before the power-average lines.
PowerStep PowerStepOf(const RunState& st, const IncrementContext& c);

// One line per power-average entry on file 9, their AverageRecords on file
// 23 when D3ON, then the restart of the sums, PWWT and PWEND. Call only when
// PWDUE, after the row walk: it settles the column work to read the sums.
void WritePowerAverageLines(RunState& st, const IncrementContext& c);

// The snapshot transformer table on file 18 and its ResultRecords on file 23
// when D3ON. Call when SNAP and NTRANS >= 1, after the power-average lines.
void WriteTransformerSnapshot(RunState& st, const IncrementContext& c);

}  // namespace zelk
