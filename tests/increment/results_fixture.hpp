#pragma once
// A run state for the increment results: a small network filled in place,
// the seeds the main program sets before the increment loop, and the report
// files opened directly in a temporary folder (so they hold no run header).

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/report_fixture.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::increment_test {

using test::cols;

class ResultsFixture : public test::RunStateFixture {
 protected:
  void SetUp() override {
    RunStateFixture::SetUp();
    seed();
  }

  // The start values the main program gives before the first increment.
  void seed() {
    Accumulators& acc = st->acc;
    NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
    nodeBranch.NVMIN.fill(999999.0f);
    nodeBranch.NVMAX.fill(-999999.0f);
    acc.TVMIN.fill(999999.0f);
    acc.TVMAX.fill(-999999.0f);
    nodeBranch.BSMAX.fill(-999999.0f);
    nodeBranch.BEMAX.fill(-999999.0f);
    st->per.RMSWT = -0.5f;
  }

  // The increment values take a buffer of their own holding the same
  // values, as those of a decoded increment become theirs, before a test
  // writes the next increment's voltages or currents: the column worker
  // may still read the one they held.
  // The buffer taken is the one the worker gave back last time: none is
  // made per increment.
  void nextFlows() {
    *spareFlows = st->inc.flows();
    st->inc.swapFlows(spareFlows);
    PipelineOf(*st).columns.reclaim(spareFlows);
  }
  FlowsBuffer spareFlows;

  // --- the network, filled in place ---
  void addNode(std::string_view id, int modn, Complex v = {}) {
    NetworkDescription& net = st->net;
    const int p = (++net.NIDNOD).n();
    net.IDNODE(p) = id;
    net.MODN(p) = modn;
    if (modn >= 1) {
      if (modn > net.NNODE.raw()) net.NNODE = modn;
      st->inc.VNODE(modn) = v;
    }
  }
  int addBranch(std::string_view id, int modl, int from, int to, Complex cs = {}, Complex ce = {}) {
    NetworkDescription& net = st->net;
    const int j = (++net.NLINK).n();
    net.IDBRN(j) = id;
    net.MODL(j) = modl;
    net.NINIT(j) = from;
    net.NFIN(j) = to;
    st->inc.CBRNS(j) = cs;
    st->inc.CBRNE(j) = ce;
    return j;
  }
  int addFeeder(std::string_view id, int node, Complex i) {
    NetworkDescription& net = st->net;
    const int k = (++net.NFEED).n();
    net.IDFEED(k) = id;
    net.NODFED(k) = node;
    st->inc.CFEED(k) = i;
    return k;
  }
  int addSvc(std::string_view id, int node, Complex i) {
    NetworkDescription& net = st->net;
    const int k = (++net.NSTATV).n();
    net.IDSTAT(k) = id;
    net.NODSVC(k) = node;
    st->inc.CSVC(k) = i;
    return k;
  }
  int addTransformer(std::string_view id, char type, int node1, std::initializer_list<Complex> currents) {
    NetworkDescription& net = st->net;
    const int n = (++net.NTRANS).n();
    net.IDTRAN(n) = id;
    net.TTYPE(n) = std::string_view(&type, 1);
    net.NODTFR(n, 1) = node1;
    int w = 0;
    for (Complex c : currents) st->inc.TRCUR(++w, n) = c;
    return n;
  }
  // A train in the simulation at this increment.
  void setTrain(int i, Complex v, Complex c, int branch, float speed, float pcnl = 0.0f, int npg = 3) {
    IncrementValues& inc = st->inc;
    if (i > st->net.I10.raw()) st->net.I10 = static_cast<std::int16_t>(i);
    inc.INSIM(i) = 1;
    inc.VTRAIN(i) = v;
    inc.CTRAIN(i) = c;
    inc.NUMRS(i) = branch;
    inc.INSTSPD(i) = speed;
    inc.PCNL(i) = pcnl;
    inc.NPG(i) = npg;
  }
};

}  // namespace zelk::increment_test
