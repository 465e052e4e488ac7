// The row walk of one increment: named nodes, reported branches and feeder
// stations side by side, one row per pass, with the transformer pass in the
// first pass that reaches a feeder station.
//
// Phases (single-precision arctangent) are only worked out when this
// increment writes rows or snapshot records; extremes, RMS sums, histories
// and power sums need magnitudes alone. An increment that works out no
// phases hands its node, branch and feeder-station columns to the column
// worker of the run state; its walk goes through the steps of the run's walk
// plan (pipeline/walk_plan.hpp) alone: the branch and feeder step records
// when they are due and the transformer pass.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/extremes.hpp"
#include "common/helpers.hpp"
#include "common/stations.hpp"
#include "increment/increment.hpp"
#include "increment/report_records.hpp"
#include "increment/run_reports.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {

Complex NamedNodeVoltage(const RunState& st, int p) {
  if (p < 1 || p > st.net.NIDNOD.n()) return {};
  const int m = st.net.MODN(p);
  if (m < 1 || m > st.net.NNODE.n()) return {};
  return st.inc.VNODE(m);
}

namespace {

class RowWalk {
 public:
  RowWalk(RunState& st, const IncrementContext& c)
      : st_(st),
        columns_(PipelineOf(st).columns),
        matches_(PipelineOf(st).matches),
        plan_(matches_.plan),
        net_(st.net),
        inc_(st.inc),
        opt_(st.opt),
        acc_(st.acc),
        c_(c),
        INCSEC_(c.INCSEC),
        nidnod_(st.net.NIDNOD.n()),
        stations_(CountStations(st.net)),
        nfeed_(stations_.nfeed),
        lowRows_(st.opt.LOWOPT == 2 && c.LOWHIT),
        highRows_(st.opt.HIGHOPT == 2 && c.HIGHHIT),
        snapRows_(c.SNAP),
        rows_(lowRows_ || highRows_ || snapRows_),
        snapRecords_(c.SNAP && st.opt.D3ON),
        phases_(rows_ || snapRecords_),
        rms_(st.opt.RMSPER >= 1),
        halfWeight_(st.per.RMSWT < 1.0f || c.INCSEC >= st.per.RMSEND),
        storeRow_(st.per.NINC >= 1 && st.per.NINC <= MAXINC),
        step_{.INCSEC = c.INCSEC, .rms = rms_, .halfWeight = halfWeight_, .power = PowerStepOf(st, c)},
        columnsBehind_(!phases_) {}

  void run() {
    if (columnsBehind_) {
      handColumnsOver();
      takeSteps();
      columns_.passed();
      return;
    }
    const SettledColumns settled = SettleColumns(st_);
    NodeBranchAccumulators& nodeBranch = acc_.nodeBranch(settled);
    StationAccumulators& stations = acc_.stations(settled);
    const std::size_t nbranches = plan_.branches.size(), nstations = plan_.stations.size();
    for (int row = 1; row <= plan_.rows; ++row) {
      const std::size_t i = static_cast<std::size_t>(row - 1);
      clearRow();
      if (row <= nidnod_) node(nodeBranch, row);
      if (i < nbranches) branch(settled, nodeBranch, plan_.branches[i].j);
      if (i < nstations) {
        station(settled, stations, plan_.stations[i]);
        if (row == 1 && transformerPassDue()) transformers();
      }
      writeRow();
    }
  }

 private:
  // --- the walk without phases ---
  // The columns go to the column worker: every named node's voltage, the
  // currents of every reported branch and every feeder station's current
  // and voltage, with the history row when a branch end of those is
  // monitored or a station has history slots. The walk itself then takes
  // the steps of the plan that are due: the branch and feeder step records
  // and the transformer pass, telling the worker the place of each in the
  // walk before it, so that the diagnostics of the texts before that place
  // come first.
  void handColumnsOver() {
    std::optional<IncrementHistories::Row> row;
    if (storeRow_ && (plan_.monitored || plan_.columns->stationSlots)) row = historyRow();
    increment_ = columns_.add(step_, row, plan_, inc_, stations_);
  }

  void takeSteps() {
    const bool branchSteps = branchStepsDue(), feederSteps = feederStepsDue(),
               transformerPass = transformerPassDue();
    for (const WalkPlan::Step& s : plan_.steps) {
      switch (s.does) {
        case WalkPlan::kBranchSteps:
          if (!branchSteps) continue;
          columns_.at(increment_, s.row, ColumnWorker::kBranchSteps);
          stepRecords(s.item);
          break;
        case WalkPlan::kStation:
          if (!feederSteps || !matches_.feederSteps[static_cast<std::size_t>(s.item)]) continue;
          columns_.at(increment_, s.row, ColumnWorker::kStation);
          feederStepRecord(StationAt(net_, stations_, s.item));
          break;
        case WalkPlan::kTransformers:
          if (!transformerPass) continue;
          columns_.at(increment_, s.row, ColumnWorker::kTransformers);
          transformers();
          break;
      }
    }
  }

  void polar(Complex c, float& magnitude, float& phase) const {
    if (phases_) {
      ComplexToPolar(c, magnitude, phase);
    } else {
      magnitude = Magnitude(c);
      phase = 0.0f;
    }
  }

  // A row text of (Fw.d, " ", F8.2). Without rows it is not built, but a
  // value too wide for its field gives the diagnostic that building it would
  // give. A phase lies between -180 and 180 (or is not a number) and always
  // fits F8.2, so the 0 that stands for an unworked phase decides the same.
  void formatText(Text<17>& text, const textio::Layout& layout, const textio::FixedFit& fits, float magnitude,
                  float phase) {
    static const textio::FixedFit phaseFits(8, 2);
    if (rows_)
      st_.files.writeInto(text.span(), layout, {magnitude, phase});
    else if (!fits(magnitude) || !phaseFits(phase))
      st_.files.conversionDiagnostic(textio::UNIT_INTERNAL);
  }

  void flowRecord(std::string_view id, std::string_view tag, std::string_view code, Complex v, Complex i1,
                  Complex i2) {
    WriteFlowRecord(st_, id, tag, code, c_.time, v, i1, i2, opt_.FILEREF.view());
  }

  // --- the three columns ---
  void node(NodeBranchAccumulators& nodeBranch, int k) {
    static const textio::Layout L("(F8.3, \" \", F8.2)");
    nodeId_ = net_.IDNODE(k);
    float magnitude = 0, phase = 0;
    polar(NamedNodeVoltage(st_, k), magnitude, phase);
    magnitude = TakeNodeColumn(nodeBranch, step_, k, magnitude);
    const float kv = magnitude / 1000.0f;
    formatText(nodeText_, L, NodeTextFit(), kv, phase);
    if (snapRecords_)
      WriteResultRecord(st_, "NODE    ", "VOLTAGE ", "SNAPSHOT", net_.IDNODE(k).view(), 0, INCSEC_, kv, phase);
  }

  void branch(const SettledColumns& settled, NodeBranchAccumulators& nodeBranch, int j) {
    static const textio::Layout L("(F8.1, \" \", F8.2)");
    const Text<4>& id = net_.IDBRN(j);
    branchId_ = id;
    const Complex cs = inc_.CBRNS(j), ce = inc_.CBRNE(j);
    float smag = 0, sphase = 0, emag = 0, ephase = 0;
    polar(cs, smag, sphase);
    polar(ce, emag, ephase);
    TakeBranchColumns(nodeBranch, step_, j, smag, emag);
    if (storeRow_)
      matches_.branchAmps.forEach(
          j, [&](BranchEndMatch e) { historyRow().setBRSTORE(settled, e.item, e.start ? smag : emag); });
    formatText(startText_, L, CurrentTextFit(), smag, sphase);
    formatText(endText_, L, CurrentTextFit(), emag, ephase);
    if (snapRecords_) {
      WriteResultRecord(st_, "BRANCH-S", "CURRENT ", "SNAPSHOT", id.view(), 0, INCSEC_, smag, sphase);
      WriteResultRecord(st_, "BRANCH-E", "CURRENT ", "SNAPSHOT", id.view(), 0, INCSEC_, emag, ephase);
    }
    if (branchStepsDue()) stepRecords(j);
  }

  // The step records of branch j.
  void stepRecords(int j) {
    const std::string_view id = net_.IDBRN(j).view();
    matches_.branchSteps.forEach(j, [&](BranchEndMatch e) {
      if (e.start)
        flowRecord(id, "BS", " ", NamedNodeVoltage(st_, net_.NINIT(j)), inc_.CBRNS(j), inc_.CBRNS(j));
      else
        flowRecord(id, "BE", " ", NamedNodeVoltage(st_, net_.NFIN(j)), inc_.CBRNE(j), inc_.CBRNE(j));
    });
  }

  void station(const SettledColumns& settled, StationAccumulators& stations, int k) {
    static const textio::Layout L("(F8.1, \" \", F8.2)");
    const Station sta = StationAt(net_, stations_, k);
    const Complex I = StationCurrent(inc_, sta);
    const Complex V = NamedNodeVoltage(st_, sta.node);
    stationNodeId_ = net_.IDNODE(sta.node);

    float magnitude = 0, phase = 0, vmag = 0, vphase = 0;
    polar(I, magnitude, phase);
    polar(V, vmag, vphase);
    const int direction = TakeStationColumns(stations, step_, k, V, I, magnitude);
    if (direction == 2) {
      phase -= 180.0f;
      if (phase < -180.0f) phase += 360.0f;
    }
    const float absMagnitude = std::fabs(magnitude);

    if (storeRow_) {
      matches_.combinations[direction - 1].forEach(
          k, [&](int m) { historyRow().addFCMBSUM(settled, direction, m, I); });
      if (k <= nfeed_ && absMagnitude >= 0.1f) historyRow().setFDSTORE(settled, direction, k, absMagnitude);
    }

    formatText(stationText_, L, CurrentTextFit(), magnitude, phase);
    if (snapRecords_) {
      WriteResultRecord(st_, sta.word, "VOLTAGE ", "SNAPSHOT", sta.id, 0, INCSEC_, vmag / 1000.0f, vphase);
      WriteResultRecord(st_, sta.word, "CURRENT ", "SNAPSHOT", sta.id, 0, INCSEC_, magnitude, phase);
    }
    if (feederStepsDue() && matches_.feederSteps[static_cast<std::size_t>(k)]) feederStepRecord(sta);
  }

  // The step record of station `sta`.
  void feederStepRecord(const Station& sta) {
    const Complex I = StationCurrent(inc_, sta);
    flowRecord(sta.id, sta.tag, " ", NamedNodeVoltage(st_, sta.node), I, I);
  }

  // --- step records ---
  bool branchStepsDue() const { return opt_.D4ON && opt_.NDBR.raw() != 0 && opt_.DBRFROM <= INCSEC_ && INCSEC_ <= opt_.DBRTO; }
  bool feederStepsDue() const { return opt_.D4ON && opt_.NDFD.raw() != 0 && opt_.DFDFROM <= INCSEC_ && INCSEC_ <= opt_.DFDTO; }

  // --- transformers ---
  bool transformerStepsDue() const {
    return opt_.D4ON && opt_.NDTR.raw() != 0 && opt_.DTRFROM <= INCSEC_ && INCSEC_ <= opt_.DTRTO;
  }
  bool transformerPassDue() const { return opt_.MINMAXON == 1 || snapRecords_ || transformerStepsDue(); }

  void transformers() {
    static const textio::Layout windingQuantity("(\"CURRENT\", I1)");
    const int ntrans = net_.NTRANS.n();
    for (int n = 1; n <= ntrans; ++n) {
      const char type = net_.TTYPE(n).view()[0];
      for (int wdg = 1; wdg <= 4; ++wdg) {
        if (wdg == 3 && type != 'C') continue;
        if (wdg == 4 && type != 'C' && type != 'A') continue;
        float magnitude = 0, phase = 0;
        if (snapRecords_) {
          ComplexToPolar(inc_.TRCUR(wdg, n), magnitude, phase);
        } else {
          // Without records the magnitude only feeds the maximum: none is
          // worked out where it cannot pass the maximum held.
          if (opt_.MINMAXON != 1 || !MayExceed(inc_.TRCUR(wdg, n), acc_.TRIMAX(n, wdg))) continue;
          magnitude = Magnitude(inc_.TRCUR(wdg, n));
        }
        if (opt_.MINMAXON == 1) KeepMax(magnitude, INCSEC_, acc_.TRIMAX(n, wdg), acc_.TRIMAXT(n, wdg));
        if (snapRecords_) {
          Text<8> quantity("CURRENTC");
          if (wdg <= 3) st_.files.writeInto(quantity.span(), windingQuantity, {std::int32_t{wdg}});
          WriteResultRecord(st_, "TRANSFOR", quantity.view(), "SNAPSHOT", net_.IDTRAN(n).view(), 0, INCSEC_,
                            magnitude, phase);
        }
      }
    }
    if (!transformerStepsDue()) return;
    const int ndtr = opt_.NDTR.n();
    for (int e = 1; e <= ndtr; ++e) {
      const int n = FindId(opt_.DTRID(e).view(), net_.IDTRAN.first(MAXTRANS), ntrans);
      if (n == 0) continue;
      const char type = net_.TTYPE(n).view()[0];
      const Complex second = (type == 'N' || type == 'L') ? inc_.TRCUR(2, n) : inc_.TRCUR(4, n);
      flowRecord(net_.IDTRAN(n).view(), "TR", net_.TTYPE(n).view(), NamedNodeVoltage(st_, net_.NODTFR(n, 1)),
                 inc_.TRCUR(1, n), second);
    }
  }

  // --- the history row ---
  // This increment's row, made on its first value; the histories are first
  // widened to the slots this run writes, so that their rows hold them.
  IncrementHistories::Row& historyRow() {
    if (!historyRow_) {
      st_.hist.widen(HistoryWidths{.feeders = nfeed_,
                                   .combinations = {opt_.NFCMB(1).n(), opt_.NFCMB(2).n()},
                                   .branchEnds = opt_.NBRST.n()});
      historyRow_ = st_.hist.row(st_.per.NINC);
    }
    return *historyRow_;
  }

  // --- the row ---
  void clearRow() {
    if (!rows_) return;
    nodeId_.blank();
    nodeText_.blank();
    branchId_.blank();
    startText_.blank();
    endText_.blank();
    stationNodeId_.blank();
    stationText_.blank();
  }

  void writeRow() {
    if (!rows_) return;
    static const textio::Layout L("(TR3, A4, TR4, A17, TR10, A4, TR6, A17, TR7, A17, TR10, A4, TR4, A17)");
    const textio::Value values[] = {nodeId_.view(), nodeText_.view(),      branchId_.view(),   startText_.view(),
                                    endText_.view(), stationNodeId_.view(), stationText_.view()};
    int units[3];
    std::size_t n = 0;
    if (lowRows_) units[n++] = UNIT_VLT;
    if (highRows_) units[n++] = UNIT_HVT;
    if (snapRows_) units[n++] = UNIT_SNP;
    st_.files.writeEach(std::span<const int>(units, n), L, values);
  }

  RunState& st_;
  ColumnWorker& columns_;
  const RowMatches& matches_;
  const WalkPlan& plan_;
  const NetworkDescription& net_;
  const IncrementValues& inc_;
  const RunOptions& opt_;
  Accumulators& acc_;
  const IncrementContext& c_;
  const std::int32_t INCSEC_;
  const int nidnod_;
  const StationCounts stations_;
  const int nfeed_;
  const bool lowRows_, highRows_, snapRows_, rows_;
  const bool snapRecords_;  // snapshot ResultRecords on file 23
  const bool phases_;
  const bool rms_;
  const bool halfWeight_;   // this increment's RMS samples count half
  const bool storeRow_;     // this increment has a history row
  const ColumnStep step_;
  const bool columnsBehind_;  // the node and branch columns go to the column worker
  std::uint64_t increment_ = 0;  // the column worker's number of this increment

  std::optional<IncrementHistories::Row> historyRow_;

  Text<4> nodeId_, branchId_, stationNodeId_;
  Text<17> nodeText_, startText_, endText_, stationText_;
};

}  // namespace

void WalkNetworkRows(RunState& st, const IncrementContext& c) { RowWalk(st, c).run(); }

}  // namespace zelk
