#pragma once
// The rolling and persistent-current sections of the end-of-run reports, all
// written into the maximum/minimum report (file 12) after the last increment,
// with their result records on report data file 3 when D3ON is set.
//
// Each section tests its own condition and writes nothing at all when it does
// not hold (a window or count of 0 or below, a window not shorter than the
// stored increments), so WriteFinalReports may call it unconditionally, in
// this order: branch rolling, feeder rolling k = 1 then 2, persistent k = 1
// then 2. NINC must already be capped to the stored rows (25000).
//
// A window of W stored increments with start index i (from 0) covers history
// rows i+1 to i+W; the windows run i = 0 to NINC - W; a best value starts at
// 0.0 and is replaced by a value greater than or equal to it, so ties go to
// the later window. The search helpers below work on one series held as
// x[0..n-1] (row r is x[r-1]); they give exactly the values of forming every
// window from its own rows, only faster.

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/run_state.hpp"
#include "textio/fixed_text.hpp"
#include "pipeline/column_work.hpp"

namespace zelk {

// Branch rolling average and RMS currents of the monitored branch ends
// (NBRST, BRSTID, BRSTSTP, BRSTORE), BRSTORE as the run state's
// SettleColumns (pipeline/pipeline.hpp) hands it back.
void WriteBranchRollingReport(RunState& st, const SettledColumns& columns);

// Feeder rolling average currents of direction k (1 normal, 2 reverse):
// FCMBSTP(k), NFCMB(k), FCMBID, FCMBSUM. Opens file 12 when it runs.
void WriteFeederRollingReport(RunState& st, int k);

// Feeder maximum persistent currents of direction k: FPCSTP(k), NFPC(k),
// FPCID, FDSTORE. Opens file 12 when it runs. Every combination the control
// data reader accepted is reported; the combination series are built apart
// from FDSTORE, which is left unchanged.
void WritePersistentCurrentReport(RunState& st, int k);

namespace rolling {

// Rolling windows are evaluated a block of kLanes at a time: every window
// keeps its own accumulators and adds its own rows first to last, exactly the
// additions of summing it alone; the block only lets the independent sums of
// neighbouring windows proceed side by side.
constexpr int kLanes = 8;

// The slots first, first + 1, ..., first + count - 1: the series a section
// takes from the history rows in one pass.
std::vector<int> Slots(int first, int count);

// The searches of items 0 to n - 1 of a section, spread over the run's pool
// of workers: search(first, last) works out items first to last - 1, with
// scratch of its own, and writes nothing but their results; what it reads
// must not change until this returns. The items are cut into one range for
// each thread of the pool and one for the main thread, which works out its
// own and then waits for the others (Files::settleBehind). Each item is
// searched by one call, as in line, so its results are the same whatever
// the threads. An exception of a call is rethrown here once every range is
// done. The section then writes its lines in their order.
using SearchRange = std::function<void(std::size_t first, std::size_t last)>;
void SpreadSearches(RunState& st, std::size_t n, const SearchRange& search);
// The ranges SpreadSearches cuts the items into, worked out at once where
// the pool has its threads: scratch that a range holds is held that many
// times over.
int SearchShares(RunState& st);

// Series s (from 0) of `count` series of `rows` rows each, held one after
// another.
template <class T>
std::span<const T> SeriesAt(const std::vector<T>& series, int s, int rows) {
  return std::span<const T>(series).subspan(static_cast<std::size_t>(s) * static_cast<std::size_t>(rows),
                                            static_cast<std::size_t>(rows));
}

// CombinationLabel: member 1 in columns 1-4; member 2 (when not blank, or
// always with `secondAlways`) as "+" and its identifier in columns 5-9;
// member 3, when not blank, as "+" and its identifier in columns 10-14.
Text<14> CombinationLabel(const Text<4>& m1, const Text<4>& m2, const Text<4>& m3, bool secondAlways);

// Start and end time of window i: start = INT(REAL(i) * A + REAL(BEGSEC)),
// end = INT(REAL(W - 1) * A + REAL(start)), all in single precision.
struct WindowTimes {
  std::int32_t start = 0;
  std::int32_t end = 0;
};
WindowTimes TimesOfWindow(int i, int W, float A, std::int32_t BEGSEC);

// Branch rolling results of one series: the largest window average (double
// sum of the values / W) and the largest window RMS (sqrt of the double sum
// of the single-precision squares / W), each with its window. Needs
// 1 <= W <= x.size().
struct BranchBest {
  double average = 0.0;
  int averageWindow = 0;
  double rms = 0.0;
  int rmsWindow = 0;
};
BranchBest BranchRollingSearch(std::span<const float> x, int W);

// Rolling average of every window of a complex series: the single-precision
// complex sum of its W rows, its magnitude in double precision divided by W,
// rounded to single precision. out.size() must be x.size() - W + 1.
void FeederRollingAverages(std::span<const std::complex<float>> x, int W, std::span<float> out);
// The same for the one window i.
float FeederRollingAverage(std::span<const std::complex<float>> x, int W, int i);

// Minimum of every window: out[i] = smallest of x[i..i+W-1], the first of
// equal values, in time independent of W. out.size() must be x.size() - W + 1.
void WindowMinima(std::span<const float> x, int W, std::span<float> out);

// The largest window minimum and the last window that gives it (0.0 and the
// last window when every minimum is 0). The window minima are made in
// `minima`, whose size must be x.size() - W + 1.
struct PersistentBest {
  float value = 0.0f;
  int window = 0;
};
PersistentBest PersistentSearch(std::span<const float> x, int W, std::span<float> minima);

}  // namespace rolling
}  // namespace zelk
