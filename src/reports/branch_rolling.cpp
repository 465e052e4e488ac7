// Branch rolling average and RMS currents of the monitored branch ends, and
// the window times and labels that the rolling and persistent sections share.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "increment/report_records.hpp"
#include "reports/rolling.hpp"
#include "services/file_creators.hpp"

namespace zelk {
namespace rolling {

// The start is step i of the series, i steps of A seconds after BEGSEC, truncated to whole
// seconds. The end lies W - 1 steps after the truncated start and is truncated again. For example,
// i = 3, W = 5, A = 2.0 and BEGSEC = 100 give start 106 and end 114.
WindowTimes TimesOfWindow(int i, int W, float A, std::int32_t BEGSEC) {
  WindowTimes t;
  const float start = static_cast<float>(i) * A + static_cast<float>(BEGSEC);
  t.start = TruncToInt32(start);
  const float end = static_cast<float>(W - 1) * A + static_cast<float>(t.start);
  t.end = TruncToInt32(end);
  return t;
}

// Gives count consecutive slot numbers from first, the form in which copyBRSTORE takes them; a
// negative count gives none. For example, Slots(4, 3) is {4, 5, 6}.
std::vector<int> Slots(int first, int count) {
  std::vector<int> slots(static_cast<std::size_t>(count < 0 ? 0 : count));
  std::iota(slots.begin(), slots.end(), first);
  return slots;
}

// The label uses fixed columns: m1 at 0 to 3, then '+' and m2 at 5 to 8, then '+' and m3 at 10 to
// 13. A blank m2 is left out unless secondAlways is set. A nonblank m3 still keeps its own
// columns, so a gap is left where m2 would be.
Text<14> CombinationLabel(const Text<4>& m1, const Text<4>& m2, const Text<4>& m3, bool secondAlways) {
  Text<14> label;
  label.blank();
  std::copy_n(m1.c.begin(), 4, label.c.begin());
  if (secondAlways || !m2.isBlank()) {
    label.c[4] = '+';
    std::copy_n(m2.c.begin(), 4, label.c.begin() + 5);
  }
  if (!m3.isBlank()) {
    label.c[9] = '+';
    std::copy_n(m3.c.begin(), 4, label.c.begin() + 10);
  }
  return label;
}

namespace {

// Sums and sums of squares of L adjacent windows at once: window l starts at x + l, so x must hold
// L + W - 1 values. Each square is taken in float and then added in double.
template <int L>
void branchBlock(const float* x, int W, double* s, double* q) {
  for (int l = 0; l < L; ++l) s[l] = q[l] = 0.0;
  for (int t = 0; t < W; ++t) {
    const float* p = x + t;
    for (int l = 0; l < L; ++l) {
      const float v = p[l];
      const float sq = v * v;
      s[l] += static_cast<double>(v);
      q[l] += static_cast<double>(sq);
    }
  }
}

// Gives the same sums for the nl < kLanes windows at the tail, one window at a time, with the same
// step order and precision. A window's result therefore does not depend on which path took it.
void branchPartialBlock(const float* x, int W, int nl, double* s, double* q) {
  for (int l = 0; l < nl; ++l) {
    double a = 0.0, b = 0.0;
    for (int t = 0; t < W; ++t) {
      const float v = x[l + t];
      const float sq = v * v;
      a += static_cast<double>(v);
      b += static_cast<double>(sq);
    }
    s[l] = a;
    q[l] = b;
  }
}
}  // namespace

// With W < 1, or a series shorter than W, best is returned as constructed. Ties go to the later
// window because of the >= tests. For x = {1, 3, 3, 1} and W = 2, the averages are 2, 3 and 2, so
// averageWindow is 1.
BranchBest BranchRollingSearch(std::span<const float> x, int W) {
  BranchBest best;
  const int windows = static_cast<int>(x.size()) - W + 1;
  if (W < 1 || windows < 1) return best;
  const double w = static_cast<double>(W);
  double s[kLanes], q[kLanes];
  for (int i0 = 0; i0 < windows; i0 += kLanes) {
    const int nl = std::min(kLanes, windows - i0);
    if (nl == kLanes)
      branchBlock<kLanes>(x.data() + i0, W, s, q);
    else
      branchPartialBlock(x.data() + i0, W, nl, s, q);
    for (int l = 0; l < nl; ++l) {
      const double rms = std::sqrt(q[l] / w);
      const double average = s[l] / w;
      if (rms >= best.rms) {
        best.rms = rms;
        best.rmsWindow = i0 + l;
      }
      if (average >= best.average) {
        best.average = average;
        best.averageWindow = i0 + l;
      }
    }
  }
  return best;
}

}  // namespace rolling

void WriteBranchRollingReport(RunState& st, const SettledColumns& columns) {
  const RunOptions& o = st.opt;
  const int W = o.BRSTSTP;
  const int NINC = std::min(st.per.NINC, MAXINC);
  // Nothing is written unless there are ends and the window fits at least twice, that is W < NINC,
  // with NINC capped at MAXINC.
  if (o.NBRST.raw() < 1 || W < 1 || W >= NINC) return;
  const int nb = o.NBRST.n();

  // Search every end first, a range of ends at a time on the series of the
  // range taken in one pass; the lines follow once all are known.
  std::vector<rolling::BranchBest> best(static_cast<std::size_t>(nb));
  // Each range [first, last) copies only its own slots, first + 1 to last, as count series of NINC
  // values each. It fills only its own entries of best, so the ranges never write the same entry.
  rolling::SpreadSearches(st, best.size(), [&](std::size_t first, std::size_t last) {
    const int count = static_cast<int>(last - first);
    std::vector<float> series(static_cast<std::size_t>(count) * static_cast<std::size_t>(NINC));
    columns.hist.copyBRSTORE(columns, rolling::Slots(static_cast<int>(first) + 1, count), NINC, series);
    for (int e = 0; e < count; ++e)
      best[first + static_cast<std::size_t>(e)] = rolling::BranchRollingSearch(rolling::SeriesAt(series, e, NINC), W);
  });
  // Progress moves by one tick per end, and only after all the searches have finished.
  for (int b = 1; b <= nb; ++b) st.progress.tick(Pass::EndOfRun, 0);

  static const textio::Layout heading(
      "(/, \" MAXIMUM BRANCH ROLLING AVERAGE AND RMS CURRENTS (OVER\", I4, \" TIME STEPS)\", /, TR1, "
      "69(\"=\"), /, /, \"  BRANCH\", TR4, \"AVERAGE CURRENT (AMPS)\", TR5, \"STEP END TIME SPAN\", TR7, "
      "\"RMS CURRENT (AMPS)\", TR4, \"STEP END TIME SPAN\", /)");
  static const textio::Layout line(
      "(TR2, A6, TR1, F16.1, I12, \":\", I2, 2(\".\", I2.2), \" - \", I1, \":\", I2, 2(\".\", I2.2), "
      "F16.1, I10, \":\", I2, 2(\".\", I2.2), \" - \", I1, \":\", I2, 2(\".\", I2.2))");

  OpenFile(st, UNIT_MXN);
  st.files.write(UNIT_MXN, heading, {static_cast<std::int32_t>(W)});

  const float A = st.net.A;
  const std::int32_t BEGSEC = st.net.BEGSEC;
  for (int b = 1; b <= nb; ++b) {
    const rolling::BranchBest& r = best[static_cast<std::size_t>(b - 1)];
    const rolling::WindowTimes ta = rolling::TimesOfWindow(r.averageWindow, W, A, BEGSEC);
    const rolling::WindowTimes tr = rolling::TimesOfWindow(r.rmsWindow, W, A, BEGSEC);
    const Text<6>& id = o.BRSTID(b);
    st.files.write(UNIT_MXN, line,
                   {id.view(), r.average, SplitTime(ta.start), SplitTime(ta.end), r.rms, SplitTime(tr.start),
                    SplitTime(tr.end)});
    if (o.D3ON) {
      // The class word is BRANCH- followed by the sixth character of the identifier, and the
      // record identifier is the first four characters. Each of the two records carries the span
      // of its own window.
      char cls[8] = {'B', 'R', 'A', 'N', 'C', 'H', '-', id.c[5]};
      const std::string_view clsWord(cls, 8);
      const std::string_view ident = id.view().substr(0, 4);
      WriteResultRecord(st, clsWord, "CURRENT ", "MAX-AV  ", ident, ta.start, ta.end,
                        static_cast<float>(r.average), 0.0f);
      WriteResultRecord(st, clsWord, "CURRENT ", "MAX-RMS ", ident, tr.start, tr.end, static_cast<float>(r.rms),
                        0.0f);
    }
  }
}

}  // namespace zelk
