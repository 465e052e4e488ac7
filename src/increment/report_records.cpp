// Report data files 3 and 4: title lines and the two record writers.

#include "increment/report_records.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/helpers.hpp"

namespace zelk {

namespace {

// Unit word of a quantity, chosen from its first two characters.
std::string_view unitWord(std::string_view quantity) {
  std::string_view two = quantity.substr(0, 2);
  if (two == "CU") return "AMPS";
  if (two == "VO") return "KV  ";
  if (two == "MW") return "MW  ";
  if (two == "MV") return "MVAR";
  return "????";
}

// Kinds whose records carry no start time (the kind without its trailing
// blanks).
bool isInstantKind(std::string_view word) {
  static constexpr std::array<std::string_view, 5> instant = {"MAX-INST", "MIN-INST", "MAXINSTF", "MAXINSTR",
                                                               "SNAPSHOT"};
  for (std::string_view k : instant)
    if (word == k) return true;
  return false;
}

// The text cut or filled with blanks to 8 characters: the text itself when
// it has that many, else filled in `filled`.
std::string_view eightOf(std::string_view s, Text<8>& filled) {
  if (s.size() >= 8) return s.substr(0, 8);
  filled = s;
  return filled.view();
}

}  // namespace

void WriteMiscResultsHeading(RunState& st) {
  static const textio::Layout L("(\"MISCELLANEOUS RESULTS\", /, \"=====================\", /)");
  st.files.write(UNIT_D3, L);
}

void WriteStepResultsHeading(RunState& st) {
  static const textio::Layout L(
      "(\"BRANCH/FEEDER/TRANSFORMER RESULTS\", /, \"=================================\", /)");
  st.files.write(UNIT_D4, L);
}

namespace {

// Whether a time split into day, hour, minute and second fits I1, 3I2.2.
bool clockFits(std::int32_t time) { return time >= 0 && time < 10 * 86400; }

// The record as one line, its value, phase and start time written in their
// own fields: by value field (amps, other), with the start time (a kind
// other than an instant one), without it, or with the phase (a snapshot).
const textio::Layout& recordLayout(bool isAmps, bool timed, bool snapshot) {
  static const textio::Layout ampsTimed(
      "(3(A8, TR1), A15, I1, 3I2.2, TR1, I1, 3I2.2, TR1, F8.1, TR3, A4, TR12, A8)");
  static const textio::Layout ampsInstant("(3(A8, TR1), A15, TR8, I1, 3I2.2, TR1, F8.1, TR3, A4, TR12, A8)");
  static const textio::Layout ampsSnapshot(
      "(3(A8, TR1), A15, TR8, I1, 3I2.2, TR1, F8.1, TR3, A4, TR1, F6.1, \" DEG \", A8)");
  static const textio::Layout otherTimed(
      "(3(A8, TR1), A15, I1, 3I2.2, TR1, I1, 3I2.2, TR1, F10.3, TR1, A4, TR12, A8)");
  static const textio::Layout otherInstant("(3(A8, TR1), A15, TR8, I1, 3I2.2, TR1, F10.3, TR1, A4, TR12, A8)");
  static const textio::Layout otherSnapshot(
      "(3(A8, TR1), A15, TR8, I1, 3I2.2, TR1, F10.3, TR1, A4, TR1, F6.1, \" DEG \", A8)");
  if (snapshot) return isAmps ? ampsSnapshot : otherSnapshot;
  if (timed) return isAmps ? ampsTimed : otherTimed;
  return isAmps ? ampsInstant : otherInstant;
}

}  // namespace

void WriteResultRecord(RunState& st, std::string_view cls, std::string_view quantity, std::string_view kind,
                       std::string_view id, std::int32_t startTime, std::int32_t time, textio::Value value,
                       float phase, int idWidth) {
  WriteResultRecord(st.files, st.opt.FILEREF.view(), cls, quantity, kind, id, startTime, time, value, phase, idWidth);
}

void WriteResultRecord(textio::LineWriter& out, std::string_view fileRef, std::string_view cls,
                       std::string_view quantity, std::string_view kind, std::string_view id, std::int32_t startTime,
                       std::int32_t time, textio::Value value, float phase, int idWidth) {
  // The identifier and the blanks after it take columns 28 to 42.
  static const textio::Layout L(
      "(3(A8, TR1), A15, A7, TR1, I1, 3I2.2, TR1, A10, TR1, A4, TR1, A11, A8)");
  static const textio::Layout amps("(F8.1, TR2)");
  static const textio::Layout other("(F10.3)");
  static const textio::Layout phaseL("(F6.1, \" DEG \")");
  static const textio::Layout timeL("(I1, 3I2.2)");
  static const textio::FixedFit ampsFit(8, 1), otherFit(10, 3), phaseFit(6, 1);

  Text<8> clsT, quantityT, kindT;
  const std::string_view clsV = eightOf(cls, clsT), quantityV = eightOf(quantity, quantityT),
                         kindV = eightOf(kind, kindT);
  Text<15> idT;
  idT.blank();
  const std::size_t width = static_cast<std::size_t>(std::clamp(idWidth, 1, kAverageLabelWidth));
  const std::size_t given = std::min(width, id.size());
  std::copy_n(id.begin(), given, idT.c.begin());
  const std::string_view unit = unitWord(quantityV);
  const bool isAmps = unit == "AMPS";
  const std::string_view kindWord = trimRight(kindV);
  const bool snapshot = kindWord == "SNAPSHOT";
  const bool timed = !isInstantKind(kindWord);

  // Every field fits: the record is one write with nothing to report.
  const bool real = value.kind == textio::Value::Kind::Real32 || value.kind == textio::Value::Kind::Real64;
  if (real && (isAmps ? ampsFit(value.d) : otherFit(value.d)) && (!snapshot || phaseFit(phase)) &&
      clockFits(time) && (!timed || clockFits(startTime))) {
    const textio::Layout& one = recordLayout(isAmps, timed, snapshot);
    if (timed)
      out.write(UNIT_D3, one,
                     {clsV, quantityV, kindV, idT.view(), SplitTime(startTime), SplitTime(time),
                      value, unit, fileRef});
    else if (snapshot)
      out.write(UNIT_D3, one,
                     {clsV, quantityV, kindV, idT.view(), SplitTime(time), value, unit, phase,
                      fileRef});
    else
      out.write(UNIT_D3, one,
                     {clsV, quantityV, kindV, idT.view(), SplitTime(time), value, unit,
                      fileRef});
    return;
  }

  // A field that does not fit: its text is built on its own, so that its
  // diagnostic names the text it was built in.
  Text<10> valueText;
  out.writeInto(valueText.span(), isAmps ? amps : other, {value});

  Text<11> phaseText;
  phaseText.blank();
  if (snapshot) out.writeInto(phaseText.span(), phaseL, {phase});

  Text<7> startText;
  startText.blank();
  if (timed) out.writeInto(startText.span(), timeL, {SplitTime(startTime)});

  out.write(UNIT_D3, L,
                 {clsV, quantityV, kindV, idT.view(), startText.view(), SplitTime(time),
                  valueText.view(), unit, phaseText.view(), fileRef});
}

void WriteFlowRecord(RunState& st, std::string_view id, std::string_view tag, std::string_view code,
                     const TimeParts& time, Complex voltage, Complex current, Complex current2,
                     std::string_view fileRef) {
  static const textio::Layout one(
      "(A4, TR1, A2, TR1, A1, TR1, I1, 3I2.2, TR1, 2(F8.3, TR1), F7.3, TR1, F6.1, TR1, F8.1, TR1, F6.1, TR17, "
      "A8)");
  static const textio::Layout two(
      "(A4, TR1, A2, TR1, A1, TR1, I1, 3I2.2, TR1, 2(F8.3, TR1), F7.3, TR1, 2(F6.1, TR1, F8.1, TR1), F6.1, TR1, "
      "A8)");

  const float vr = voltage.real(), vi = voltage.imag();
  const float ir = current.real(), ii = current.imag();
  const float pProducts = vr * ir + vi * ii;
  const float qProducts = ir * vi - vr * ii;
  const float p = pProducts / 1000000.0f;
  const float q = qProducts / 1000000.0f;

  float imag = 0, iphase = 0, vmag = 0, vphase = 0;
  ComplexToPolar(current, imag, iphase);
  ComplexToPolar(voltage, vmag, vphase);
  const float vkv = vmag / 1000.0f;

  const Text<4> idT(id);
  const Text<2> tagT(tag);
  const Text<1> codeT(code);
  const Text<8> refT(fileRef);
  if (tagT.view() == "TR") {
    float i2mag = 0, i2phase = 0;
    ComplexToPolar(current2, i2mag, i2phase);
    st.files.write(UNIT_D4, two,
                   {idT.view(), tagT.view(), codeT.view(), time, p, q, vkv, vphase, imag, iphase, i2mag, i2phase,
                    refT.view()});
  } else {
    st.files.write(UNIT_D4, one,
                   {idT.view(), tagT.view(), codeT.view(), time, p, q, vkv, vphase, imag, iphase, refT.view()});
  }
}

}  // namespace zelk
