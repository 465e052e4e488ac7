// The start values of the accumulators before the increment loop.

#include "common/seed_accumulators.hpp"

#include "common/numeric.hpp"
#include "common/run_state.hpp"
#include "common/stations.hpp"

namespace zelk {

void SeedAccumulators(RunState& st) {
  Accumulators& acc = st.acc;
  NodeBranchAccumulators& nb = acc.nodeBranch_;  // no column work is handed over yet
  StationAccumulators& sa = acc.stations_;
  const NetworkDescription& net = st.net;
  acc.TLOWT.clear();
  acc.THIGHT.clear();

  const int nidnod = net.NIDNOD.n();
  for (int i = 1; i <= nidnod; ++i) {
    nb.NVMIN(i) = kMinimumSeed;
    nb.NVMAX(i) = kMaximumSeed;
    nb.NVMINT(i) = 0;
    nb.NVMAXT(i) = 0;
    nb.NVSQ(i) = 0.0f;
  }
  const int i10 = net.I10.n();
  for (int t = 1; t <= i10; ++t) {
    acc.TVMIN(t) = kMinimumSeed;
    acc.TVMAX(t) = kMaximumSeed;
    acc.TVMINT(t) = 0;
    acc.TVMAXT(t) = 0;
    st.inc.IDGONS(t) = 0;
  }
  const int nlink = net.NLINK.n();
  for (int b = 1; b <= nlink; ++b) {
    nb.BSMAX(b) = kMaximumSeed;
    nb.BEMAX(b) = kMaximumSeed;
    nb.BSMAXT(b) = 0;
    nb.BEMAXT(b) = 0;
    nb.BSSQ(b) = 0.0f;
    nb.BESQ(b) = 0.0f;
  }
  // Feeder-station currents are signed: both extremes start at 0.
  const int nfdstn = CountStations(net).total();
  for (int f = 1; f <= nfdstn; ++f) {
    sa.FIMAX(f) = 0.0f;
    sa.FIMIN(f) = 0.0f;
    sa.FISQ(f) = 0.0f;
    sa.FIMAXT(f) = 0;
    sa.FIMINT(f) = 0;
  }

  // The first increment then sees 0.5: its RMS samples count half.
  st.per.RMSWT = -0.5f;

  if (st.opt.MINMAXON == 1) {
    const int ntrans = net.NTRANS.n();
    for (int t = 1; t <= ntrans; ++t)
      for (int w = 1; w <= 4; ++w) acc.TRIMAX(t, w) = 0.0f;
  }
}

}  // namespace zelk
