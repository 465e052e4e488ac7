#pragma once
// Accumulators, increment histories, the power-average work tables and the
// period bookkeeping. (Owned by the increment subsystem.)
//
// Every table holds 0 at program start unless a start value is given here.
// SeedAccumulators (common/seed_accumulators.hpp) gives the extremes, their times and the RMS sums their
// start values before the increment loop; the increment results update
// them; the end-of-run reports read them.

#include <cstdint>

#include "common/histories.hpp"
#include "common/limits.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

// The start values of a running minimum and of a running maximum: any
// sample replaces them.
inline constexpr float kMinimumSeed = 999999.0f;
inline constexpr float kMaximumSeed = -999999.0f;

struct RunState;

// The node and branch accumulators of the row walk, which the column
// workers write.
struct NodeBranchAccumulators {
  // --- per named node (1 to NIDNOD) ---
  Table<float, MAXNOD> NVMIN;              // V (seeded kMinimumSeed)
  Table<std::int32_t, MAXNOD> NVMINT;
  Table<float, MAXNOD> NVMAX;              // V (seeded kMaximumSeed)
  Table<std::int32_t, MAXNOD> NVMAXT;
  Table<float, MAXNOD> NVSQ;               // V^2, trapezoid-weighted sum of the RMS period
  Table<float, MAXNOD> NVSQL;              // V^2, RMS carry (last half-weighted sample)

  // --- per branch (only MODL 1 branches are updated) ---
  Table<float, MAXBRN> BSMAX;              // A (seeded kMaximumSeed)
  Table<std::int32_t, MAXBRN> BSMAXT;
  Table<float, MAXBRN> BEMAX;              // A (seeded kMaximumSeed)
  Table<std::int32_t, MAXBRN> BEMAXT;
  Table<float, MAXBRN> BSSQ;               // A^2
  Table<float, MAXBRN> BESQ;               // A^2
  Table<float, MAXBRN> BSSQL;              // A^2, RMS carry
  Table<float, MAXBRN> BESQL;              // A^2, RMS carry
};

// The feeder stations' accumulators of the row walk (feeders, motor
// alternators, SVCs, metering points), which the column workers write: the
// current extremes and RMS sums, and the power samples and sums of the
// power averages.
struct StationAccumulators {
  Table<float, MAXFDSTN> FIMAX;            // A, signed (normal direction positive)
  Table<std::int32_t, MAXFDSTN> FIMAXT;
  Table<float, MAXFDSTN> FIMIN;            // A, signed (reverse direction negative)
  Table<std::int32_t, MAXFDSTN> FIMINT;
  Table<float, MAXFDSTN> FISQ;             // A^2
  Table<float, MAXFDSTN> FISQL;            // A^2, RMS carry

  Table<double, MAXFDSTN> PINST;  // W, latest sample (halved at a period boundary)
  Table<double, MAXFDSTN> QINST;  // var
  Table<double, MAXFDSTN> PIMP;   // W sums, then MW averages at the period end
  Table<double, MAXFDSTN> PEXP;
  Table<double, MAXFDSTN> QIMP;   // var sums, then MVAr averages
  Table<double, MAXFDSTN> QEXP;
};

struct Accumulators {
  // --- per train slot (slots 1 to I10) ---
  RunTable2<float, 2, MAXTRN> TVSUM;          // V: (1,i) moving, (2,i) moving at full power
  RunTable2<std::int32_t, 2, MAXTRN> TVCNT;   // samples in TVSUM(1,i) and TVSUM(2,i)
  RunTable2<double, 4, MAXTRN> TENRG;         // W s / var s: 1 P import, 2 Q import, 3 P export, 4 Q export
  RunTable<std::int32_t, MAXTRN> TLOWT;       // s below VLOW
  RunTable<std::int32_t, MAXTRN> THIGHT;      // s above VHIGH
  RunTable<float, MAXTRN> TVMIN;              // V (seeded kMinimumSeed)
  RunTable<std::int32_t, MAXTRN> TVMINT;      // s
  RunTable<float, MAXTRN> TVMAX;              // V (seeded kMaximumSeed)
  RunTable<std::int32_t, MAXTRN> TVMAXT;      // s

  // --- per transformer n and winding w (1, 2, 3, 4 = centre tap): TRIMAX(n, w) ---
  Table2<float, MAXTRANS, 4> TRIMAX;       // A
  Table2<std::int32_t, MAXTRANS, 4> TRIMAXT;

  // --- per named node, per branch and per feeder station: the column
  // workers' from a hand-over until the column work is settled, so reached
  // only with the settled view (SettledColumns, which only the settling
  // makes) ---
  NodeBranchAccumulators& nodeBranch(const SettledColumns&) { return nodeBranch_; }
  const NodeBranchAccumulators& nodeBranch(const SettledColumns&) const { return nodeBranch_; }
  StationAccumulators& stations(const SettledColumns&) { return stations_; }
  const StationAccumulators& stations(const SettledColumns&) const { return stations_; }

 private:
  friend class ColumnWorker;                // its workers' writer
  friend void SeedAccumulators(RunState&);  // before the first hand-over
  NodeBranchAccumulators nodeBranch_;
  StationAccumulators stations_;
};

// What the power averages keep besides the stations' sums
// (StationAccumulators).
struct PowerAverageWork {
  std::int32_t PWBEG = 0;         // s, start of the power period just ended
};

struct PeriodBookkeeping {
  std::int32_t NINC = 0;      // increments processed so far (row of the current increment)
  float RMSWT = 0.0f;         // RMS sample weight; seeded -0.5 before the loop
  double PWWT = -500000.0;    // running weight of the power averages
  std::int32_t PWEND = 0;     // s, end of the current power averaging period
  std::int32_t RMSEND = 0;    // s, end of the current RMS averaging period
};

// Working values of the increment results that live for the whole run.
struct IncrementState {
  bool firstCallDone = false;  // the first-call clears were done
};

}  // namespace zelk
