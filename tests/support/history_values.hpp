#pragma once
// Single values of the increment histories for tests, taken the way a run
// takes them: written into a row after the widths are widened to hold the
// slot (as the row walk does), read out of a copied series (as the
// end-of-run reports do). A row not held and a slot beyond the widths read 0.
// The branch-end slots are the column work's: they are read and written
// with the columns settled, as the run's main thread does.

#include <vector>

#include "common/histories.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::test {

// The value of row n in the series of one slot (rows 1 to n copied).
template <class T, class Copy>
T rowOfSeries(int n, Copy copy) {
  if (n < 1) return T{};
  std::vector<T> series(static_cast<std::size_t>(n));
  copy(series);
  return series.back();
}

inline float readBRSTORE(const SettledColumns& c, int m, int n) {
  const int slot[] = {m};
  return rowOfSeries<float>(n, [&](std::vector<float>& s) { c.hist.copyBRSTORE(c, slot, n, s); });
}

inline Complex readFCMBSUM(const IncrementHistories& h, int d, int m, int n) {
  const int slot[] = {m};
  return rowOfSeries<Complex>(n, [&](std::vector<Complex>& s) { h.copyFCMBSUM(d, slot, n, s); });
}

inline float readFDSTORE(const IncrementHistories& h, int d, int k, int n) {
  const int slot[] = {k};
  return rowOfSeries<float>(n, [&](std::vector<float>& s) { h.copyFDSTORE(d, slot, n, s); });
}

inline void writeBRSTORE(RunState& st, int m, int n, float v) {
  const SettledColumns settled = SettleColumns(st);
  st.hist.widen(HistoryWidths{.branchEnds = m});
  st.hist.row(n).setBRSTORE(settled, m, v);
}

inline void addToFCMBSUM(IncrementHistories& h, int d, int m, int n, Complex v) {
  HistoryWidths w;
  w.combinations[static_cast<std::size_t>(d - 1)] = m;
  h.widen(w);
  h.row(n).addFCMBSUM(d, m, v);
}

inline void writeFDSTORE(IncrementHistories& h, int d, int k, int n, float v) {
  h.widen(HistoryWidths{.feeders = k});
  h.row(n).setFDSTORE(d, k, v);
}

}  // namespace zelk::test
