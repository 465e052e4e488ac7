// The RMS report (file 8): one block per RMS averaging period, with the RMS
// voltage of every named node, the RMS start and end currents of every
// reported branch and the RMS current of every feeder station, side by side.

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/stations.hpp"
#include "reports/reports.hpp"
#include "textio/files.hpp"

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

}  // namespace

void WriteRmsReport(RunState& st, std::int32_t INCSEC) {
  static const textio::Layout HEAD(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", \"RMS VALUES FOR TIME PERIOD\", I2, \":\", I2, 2(\".\", I2.2),"
      " \" TO\", I2, \":\", I2, \".\", I2.2, \".\", I2.2, /, \"============================\", /, /,"
      " TR16, \"NODE\", TR6, \"RMS VOLTAGE (KV)\", TR10, \"BRANCH\", TR6, \"RMS CURRENT (AMPS) \", TR9, \"FEEDER\","
      " TR6, \"RMS CURRENT (AMPS)\", /, TR66, \"START\", TR6, \"END\", /)");
  static const textio::Layout ROW("(TR16, A4, TR9, A8, TR16, A4, TR6, A8, TR2, A8, TR12, A4, TR10, A8)");
  static const textio::Layout KV("(F8.3)");
  static const textio::Layout AMPS("(F8.1)");

  const NetworkDescription& net = st.net;
  Accumulators& acc = st.accumulators();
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

  st.files.write(UNIT_RMS, HEAD, {SplitTime(INCSEC - st.opt.RMSPER), SplitTime(INCSEC)});

  const Text<4> noId{"    "};
  const Text<8> noValue{"        "};
  static const textio::FixedFit kvFit(8, 3), ampsFit(8, 1);
  int k = 0;  // node column
  int j = 0;  // branch column (branches whose MODL is 1)
  int f = 0;  // feeder-station column
  for (;;) {
    Text<4> nodeId = noId, branchId = noId, stationIdText = noId;
    float kv = 0, start = 0, end = 0, station = 0;
    const bool node = k < nidnod;
    if (node) {
      ++k;
      nodeId = net.IDNODE(k);
      kv = std::sqrt(acc.NVSQ(k) / C) / 1000.0f;
    }
    while (j < nlink && net.MODL(j + 1) != 1) ++j;
    const bool branch = j < nlink;
    if (branch) {
      ++j;
      branchId = net.IDBRN(j);
      start = std::sqrt(acc.BSSQ(j) / C);
      end = std::sqrt(acc.BESQ(j) / C);
    }
    const bool feeder = f < nfdstn;
    if (feeder) {
      ++f;
      stationIdText = StationAt(net, stations, f).id;
      station = std::sqrt(acc.FISQ(f) / C);
    }
    if ((!node || kvFit(kv)) && (!branch || (ampsFit(start) && ampsFit(end))) && (!feeder || ampsFit(station))) {
      // Every value fits: one write, with the values in fields of the row.
      auto valueOr = [&](bool present, float v) { return present ? textio::Value(v) : textio::Value(noValue.view()); };
      st.files.write(UNIT_RMS, rowLayout(node, branch, feeder),
                     {nodeId.view(), valueOr(node, kv), branchId.view(), valueOr(branch, start), valueOr(branch, end),
                      stationIdText.view(), valueOr(feeder, station)});
    } else {
      // A value that does not fit: each value's text is built on its own,
      // so that its diagnostic names the text it was built in.
      Text<8> nodeV = noValue, startV = noValue, endV = noValue, stationV = noValue;
      if (node) st.files.writeInto(nodeV.span(), KV, {kv});
      if (branch) {
        st.files.writeInto(startV.span(), AMPS, {start});
        st.files.writeInto(endV.span(), AMPS, {end});
      }
      if (feeder) st.files.writeInto(stationV.span(), AMPS, {station});
      st.files.write(UNIT_RMS, ROW,
                     {nodeId.view(), nodeV.view(), branchId.view(), startV.view(), endV.view(),
                      stationIdText.view(), stationV.view()});
    }
    if (!node && !branch && !feeder) break;
  }

  // The next period starts from the half-weighted sample that ended this one.
  for (int n = 1; n <= nidnod; ++n) acc.NVSQ(n) = acc.NVSQL(n);
  for (int n = 1; n <= nlink; ++n) {
    acc.BSSQ(n) = acc.BSSQL(n);
    acc.BESQ(n) = acc.BESQL(n);
  }
  for (int n = 1; n <= nfdstn; ++n) acc.FISQ(n) = acc.FISQL(n);
  st.per.RMSWT = 0.5f;
}

}  // namespace zelk
