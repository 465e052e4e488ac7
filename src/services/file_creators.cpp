/*
 * Creates the run's report, report data and step output files under their FILNAM slots, each
 * followed by the run header block, and builds that header's five lines from the run's and the
 * simulation's details. WriteRunHeader writes the RUNHDR lines as BuildRunHeader last left them,
 * so the header should be built before any of these files is opened. A failed open, or a unit
 * whose RunFile role does not match the routine called, ends the run through FatalLog. CloseFiles
 * finishes the listing, control and YAF units.
 */
#include "services/file_creators.hpp"

#include <cctype>
#include <string>

namespace zelk {

using textio::Layout;
using textio::OpenMode;
using textio::FileKind;

namespace {

// The run header block: line 1, an empty line, lines 2 to 5, two empty lines.
const Layout& runHeaderLayout() {
  static const Layout L("(A, /, /, 4(A, /), /)");
  return L;
}

// Creates a file of the run under its FILNAM slot; a failure ends the run
// through the fatal-error log with the open status plus 10000.
void createNew(RunState& st, int unit, int slot, std::string_view label) {
  const int s = st.files.open(unit, st.frame.FILNAM(slot).view(), OpenMode::New, FileKind::Text);
  // FatalLog logs a code above 10000 as an IOSTAT code less 10000, so an open status of 29 passed
  // here as 10029 is logged as IOSTAT error code 29.
  if (s != 0) FatalLog(st, s + 10000, label);
}

}  // namespace

void SetVersion(Text<8>& version) { version = "CN-1040 "; }

void BuildRunHeader(RunState& st, const SimulationDetails& sim) {
  auto& h = st.frame.RUNHDR;
  std::string line1 = "PELTAR/TAVO electrical outputs program ZELK  (version ";
  line1 += st.frame.VERSION.trimmed();
  line1 += ")  Run on ";
  line1 += st.frame.RUNDAT.view();
  line1 += " at ";
  line1 += st.frame.RUNTIM.view();
  h(1) = line1;
  h(2) = "Simulation details:";

  static const Layout L3("(\"   Simulation was run on \", A8, \" at \", A8)");
  static const Layout L4("(\"   Run title: \", A)");
  static const Layout L5("(\"   Simulator version \", A)");
  st.files.writeInto(h(3).span(), L3, {sim.SIMDAT, sim.SIMTIM});
  st.files.writeInto(h(4).span(), L4, {sim.TITLE});
  st.files.writeInto(h(5).span(), L5, {sim.SIMVER});
}

void WriteRunHeader(RunState& st, int unit) {
  const auto& h = st.frame.RUNHDR;
  st.files.write(unit, runHeaderLayout(), {h(1).view(), h(2).view(), h(3).view(), h(4).view(), h(5).view()});
}

void OpenFile(RunState& st, int unit) {
  const RunFile* f = FindRunFile(unit);
  if (f && f->role == FileRole::Report) {
    // A report file already open is left as it is, so a second call writes no second header.
    if (st.files.isOpen(unit)) return;
    std::string tag = "OpenFile/";
    for (char c : f->label) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Text<40> label(tag);
    createNew(st, unit, f->slot, label.view());
    WriteRunHeader(st, unit);
    return;
  }
  static const Layout LU("(\"Attempt to open unknown unit\", I4, \" in OpenFile\")");
  Text<100> message;
  st.files.writeInto(message.span(), LU, {static_cast<std::int32_t>(unit)});
  FatalLog(st, 111, message.view());
}

void DFHDR(RunState& st, int unit) {
  const RunFile* f = FindRunFile(unit);
  if (f && f->role == FileRole::ReportData) {
    // Report data files are numbered from 1: the slot SLOT_D1 gives k = 1, so its label is
    // "DFHDR/1".
    const int k = f->slot - SLOT_D1 + 1;
    createNew(st, unit, f->slot, "DFHDR/" + std::to_string(k));
  } else {
    static const Layout LE("(\" *** ERROR: routine DFHDR called for an unsupported\", \" unit no. (\", I3, \")\")");
    st.files.write(UNIT_LST, LE, {static_cast<std::int32_t>(unit)});
    FatalLog(st, 789, "DFHDR");
  }
  WriteRunHeader(st, unit);
}

void OpenDSfile(RunState& st, int unit) {
  const RunFile* f = FindRunFile(unit);
  if (!f || f->role != FileRole::StepOutput) {
    static const Layout LE("(\" *** ERROR: routine OpenDSfile called for an \", \"unsupported unit no. (\", I3, \")\")");
    st.files.write(textio::UNIT_STDOUT, LE, {static_cast<std::int32_t>(unit)});
    FatalLog(st, 790, "OpenDSfile");
  }
  const int k = f->slot - SLOT_DS1 + 1;
  createNew(st, unit, f->slot, "OpenDSfile/" + std::to_string(k));
  WriteRunHeader(st, unit);
}

void CloseFiles(RunState& st) {
  // Only the listing gets an end-of-file mark before it is closed.
  st.files.endfile(UNIT_LST);
  st.files.close(UNIT_LST);
  st.files.close(UNIT_CTL);
  st.files.close(UNIT_YAF);
}

}  // namespace zelk
