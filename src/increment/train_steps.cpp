// Train step lines: one train's state at one increment, in the listing
// layout (snapshot and train voltage reports) or the data layout (step-output
// files and report data file 2), and the opening lines of those data files.

#include "increment/train_steps.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/helpers.hpp"
#include "common/limits.hpp"
#include "common/numeric.hpp"
#include "common/time_parts.hpp"
#include "textio/layout.hpp"

namespace zelk {

namespace {

using textio::Layout;

// Everything one step line shows for a train slot.
struct StepValues {
  TimeParts time;
  std::string_view branch;  // IDBRN(NUMRS(i)), 4 characters
  float voltKV = 0, voltPhase = 0;
  float current = 0, currentPhase = 0;  // negative magnitude in the reverse direction
  float kW = 0, kVAr = 0, powerFactor = 0;
  float instSpeed = 0, avgSpeed = 0;  // mph or km/h
  std::int32_t effort = 0;            // lbf or N, rounded half away from zero
  float percentEffort = 0;
};

StepValues stepValues(const RunState& st, std::int32_t time, int i) {
  const NetworkDescription& net = st.net;
  const IncrementValues& inc = st.inc;
  StepValues v;
  v.time = SplitTime(time);

  // A branch number outside the file's branches (1 to NLINK) names no
  // branch: four blanks.
  static constexpr std::string_view kNoBranch = "    ";
  const int b = inc.NUMRS(i);
  v.branch = b >= 1 && b <= net.NLINK.n() ? net.IDBRN(b).view() : kNoBranch;

  const Complex V = inc.VTRAIN(i);
  const Complex I = inc.CTRAIN(i);
  float vmag = 0;
  ComplexToPolar(V, vmag, v.voltPhase);
  v.voltKV = vmag / 1000.0f;
  ComplexToPolar(I, v.current, v.currentPhase);

  const float pr = V.real() * I.real();
  const float pi = V.imag() * I.imag();
  const float P = pr + pi;
  const float qa = I.real() * V.imag();
  const float qb = V.real() * I.imag();
  const float Q = qa - qb;

  if (static_cast<double>(P) < -0.000001) {  // reverse direction
    v.current = -v.current;
    v.currentPhase = v.currentPhase - 180.0f;
    if (v.currentPhase < -180.0f) v.currentPhase = v.currentPhase + 360.0f;
  }

  const bool metric = net.METRIC == 1;  // any other value is imperial
  v.instSpeed = inc.INSTSPD(i) * 60.0f / 88.0f;
  v.avgSpeed = inc.AVSPD(i) * 60.0f / 88.0f;
  if (metric) {
    v.instSpeed = v.instSpeed * 1.609344f;
    v.avgSpeed = v.avgSpeed * 1.609344f;
  }

  const float factor = metric ? 4.44822f : 1.0f;
  const float te = inc.TEBEU(i);
  v.effort = te >= 0.0f ? TruncToInt32(te * factor + 0.5f) : TruncToInt32(te * factor - 0.5f);
  v.percentEffort = inc.PCNL(i) * 100.0f;

  const double vabs = std::sqrt(static_cast<double>(V.real()) * V.real() + static_cast<double>(V.imag()) * V.imag());
  const double iabs = std::sqrt(static_cast<double>(I.real()) * I.real() + static_cast<double>(I.imag()) * I.imag());
  const float va = static_cast<float>(vabs * iabs);
  v.powerFactor = va == 0.0f ? 1.0f : P / va;

  v.kW = P / 1000.0f;
  v.kVAr = Q / 1000.0f;
  return v;
}

void writeListingLine(RunState& st, int unit, int i, const StepValues& v) {
  static const Layout L(
      "(I1, \":\", I2, 2(\".\", I2.2), I5, TR1, A6, TR2, A4, F7.4, I5, I8, I8, F7.2, F7.2, I9, F6.1, "
      "F9.4, F7.2, F10.2, F8.2, I5, I4)");
  const IncrementValues& inc = st.inc;
  st.files.write(unit, L,
                 {v.time, static_cast<std::int32_t>(i), st.net.TRAINID(i).view(), v.branch,
                  inc.DELTA(i), inc.LS(i), inc.LSDIST(i), inc.IDGONS(i), v.instSpeed, v.avgSpeed, v.effort,
                  v.percentEffort, v.voltKV, v.voltPhase, v.current, v.currentPhase, inc.INSIM(i), inc.NPG(i)});
}

void writeDataLine(RunState& st, int unit, int i, const StepValues& v) {
  static const Layout L(
      "(I4, TR1, A4, I3, 3I2.2, I5, I8, I8, TR2, A4, F6.3, I8, F7.1, F8.3, F6.1, F8.1, F7.1, F10.1, F9.1, "
      "F7.3, F7.2, F7.2, I2, I2, TR1, A8)");
  const IncrementValues& inc = st.inc;
  st.files.write(unit, L,
                 {static_cast<std::int32_t>(i), st.net.TRAINID(i).view(), v.time, inc.LS(i),
                  inc.LSDIST(i), inc.IDGONS(i), v.branch, inc.DELTA(i), v.effort, v.percentEffort, v.voltKV,
                  v.voltPhase, v.current, v.currentPhase, v.kW, v.kVAr, v.powerFactor, v.instSpeed, v.avgSpeed,
                  inc.INSIM(i), inc.NPG(i), st.opt.FILEREF.view()});
}

void writeSlot(RunState& st, std::int32_t time, int unit, int i) {
  // A slot outside the train-slot table holds no train.
  if (!Table<std::int32_t, MAXTRN>::inside(i)) return;
  const std::int32_t insim = st.inc.INSIM(i);
  if (insim != 1 && insim != 2) return;
  const StepValues v = stepValues(st, time, i);
  if (unit <= 40) {
    writeListingLine(st, unit, i, v);
    if (st.opt.D2ON && unit == UNIT_SNP) writeDataLine(st, UNIT_D2, i, v);
  } else {
    writeDataLine(st, unit, i, v);
  }
}

}  // namespace

void WriteTrainSnapshot(RunState& st, std::int32_t INCSEC, int unit, int itrain) {
  if (itrain != -1) {
    writeSlot(st, INCSEC, unit, itrain);
    return;
  }
  static const Layout blankLine("(\" \")");
  if (unit <= 40) st.files.write(unit, blankLine);
  // Slots beyond the table's capacity hold no train.
  const int n = st.net.I10.n();
  for (int i = 1; i <= n; ++i) writeSlot(st, INCSEC, unit, i);
}

void WriteStepColumnHeadings(RunState& st, int unit) {
  static const Layout L1(
      "(\"   TRAIN    TIME    L/S LS-DIST    DIST  BNCH DELTA\", "
      "\"   TE/BE   %TE/   PANTO VOLTS   LINE  CURRENT ----\", "
      "\"-POWER-------  DISP  SPEED  SPEED      REF     \")");
  static const Layout L2(
      "(\"  DETAILS  DHHMMSS\", TR17, \"GONE\", TR12, "
      "\"    USED   BE     (KV)  (DEG)    (A)   (DEG)     \", "
      "\"(KW)   (KVAR)  FACTOR INST   AVG\", /, TR121, A6, TR1, A6)");
  // Speed unit labels by METRIC (any value but 1 is imperial), cut to 6 by A6.
  const std::string_view label = st.net.METRIC == 1 ? "(KM/H)  " : " (MPH)  ";
  st.files.write(unit, L1);
  st.files.write(unit, L2, {label, label});
}

void WriteStepOutputHeading(RunState& st, int i) {
  static const Layout L(
      "(/, \"OUTPUT OF ELECTRICAL RESULTS : STEP OUTPUT FOR\", \" TRAIN\", I5, \" FOR TIME PERIOD\", I2, \":\", "
      "I2, \".\", I2.2, \".\", I2.2, \" TO\", I2, \":\", I2, \".\", I2.2, \".\", I2.2, /, "
      "\"============================\", /, /)");
  const int unit = 40 + i;
  st.files.write(unit, L, {st.opt.STPTRN(i), SplitTime(st.opt.STPFROM(i)), SplitTime(st.opt.STPTO(i))});
  WriteStepColumnHeadings(st, unit);
}

void WriteSnapshotDataHeading(RunState& st) {
  static const Layout L("(\"TRAIN SNAPSHOT OUTPUT\", /, \"=====================\", /)");
  st.files.write(UNIT_D2, L);
  WriteStepColumnHeadings(st, UNIT_D2);
}

}  // namespace zelk
