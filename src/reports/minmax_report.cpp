// The maximum/minimum report (file 12): its heading and the extremes of the
// node voltages, feeder-station currents, branch currents and transformer
// winding currents, each with the time at which it was first reached, and
// their records on report data file 3.

#include <string_view>

#include "common/stations.hpp"
#include "increment/report_records.hpp"
#include "reports/reports.hpp"
#include "textio/files.hpp"

namespace zelk {

namespace {

// One line of the node or feeder-station section: the identifier and two
// values, each with its time.
void writeTwoExtremes(RunState& st, const textio::Layout& line, std::string_view id, float v1, std::int32_t t1,
                      float v2, std::int32_t t2) {
  st.files.write(UNIT_MXN, line, {id, v1, SplitTime(t1), v2, SplitTime(t2)});
}

}  // namespace

void WriteMaxMinHeading(RunState& st) {
  static const textio::Layout HEAD(
      "(/, \"OUTPUT OF ELECTRICAL RESULTS : \", \"MAXIMUM/MINIMUM VALUES FOR TIME PERIOD\", I2, \":\", I2,"
      " 2(\".\", I2.2), \" TO \", I2, \":\", I2, 2(\".\", I2.2), /, \"============================\", /)");
  const ReportState& rep = st.rep;
  st.files.write(UNIT_MXN, HEAD, {rep.beg, rep.end});
}

void WriteNodeVoltageExtremes(RunState& st, const SettledColumns& columns) {
  static const textio::Layout HEAD(
      "(/, \" NODE VOLTAGES\", /, \" \", 13(\"=\"), /, /, TR26, \"MINIMUM\", TR10, \"TIME OF\", TR11, \"MAXIMUM\","
      " TR10, \"TIME OF\", /, TR11, \"NODE\", TR11, \"VOLTAGE\", TR10, \"MINIMUM\", TR11, \"VOLTAGE\", TR10,"
      " \"MAXIMUM\", /, TR15, 2(TR13, \"(KV)\", TR11, \"VOLTAGE\"), /)");
  static const textio::Layout LINE("(TR11, A4, 2(F18.3, I8, \":\", I2, 2(\".\", I2.2)))");

  const NetworkDescription& net = st.net;
  const NodeBranchAccumulators& acc = columns.nodeBranch;
  st.files.write(UNIT_MXN, HEAD);
  const int nidnod = net.NIDNOD.n();
  // Every named node from 1 to NIDNOD gets a line. The voltages are divided by 1000 so that they
  // print in kV.
  for (int k = 1; k <= nidnod; ++k) {
    const float vmin = acc.NVMIN(k) / 1000.0f;
    const float vmax = acc.NVMAX(k) / 1000.0f;
    writeTwoExtremes(st, LINE, net.IDNODE(k).view(), vmin, acc.NVMINT(k), vmax, acc.NVMAXT(k));
    if (st.opt.D3ON) {
      // Each record has start time 0 and, as its end time, the time of the extreme; its value is
      // the kV figure that is printed.
      WriteResultRecord(st, "NODE    ", "VOLTAGE ", "MIN-INST", net.IDNODE(k).view(), 0, acc.NVMINT(k), vmin, 0.0f);
      WriteResultRecord(st, "NODE    ", "VOLTAGE ", "MAX-INST", net.IDNODE(k).view(), 0, acc.NVMAXT(k), vmax, 0.0f);
    }
  }
}

void WriteFeederStationMaxima(RunState& st, const SettledColumns& columns) {
  static const textio::Layout HEAD(
      "(/, \" MAXIMUM FEEDER STATION INSTANTANEOUS CURRENTS\", /, TR1, 44(\"=\"), /, /, TR10, \"FEEDER\", TR8,"
      " \"NORMAL CURRENT\", TR6, \"TIME\", TR10, \"REVERSE CURRENT\", TR6, \"TIME\", /, 2(TR28, \"(AMPS) \"), /)");
  static const textio::Layout LINE("(TR11, A4, 2(F18.1, I8, \":\", I2, 2(\".\", I2.2)))");

  const NetworkDescription& net = st.net;
  const StationAccumulators& acc = columns.stations;
  st.files.write(UNIT_MXN, HEAD);
  const StationCounts stations = CountStations(net);
  const int nidnod = net.NIDNOD.n();
  // Stations are walked in the StationAt numbering, and the same k indexes the station
  // accumulators. Skipping a station therefore never shifts the values of the others.
  for (int k = 1; k <= stations.total(); ++k) {
    const Station sta = StationAt(net, stations, k);
    if (sta.kind == StationKind::Svc) continue;  // SVCs have no line in this report
    const std::string_view id = sta.id, cls = sta.word;
    const std::int32_t node = sta.node;
    // A station whose node is not in the solved network is left out; so is
    // one whose node lies outside the named-node table, which has no MODN.
    if (node < 1 || node > nidnod || net.MODN(node) == 0) continue;

    // Here the records come before the line, unlike the node section. The reverse maximum is held
    // in FIMIN and FIMINT and is labelled MAXINSTR.
    if (st.opt.D3ON) {
      WriteResultRecord(st, cls, "CURRENT ", "MAXINSTF", id, 0, acc.FIMAXT(k), acc.FIMAX(k), 0.0f);
      WriteResultRecord(st, cls, "CURRENT ", "MAXINSTR", id, 0, acc.FIMINT(k), acc.FIMIN(k), 0.0f);
    }
    writeTwoExtremes(st, LINE, id, acc.FIMAX(k), acc.FIMAXT(k), acc.FIMIN(k), acc.FIMINT(k));
  }
}

void WriteBranchMaxima(RunState& st, const SettledColumns& columns) {
  static const textio::Layout HEAD(
      "(/, \" MAXIMUM BRANCH INSTANTANEOUS CURRENTS\", /, TR1, 37(\"=\"), /, /, \" \", TR9, \"BRANCH\", TR7,"
      " \"CURRENT (AMPS) *\", TR8, \"TIME\", /)");
  static const textio::Layout LINE("(TR1, TR10, A4, F17.1, TR12, I1, \":\", I2, 2(\".\", I2.2))");
  static const textio::Layout NOTE("(/, \" * - BASED ON MAXIMUM CURRENT AT EITHER END OF BRANCH\")");

  const NetworkDescription& net = st.net;
  const NodeBranchAccumulators& acc = columns.nodeBranch;
  st.files.write(UNIT_MXN, HEAD);
  const int nlink = net.NLINK.n();
  for (int j = 1; j <= nlink; ++j) {
    // Only branches with MODL 1 are reported.
    if (net.MODL(j) != 1) continue;
    // The larger end; equal maxima are shown with the start.
    const bool end = acc.BEMAX(j) > acc.BSMAX(j);
    const float value = end ? acc.BEMAX(j) : acc.BSMAX(j);
    const std::int32_t time = end ? acc.BEMAXT(j) : acc.BSMAXT(j);
    st.files.write(UNIT_MXN, LINE, {net.IDBRN(j).view(), value, SplitTime(time)});
    // The class word tells which end gave the value: BRANCH-E for the end and BRANCH-S for the
    // start.
    if (st.opt.D3ON)
      WriteResultRecord(st, end ? "BRANCH-E" : "BRANCH-S", "CURRENT ", "MAX-INST", net.IDBRN(j).view(), 0, time,
                        value, 0.0f);
  }
  // The note that explains the asterisk is written once, after all the branch lines.
  st.files.write(UNIT_MXN, NOTE);
}

void WriteTransformerMaxima(RunState& st, const SettledColumns& columns) {
  static const textio::Layout HEAD1("(/, \" TRANSFORMER MAXIMUM WINDING CURRENTS\")");
  static const textio::Layout HEAD2("(\" ====================================\", /)");
  static const textio::Layout HEAD3(
      "(\" TRANSFORMER \", \"<------ WINDING 1 ------>\", \"<------ WINDING 2 ------>\", \"<------ WINDING 3 ------>\","
      " \"<------ CENTRE TAP ----->\")");
  static const textio::Layout HEAD4("(\" IDENTIFIER  \", 3(\"CURRENT (AMPS)    TIME   \"))");
  static const textio::Layout CELL("(F11.1, I5, \":\", I2.2, 2(\".\", I2.2))");
  static const textio::Layout QUANTITY("(\"CURRENT\", I1)");
  static const textio::Layout ROW("(TR4, A4, TR4, 4A25)");

  const NetworkDescription& net = st.net;
  const Accumulators& acc = columns.acc;
  st.files.write(UNIT_MXN, HEAD1);
  st.files.write(UNIT_MXN, HEAD2);
  st.files.write(UNIT_MXN, HEAD3);
  st.files.write(UNIT_MXN, HEAD4);
  const int ntrans = net.NTRANS.n();
  // Each transformer gives one row of four 25-character cells.
  for (int t = 1; t <= ntrans; ++t) {
    const Text<1>& type = net.TTYPE(t);
    Text<25> cell[4];
    for (int w = 1; w <= 4; ++w) {
      // Windings 1 and 2 always exist, winding 3 exists only for type C, and the centre tap (w =
      // 4) exists for types C and A. Type A therefore fills cells 1, 2 and 4 and leaves cell 3
      // blank.
      const bool exists = w <= 2 || (w == 3 && type == "C") || (w == 4 && (type == "C" || type == "A"));
      if (!exists) {
        cell[w - 1].blank();
        continue;
      }
      const float value = acc.TRIMAX(t, w);
      const std::int32_t time = acc.TRIMAXT(t, w);
      // The value and time are formatted into the cell's own 25 characters, which ROW then places
      // through its A25 fields.
      st.files.writeInto(cell[w - 1].span(), CELL, {value, SplitTime(time)});
      if (st.opt.D3ON) {
        // The centre tap keeps CURRENTC, while windings 1 to 3 overwrite it with CURRENT1 to
        // CURRENT3.
        Text<8> quantity{"CURRENTC"};
        if (w <= 3) st.files.writeInto(quantity.span(), QUANTITY, {static_cast<std::int32_t>(w)});
        WriteResultRecord(st, "TRANSFOR", quantity.view(), "MAX-INST", net.IDTRAN(t).view(), 0, time, value, 0.0f);
      }
    }
    // The row is written even when only the first two cells hold values.
    st.files.write(UNIT_MXN, ROW,
                   {net.IDTRAN(t).view(), cell[0].view(), cell[1].view(), cell[2].view(), cell[3].view()});
  }
}

}  // namespace zelk
