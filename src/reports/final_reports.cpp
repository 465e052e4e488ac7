// The reports of the end of the run: their start values and order, and the
// train summary at the end of the low train voltage report (file 10) with
// its records on report data file 1 (file 21).

#include <string_view>

#include "reports/reports.hpp"
#include "reports/rolling.hpp"
#include "services/file_creators.hpp"
#include "textio/files.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {

namespace {

// A section of the end of the run begins, after a safe point: a signal that
// asked the run to stop ends it here, between two sections, each of which
// is whole; the status line names the report.
void beginSection(RunState& st, std::string_view report) {
  st.files.stopIfInterrupted();
  st.progress.report(report);
}

}  // namespace

// The sections come in a fixed order: train summary, maximum/minimum, branch rolling, then feeder
// rolling and persistent currents, with direction 1 before direction 2 for each of the last two. A
// stop request can end the run only at a beginSection call.
void WriteFinalReports(RunState& st) {
  const SettledColumns columns = SettleColumns(st);
  const RunOptions& opt = st.opt;
  ReportState& rep = st.rep;

  // Start values.
  rep.beg = SplitTime(st.net.BEGSEC);
  // rep.beg and rep.end must be set before any heading is written, because both WriteMaxMinHeading
  // and WriteTrainSummary print them.
  rep.end = SplitTime(st.net.ENDSEC);
  // VLOW and VHIGH are divided by 1000 to give kV. These are the values printed in the train
  // summary heading and in its records.
  rep.VLOWKV = static_cast<float>(opt.VLOW) / 1000.0f;
  rep.VHIGHKV = static_cast<float>(opt.VHIGH) / 1000.0f;
  // The cap is stored back into the period state, so every report below sees at most MAXINC
  // increments.
  if (st.per.NINC > MAXINC) st.per.NINC = MAXINC;
  const std::int32_t NINC = st.per.NINC;

  beginSection(st, "train summary");
  // File 12 is opened and headed whenever either the maximum/minimum report or the branch rolling
  // report will write to it.
  if (opt.MINMAXON == 1 || opt.NBRST.raw() > 0) {  // a negative count is no count
    OpenFile(st, UNIT_MXN);
    WriteMaxMinHeading(st);
  }

  // The train summary is written on every run, whatever the options.
  WriteTrainSummary(st);

  if (opt.MINMAXON == 1) {
    beginSection(st, "maximum/minimum report");
    WriteNodeVoltageExtremes(st, columns);
    WriteFeederStationMaxima(st, columns);
    WriteBranchMaxima(st, columns);
    WriteTransformerMaxima(st, columns);
  }

  // These tests match the early return of WriteBranchRollingReport, so the status line appears
  // only when that report writes.
  if (opt.NBRST.raw() > 0 && opt.BRSTSTP > 0 && opt.BRSTSTP < NINC) {
    beginSection(st, "branch rolling averages");
    WriteBranchRollingReport(st, columns);
  }

  for (int d = 1; d <= 2; ++d) {
    // Each direction d is tested and written on its own, with direction 1 being normal and
    // direction 2 reverse.
    if (opt.FCMBSTP(d) > 0 && opt.FCMBSTP(d) < NINC && opt.NFCMB(d).raw() >= 1) {
      beginSection(st, "feeder rolling averages");
      OpenFile(st, UNIT_MXN);
      WriteFeederRollingReport(st, d);
    }
  }
  for (int d = 1; d <= 2; ++d) {
    // No count of combinations is needed here: the feeders of the direction are listed even when
    // NFPC is zero.
    if (opt.FPCSTP(d) > 0 && opt.FPCSTP(d) < NINC) {
      beginSection(st, "feeder persistent currents");
      OpenFile(st, UNIT_MXN);
      WritePersistentCurrentReport(st, d);
    }
  }
}

// Writes three heading lines on report data file 1, whose columns follow the RECORD layout of
// WriteTrainSummary.
void WriteTrainSummaryFileHeading(RunState& st) {
  static const textio::Layout TITLE("(\"TRAIN SUMMARY RESULTS\", /, \"=====================\", /)");
  static const textio::Layout HEAD1(
      "(\"   TRAIN    DIST  MINIMUM-VOLTAGE MAXIMUM-VOLTAGE \", \"AVERAGE-VOLTAGE     ENERGY-IMP      ENERGY-EXP    \","
      " \"LOW-VOLTS HIGH-VOLTS    REF   \")");
  static const textio::Layout HEAD2(
      "(\"  DETAILS   GONE    (KV)   (TIME)   (KV)   (TIME) \", \"OVERALL  100%TE    KWH    KVARH    KWH    KVARH    \","
      " \"KV   SEC   KV   SEC       \")");
  st.files.write(UNIT_D1, TITLE);
  st.files.write(UNIT_D1, HEAD1);
  st.files.write(UNIT_D1, HEAD2);
}

namespace {

// Heading of the distance column. The file defines METRIC 0 (imperial) and
// 1 (metric); any other value is taken as imperial.
std::string_view distanceLabel(std::int32_t metric) { return metric == 1 ? "(METRES)" : " (YARDS)"; }

// Average voltage in kV of TVCNT samples summed in TVSUM; 0 without samples.
float averageKV(float sum, std::int32_t count) {
  // With no samples the average is 0, and no division takes place. Otherwise the summed volts
  // become kV: for example, a sum of 50000 over 2 samples gives 25.0.
  if (count <= 0) return 0.0f;
  return sum / (static_cast<float>(count) * 1000.0f);
}

}  // namespace

void WriteTrainSummary(RunState& st) {
  static const textio::Layout HEAD(
      "(/, \"OUTPUT OF ELECTRICAL RESULTS : \", \"TRAIN SUMMARY RESULTS FOR TIME PERIOD\", I2, \":\", I2, 2(\".\", I2.2),"
      " \" TO\", I2, \":\", I2, 2(\".\", I2.2), /, \"============================\", /, /,"
      " \"   TRAIN   DISTANCE  MINIMUM  VOLTAGE\", TR4, \"MAXIMUM  VOLTAGE\", TR7, \"AVERAGE\", TR3,"
      " 2(\"  ENERGY CONSUMPTION\"), \"  --TIME(SECS)--\", /,"
      " \"  DETAILS   GONE\", TR2, 2(TR2, 18(\"-\")), TR6, \"VOLTAGE\", TR5,"
      " \"----(IMPORTED)----  ----(EXPORTED)----   BELOW   ABOVE\", /,"
      " TR10, A8, 2(TR4, \"(KV)\", TR5, \"TIME\", TR3), \" ------(KV)------\", 2(\"  REAL     REACTIVE \"),"
      " TR1, F6.3, TR2, F6.3, /,"
      " TR59, \"OVERALL  100% TE\", 2(\"  (KWH)     (KVARH) \"), TR3, \"KV\", TR6, \"KV\", /)");
  static const textio::Layout LINE(
      "(I4, \"/\", A4, I9, 2(TR2, F6.3, I3, \":\", I2, 2(\".\", I2.2)), 2F8.3, 4F10.2, 2I8)");
  static const textio::Layout RECORD(
      "(I4, TR1, A4, TR1, I7, TR1, 2(TR1, F6.3, TR1, I1, 3I2.2, TR1), 2(F7.3, TR1), 4(F7.1, TR1), TR1,"
      " 2(F4.1, TR1, I5, TR1), TR1, A8)");
  static const textio::Layout NOTES(
      "(/, \" \"\"OVERALL AVERAGE VOLTAGE\"\" IS AVERAGE OF VOLTAGE \","
      " \"MAGNITUDES WHILST TRAIN IS MOVING, INCLUDING NEUTRAL SECTIONS\", /,"
      " \"  \"\"100% TE AVERAGE VOLTAGE\"\" IS AVERAGE OF VOLTAGE \","
      " \"MAGNITUDES WHILST TRAIN IS MOVING ON AT LEAST 95% FULL POWER\", /,"
      " \"  \"\"ENERGY CONSUMPTION\"\" INCLUDES AUXILIARIES AND IS\","
      " \" AGGREGATED WHETHER TRAIN IS MOVING OR STATIONARY\", /,"
      " \" \"\"DISTANCE GONE\"\" IS DISTANCE FROM START\", \" TO POSITION AT LAST \"\"BRENK\"\" CLOCK INCREMENT FOR WHICH\","
      " \" TRAIN IS IN SIMULATION\")");

  const NetworkDescription& net = st.net;
  const Accumulators& acc = st.acc;
  const RunOptions& opt = st.opt;
  const ReportState& rep = st.rep;

  OpenFile(st, UNIT_VLT);
  st.files.write(UNIT_VLT, HEAD,
                 {rep.beg, rep.end, distanceLabel(net.METRIC), rep.VLOWKV, rep.VHIGHKV});

  const int i10 = net.I10.n();
  for (std::int32_t i = 1; i <= i10; ++i) {
    // A train with a blank DBNAME gets neither a line nor a record.
    if (net.DBNAME(i).isBlank()) continue;
    const float vmin = acc.TVMIN(i) / 1000.0f;
    const float vmax = acc.TVMAX(i) / 1000.0f;
    const TimeParts tmin = SplitTime(acc.TVMINT(i));
    const TimeParts tmax = SplitTime(acc.TVMAXT(i));
    const float overall = averageKV(acc.TVSUM(1, i), acc.TVCNT(1, i));
    const float fullPower = averageKV(acc.TVSUM(2, i), acc.TVCNT(2, i));
    // The energy totals are divided by 3600000 to give the KWH and KVARH of the heading. The
    // export totals are divided by the negated factor, so their sign is flipped.
    const double impP = acc.TENRG(1, i) / 3600000.0;
    const double impQ = acc.TENRG(2, i) / 3600000.0;
    const double expP = acc.TENRG(3, i) / -3600000.0;
    const double expQ = acc.TENRG(4, i) / -3600000.0;
    const std::int32_t gone = st.inc.IDGONS(i);

    st.files.write(UNIT_VLT, LINE,
                   {i, net.TRAINID(i).view(), gone, vmin, tmin, vmax, tmax, overall, fullPower, impP, impQ, expP,
                    expQ, acc.TLOWT(i), acc.THIGHT(i)});
    // The record repeats the line's values and adds both voltage limits and FILEREF.
    if (opt.D1ON) {
      st.files.write(UNIT_D1, RECORD,
                     {i, net.TRAINID(i).view(), gone, vmin, tmin, vmax, tmax, overall, fullPower, impP, impQ, expP,
                      expQ, rep.VLOWKV, acc.TLOWT(i), rep.VHIGHKV, acc.THIGHT(i), opt.FILEREF.view()});
    }
  }

  // The notes are written once, after all the trains.
  st.files.write(UNIT_VLT, NOTES);
}

}  // namespace zelk
