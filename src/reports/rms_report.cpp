// The RMS report (file 8): one block per RMS averaging period, with the RMS
// voltage of every named node, the RMS start and end currents of every
// reported branch and the RMS current of every feeder station, side by side.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <string_view>

#include "common/stations.hpp"
#include "reports/reports.hpp"
#include "textio/files.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {

namespace {

// The row with the values of its present columns (node, branch, feeder
// station) in fields of the row itself; an absent column's value is blanks.
const textio::Layout& rowLayout(bool node, bool branch, bool station) {
  static const textio::Layout nbs("(TR16, A4, TR9, F8.3, TR16, A4, TR6, F8.1, TR2, F8.1, TR12, A4, TR10, F8.1)");
  static const textio::Layout nb("(TR16, A4, TR9, F8.3, TR16, A4, TR6, F8.1, TR2, F8.1, TR12, A4, TR10, A8)");
  static const textio::Layout ns("(TR16, A4, TR9, F8.3, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, F8.1)");
  static const textio::Layout n("(TR16, A4, TR9, F8.3, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, A8)");
  static const textio::Layout bs("(TR16, A4, TR9, A8, TR16, A4, TR6, F8.1, TR2, F8.1, TR12, A4, TR10, F8.1)");
  static const textio::Layout b("(TR16, A4, TR9, A8, TR16, A4, TR6, F8.1, TR2, F8.1, TR12, A4, TR10, A8)");
  static const textio::Layout s("(TR16, A4, TR9, A8, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, F8.1)");
  static const textio::Layout none("(TR16, A4, TR9, A8, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, A8)");
  if (node) return branch ? (station ? nbs : nb) : (station ? ns : n);
  return branch ? (station ? bs : b) : (station ? s : none);
}

// One row of the report: its present columns' identifiers and values.
struct RmsRow {
  Text<4> nodeId, branchId, stationId;
  float kv = 0, start = 0, end = 0, station = 0;
  bool node = false, branch = false, feeder = false;
};

// The rows' values at the end of a period, each column's sums then made
// those of the half-weighted sample that ended it, which starts the next.
// Row r holds named node r + 1, the (r + 1)-th reported branch and feeder
// station r + 1; the sums of the branches not reported restart too.
struct RmsSweep final : ColumnSweep {
  RmsSweep(int branches, int stations, float divisor) : ColumnSweep(branches, stations), C(divisor) {}
  void node(NodeBranchAccumulators& nb, int k) override {
    rows[static_cast<std::size_t>(k - 1)].kv = std::sqrt(nb.NVSQ(k) / C) / 1000.0f;
    nb.NVSQ(k) = nb.NVSQL(k);
  }
  void branch(NodeBranchAccumulators& nb, std::size_t n, int j) override {
    if (n != kUnreported) {
      RmsRow& r = rows[n];
      r.start = std::sqrt(nb.BSSQ(j) / C);
      r.end = std::sqrt(nb.BESQ(j) / C);
    }
    nb.BSSQ(j) = nb.BSSQL(j);
    nb.BESQ(j) = nb.BESQL(j);
  }
  void station(StationAccumulators& sa, int k) override {
    rows[static_cast<std::size_t>(k - 1)].station = std::sqrt(sa.FISQ(k) / C);
    sa.FISQ(k) = sa.FISQL(k);
  }
  const float C;
  std::vector<RmsRow> rows;  // the identifiers set before the sweep is handed over
};

// Rows of the report a block at most, made on their own.
constexpr std::size_t kRowsPerBlock = 1024;

void writeRow(textio::LineWriter& out, const RmsRow& r) {
  static const textio::Layout ROW("(TR16, A4, TR9, A8, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, A8)");
  static const textio::Layout KV("(F8.3)");
  static const textio::Layout AMPS("(F8.1)");
  static const textio::FixedFit kvFit(8, 3), ampsFit(8, 1);
  const Text<8> noValue{"        "};
  if ((!r.node || kvFit(r.kv)) && (!r.branch || (ampsFit(r.start) && ampsFit(r.end))) &&
      (!r.feeder || ampsFit(r.station))) {
    // Every value fits: one write, with the values in fields of the row.
    auto valueOr = [&](bool present, float v) { return present ? textio::Value(v) : textio::Value(noValue.view()); };
    out.write(UNIT_RMS, rowLayout(r.node, r.branch, r.feeder),
              {r.nodeId.view(), valueOr(r.node, r.kv), r.branchId.view(), valueOr(r.branch, r.start),
               valueOr(r.branch, r.end), r.stationId.view(), valueOr(r.feeder, r.station)});
    return;
  }
  // A value that does not fit: each value's text is built on its own, so
  // that its diagnostic names the text it was built in.
  Text<8> nodeV = noValue, startV = noValue, endV = noValue, stationV = noValue;
  if (r.node) out.writeInto(nodeV.span(), KV, {r.kv});
  if (r.branch) {
    out.writeInto(startV.span(), AMPS, {r.start});
    out.writeInto(endV.span(), AMPS, {r.end});
  }
  if (r.feeder) out.writeInto(stationV.span(), AMPS, {r.station});
  out.write(UNIT_RMS, ROW,
            {r.nodeId.view(), nodeV.view(), r.branchId.view(), startV.view(), endV.view(), r.stationId.view(),
             stationV.view()});
}

}  // namespace

void WriteRmsReport(RunState& st, std::int32_t INCSEC) {
  static const textio::Layout HEAD(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", \"RMS VALUES FOR TIME PERIOD\", I2, \":\", I2, 2(\".\", I2.2),"
      " \" TO\", I2, \":\", I2, \".\", I2.2, \".\", I2.2, /, \"============================\", /, /,"
      " TR16, \"NODE\", TR6, \"RMS VOLTAGE (KV)\", TR10, \"BRANCH\", TR6, \"RMS CURRENT (AMPS) \", TR9, \"FEEDER\","
      " TR6, \"RMS CURRENT (AMPS)\", /, TR66, \"START\", TR6, \"END\", /)");

  const NetworkDescription& net = st.net;
  const int nidnod = net.NIDNOD.n();
  const int nlink = net.NLINK.n();
  const StationCounts stations = CountStations(net);
  const int nfdstn = stations.total();

  // The divisor is the sum of the weights of the period's samples. A first
  // period that ends at the run's first increment holds one half-weighted
  // sample and a weight sum of 0: its values are those of that sample.
  st.per.RMSWT = st.per.RMSWT - 0.5f;
  float C = st.per.RMSWT;
  if (C == 0.0f) C = 0.5f;

  // The rows' identifiers are taken now, their values where the columns
  // are worked out, in their place among the increments, each column's
  // sums then starting the next period; the lines are made behind the
  // program once those values are there, the heading and a block of rows
  // at a time, and written in order.
  const TimeParts from = SplitTime(INCSEC - st.opt.RMSPER), to = SplitTime(INCSEC);
  auto sweep = std::make_shared<RmsSweep>(nlink, nfdstn, C);
  std::vector<RmsRow>& rows = sweep->rows;
  rows.reserve(static_cast<std::size_t>(std::max({nidnod, nlink, nfdstn}) + 1));
  const Text<4> noId{"    "};
  int k = 0;  // node column
  int j = 0;  // branch column (branches whose MODL is 1)
  int f = 0;  // feeder-station column
  for (;;) {
    RmsRow& r = rows.emplace_back();
    r.nodeId = r.branchId = r.stationId = noId;
    r.node = k < nidnod;
    if (r.node) r.nodeId = net.IDNODE(++k);
    while (j < nlink && net.MODL(j + 1) != 1) ++j;
    r.branch = j < nlink;
    if (r.branch) r.branchId = net.IDBRN(++j);
    r.feeder = f < nfdstn;
    if (r.feeder) r.stationId = StationAt(net, stations, ++f).id;
    if (!r.node && !r.branch && !r.feeder) break;
  }
  PipelineOf(st).columns.sweep(sweep, PipelineOf(st).matches.plan);
  const std::size_t blocks = (rows.size() + kRowsPerBlock - 1) / kRowsPerBlock;
  st.files.writeLater({UNIT_RMS}, blocks,
                      std::make_shared<const textio::Files::BlockMake>([sweep, from, to](std::size_t b, textio::LineWriter& out) {
                        sweep->done();
                        const std::vector<RmsRow>& rows = sweep->rows;
                        if (b == 0) out.write(UNIT_RMS, HEAD, {from, to});
                        const std::size_t first = b * kRowsPerBlock, end = std::min(rows.size(), first + kRowsPerBlock);
                        for (std::size_t i = first; i < end; ++i) writeRow(out, rows[i]);
                      }));
  st.per.RMSWT = 0.5f;
}

}  // namespace zelk
