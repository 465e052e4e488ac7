#pragma once
// Single values of the increment histories for tests, taken the way a run
// takes them: written into a row after the widths are widened to hold the
// slot (as the row walk does), read out of a copied series (as the
// end-of-run reports do). A row not held and a slot beyond the widths read 0.
// The slots are the column work's: they are read and written with the
// columns settled, as the run's main thread does.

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

inline Complex readFCMBSUM(const SettledColumns& c, int d, int m, int n) {
  const int slot[] = {m};
  return rowOfSeries<Complex>(n, [&](std::vector<Complex>& s) { c.hist.copyFCMBSUM(c, d, slot, n, s); });
}

inline float readFDSTORE(const SettledColumns& c, int d, int k, int n) {
  const int slot[] = {k};
  return rowOfSeries<float>(n, [&](std::vector<float>& s) { c.hist.copyFDSTORE(c, d, slot, n, s); });
}

inline void writeBRSTORE(RunState& st, int m, int n, float v) {
  const SettledColumns settled = SettleColumns(st);
  st.hist.widen(HistoryWidths{.branchEnds = m});
  st.hist.row(n).setBRSTORE(settled, m, v);
}

inline void addToFCMBSUM(RunState& st, int d, int m, int n, Complex v) {
  const SettledColumns settled = SettleColumns(st);
  HistoryWidths w;
  w.combinations[static_cast<std::size_t>(d - 1)] = m;
  st.hist.widen(w);
  st.hist.row(n).addFCMBSUM(settled, d, m, v);
}

inline void writeFDSTORE(RunState& st, int d, int k, int n, float v) {
  const SettledColumns settled = SettleColumns(st);
  st.hist.widen(HistoryWidths{.feeders = k});
  st.hist.row(n).setFDSTORE(settled, d, k, v);
}

}  // namespace zelk::test
