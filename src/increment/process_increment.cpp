// One increment's results in their fixed order: the boxed warning, the
// power-average weight, the increment count, the first-call clears, the
// snapshot test and the train statistics (which give the increment's
// context), the report headings, the row walk, the power-average lines and
// the snapshot transformer table.

#include <cmath>
#include <cstdint>

#include "common/extremes.hpp"
#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "common/stations.hpp"
#include "common/time_parts.hpp"
#include "increment/increment.hpp"
#include "increment/run_reports.hpp"

namespace zelk {

namespace {

void writeStorageWarning(RunState& st) {
  static const textio::Layout L(
      "(/, \" ****************************************************\", /, "
      "\" *   WARNING - NUMBER OF INCREMENTS STORED >\", I5, \".  *\", /, "
      "\" *   IF A) BRANCH ROLLING AVERAGES AND RMS CURRENTS *\", /, "
      "\" *   OR B) FEEDER MAXIMUM ROLLING AVERAGE CURRENTS  *\", /, "
      "\" *   OR C) FEEDER MAXIMUM PERSISTENT CURRENTS       *\", /, "
      "\" *   ARE REQUESTED, THE ROLLING WILL ONLY BE BASED  *\", /, "
      "\" *   ON THE FIRST\", I5, \" INCREMENTS IN THE INPUT DATA *\", /, "
      "\" ****************************************************\", /)");
  st.files.write(UNIT_LST, L, {std::int32_t{MAXINC}, std::int32_t{MAXINC}});
}

// Did a counted train of this increment cross a voltage threshold?
struct ThresholdHits {
  bool low = false;   // below VLOW (LOWOPT not 0)
  bool high = false;  // above VHIGH (HIGHOPT not 0)
};

// Voltage sums, energies, threshold times and voltage extremes of every
// train in the simulation.
ThresholdHits updateTrainStatistics(RunState& st, std::int32_t INCSEC) {
  const NetworkDescription& net = st.net;
  const IncrementValues& inc = st.inc;
  const RunOptions& opt = st.opt;
  Accumulators& acc = st.acc;

  const int ntrain = net.I10.n();
  const int nlink = net.NLINK.n();
  const float A = net.A;
  const std::int32_t thresholdStep = TruncToInt32(A + 0.5f);
  const float vlow = static_cast<float>(opt.VLOW);
  const float vhigh = static_cast<float>(opt.VHIGH);
  ThresholdHits hits;

  for (int i = 1; i <= ntrain; ++i) {
    if (inc.INSIM(i) != 1 && inc.INSIM(i) != 2) continue;
    const Complex V = inc.VTRAIN(i);
    const Complex I = inc.CTRAIN(i);
    const float v = Magnitude(V);

    if (inc.INSTSPD(i) >= 0.01f) {
      acc.TVSUM(1, i) += v;
      acc.TVCNT(1, i) += 1;
      if (inc.PCNL(i) >= 0.999f && (inc.NPG(i) == 1 || inc.NPG(i) == 2)) {
        acc.TVSUM(2, i) += v;
        acc.TVCNT(2, i) += 1;
      }
    }

    const float pProducts = V.real() * I.real() + V.imag() * I.imag();
    const float qProducts = V.imag() * I.real() - V.real() * I.imag();
    const float pa = pProducts * A;
    const float qa = qProducts * A;
    if (pProducts >= 0.0f)
      acc.TENRG(1, i) += static_cast<double>(pa);
    else
      acc.TENRG(3, i) += static_cast<double>(pa);
    if (qProducts >= 0.0f)
      acc.TENRG(2, i) += static_cast<double>(qa);
    else
      acc.TENRG(4, i) += static_cast<double>(qa);

    // A train whose branch number is not a branch counts as on a branch
    // with MODL 0.
    const int branch = inc.NUMRS(i);
    const int modl = (branch >= 1 && branch <= nlink) ? net.MODL(branch) : 0;
    if (modl == -1) continue;
    if (opt.LOWOPT != 0 && v < vlow) {
      acc.TLOWT(i) = WrapAdd(acc.TLOWT(i), thresholdStep);
      hits.low = true;
    }
    if (opt.HIGHOPT != 0 && v > vhigh) {
      acc.THIGHT(i) = WrapAdd(acc.THIGHT(i), thresholdStep);
      hits.high = true;
    }
    KeepMin(v, INCSEC, acc.TVMIN(i), acc.TVMINT(i));
    KeepMax(v, INCSEC, acc.TVMAX(i), acc.TVMAXT(i));
  }
  return hits;
}

bool snapshotDue(const RunOptions& opt, std::int32_t INCSEC) {
  const int nsnap = opt.NSNAP.n();
  for (int s = 1; s <= nsnap; ++s)
    if (opt.SNAPT(s) == INCSEC) return true;
  return false;
}

}  // namespace

IncrementContext ProcessIncrement(RunState& st, std::int32_t INCSEC) {
  IncrementState& w = st.incw;
  PeriodBookkeeping& per = st.per;
  const RunOptions& opt = st.opt;

  // 1. The histories are full from here on.
  if (per.NINC == MAXINC) writeStorageWarning(st);

  // 2. Weight of the power averages.
  if (InPowerWindow(st, INCSEC)) per.PWWT += 1000000.0;

  // 3. This increment's number and history row.
  per.NINC += 1;

  // 4. Once per run. The combination sums need no clear here: the control
  // data reader cleared them and no increment has written them yet.
  if (!w.firstCallDone) {
    st.acc.TVSUM.clear();
    st.acc.TVCNT.clear();
    st.acc.TENRG.clear();
    w.firstCallDone = true;
  }

  // 5. The snapshot test and the train statistics give the context that
  // every heading, row and record of this call reads.
  const bool snap = snapshotDue(opt, INCSEC);
  const ThresholdHits hits = updateTrainStatistics(st, INCSEC);
  const IncrementContext c{.INCSEC = INCSEC,
                           .time = SplitTime(INCSEC),
                           .SNAP = snap,
                           .LOWHIT = hits.low,
                           .HIGHHIT = hits.high,
                           .PWDUE = PowerPeriodEnds(st, INCSEC)};

  // 6 to 8. Snapshot and voltage step headings with their train lines.
  if (c.SNAP) WriteSnapshotHeadings(st, c);
  if (opt.LOWOPT == 2 && c.LOWHIT) WriteVoltageStepHeadings(st, c, UNIT_VLT);
  if (opt.HIGHOPT == 2 && c.HIGHHIT) WriteVoltageStepHeadings(st, c, UNIT_HVT);

  // 9. Power-average heading.
  if (c.PWDUE) WritePowerAverageHeading(st, c);

  // 10. The row walk.
  WalkNetworkRows(st, c);

  // 11. Power-average lines.
  if (c.PWDUE) WritePowerAverageLines(st, c);

  // 12. Snapshot transformer table.
  if (c.SNAP && st.net.NTRANS.raw() >= 1) WriteTransformerSnapshot(st, c);
  return c;
}

}  // namespace zelk
