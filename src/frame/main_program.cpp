#include "frame/main_program.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "control/keycards.hpp"
#include "frame/listing.hpp"
#include "increment/increment.hpp"
#include "increment/report_records.hpp"
#include "increment/train_steps.hpp"
#include "reports/reports.hpp"
#include "services/file_creators.hpp"
#include "services/run_environment.hpp"
#include "services/setup_files.hpp"
#include "services/usage.hpp"
#include "simfile/increment_source.hpp"
#include "simfile/simfile.hpp"
#include "pipeline/pipeline.hpp"
#include "common/seed_accumulators.hpp"

namespace zelk {

using textio::Layout;

namespace {

// Whether the command line is the one argument `word` (its first 64
// characters, trailing blanks ignored, letters as written).
bool isSoleArgument(const RunEnvironment& env, std::string_view word) {
  if (env.args.size() != 1) return false;
  return trimRight(std::string_view(env.args[0]).substr(0, 64)) == word;
}

[[noreturn]] void answerVersion(RunState& st) {
  static const Layout L("(A, TR1, A)");
  st.files.write(textio::UNIT_STDOUT, L, {kProgramTag, st.frame.VERSION.view()});
  st.files.stop();
}

[[noreturn]] void answerHelp(RunState& st) {
  WriteUsage(st);
  st.files.stop();
}

// A sole argument that begins with "--" and is no option of the program is
// not taken as a simulation name: one line says so, and no file is touched.
[[noreturn]] void refuseOption(RunState& st) {
  static const Layout L("(\"zelk: unknown option \"\"\", A, \"\"\"; see \"\"zelk --help\"\"\")");
  st.files.write(textio::UNIT_STDERR, L, {std::string_view(st.env.args[0])});
  st.files.exitRun(2);
}

void writeRunHeaderAndKeycardHeading(RunState& st) {
  const auto& net = st.net;
  BuildRunHeader(st, {net.SIMDAT.view(), net.SIMTIM.view(), net.TITLE.view(), net.SIMVER.view()});
  WriteRunHeader(st, UNIT_LST);
  static const Layout L("(/, /, \"Input keycard listing \", 12(\"----\"), /)");
  st.files.write(UNIT_LST, L);
}

[[noreturn]] void stopOnControlErrors(RunState& st) {
  static const Layout L("(/, /, \"Run terminated due to control data error(s).\", /, /)");
  st.files.write(UNIT_LST, L);
  st.files.write(textio::UNIT_STDOUT, L);
  st.files.exitRun(999);
}

void openStepOutputFiles(RunState& st) {
  const int nstep = st.opt.NSTEP.n();
  for (int i = 1; i <= nstep; ++i) {
    OpenDSfile(st, UNIT_DS1 + i - 1);
    WriteStepOutputHeading(st, i);
  }
}

void openReportDataFiles(RunState& st) {
  const auto& opt = st.opt;
  if (opt.D1ON) {
    DFHDR(st, UNIT_D1);
    WriteTrainSummaryFileHeading(st);
  }
  if (opt.D3ON) {
    DFHDR(st, UNIT_D3);
    WriteMiscResultsHeading(st);
  }
  if (opt.D2ON) {
    DFHDR(st, UNIT_D2);
    WriteSnapshotDataHeading(st);
  }
  if (opt.D4ON) {
    DFHDR(st, UNIT_D4);
    WriteStepResultsHeading(st);
  }
}

// The next increment of a pass, after a safe point: a signal that asked the
// run to stop ends it here, between two increments.
bool nextIncrement(RunState& st, IncrementSource& increments) {
  st.files.stopIfInterrupted();
  return increments.next();
}

// The lines of a run that a signal stopped: the same words on the listing
// (where it is still open) and on standard error. A failure to write them
// leaves the ending its status.
void writeInterrupted(RunState& st, int signal) noexcept {
  static const Layout LLST("(/, /, \"Run interrupted by \", A, \".\")");
  static const Layout LERR("(\"Run interrupted by \", A, \".\")");
  try {
    const std::string name = textio::signalName(signal);
    try {
      if (st.files.isOpen(UNIT_LST)) st.files.write(UNIT_LST, LLST, {name});
    } catch (const RunEnd&) {
    }
    st.files.write(textio::UNIT_STDERR, LERR, {name});
  } catch (...) {
  }
}

bool incrementListed(const RunOptions& opt, std::int32_t INCSEC) {
  if (opt.LISTOPT == 0 || opt.LISTOPT == 3) return false;
  return opt.LISTOPT == 1 || (opt.LISTFROM <= INCSEC && INCSEC <= opt.LISTTO);
}

[[noreturn]] void MainProgram(RunState& st) {
  auto& frame = st.frame;
  auto& net = st.net;
  auto& opt = st.opt;
  auto& per = st.per;

  // Start-up.
  SetFlushToZero();
  SetVersion(frame.VERSION);
  if (isSoleArgument(st.env, "-version") || isSoleArgument(st.env, "--version")) answerVersion(st);
  if (isSoleArgument(st.env, "--help") || isSoleArgument(st.env, "-h")) answerHelp(st);
  if (st.env.args.size() == 1 && st.env.args[0].starts_with("--")) refuseOption(st);
  SetupFiles(st);
  SetRunDateTime(st, ReadLocalClock(st.env));

  // First pass: only the time of the last increment is wanted. The second
  // pass reads every voltage and current before it uses one, so the first
  // leaves them unread. Both take their increments from the decoder stage.
  IncrementSource increments(st);
  ReadNetwork(st);
  increments.start(false);
  while (nextIncrement(st, increments)) st.progress.tick(Pass::First, increments.readAt());
  st.files.rewind(UNIT_YAF);

  writeRunHeaderAndKeycardHeading(st);

  // Run window.
  net.ENDSEC = st.inc.INCSEC;
  net.BEGSEC = RunStartSecond(net.TSTART);

  // Second pass and control data. The increments are decoded from here on,
  // behind the control data and the files before the loop.
  ReadNetwork(st);
  increments.start(true);
  const bool CTLOK = ReadKeycards(st);
  if (opt.LISTOPT != 0) WriteNetworkListing(st);
  if (!CTLOK) stopOnControlErrors(st);

  // Files and accumulators before the loop.
  openStepOutputFiles(st);
  per.PWEND = WrapAdd(opt.PWSTART, opt.PWPER);
  per.RMSEND = WrapAdd(net.BEGSEC, opt.RMSPER);
  SeedAccumulators(st);
  PipelineOf(st).matches = BuildRowMatches(net, opt);
  openReportDataFiles(st);
  if (opt.RMSPER != 0) OpenFile(st, UNIT_RMS);

  // Main loop, once per clock increment, to the end of the file.
  const int nstep = opt.NSTEP.n();
  while (nextIncrement(st, increments)) {
    st.progress.tick(Pass::Second, increments.readAt());
    const std::int32_t INCSEC = st.inc.INCSEC;
    net.VRELXA = static_cast<float>(st.inc.IVRLXA) / 1000.0f;
    net.VRELXB = static_cast<float>(st.inc.IVRLXB) / 1000.0f;
    net.VRELXC = static_cast<float>(st.inc.IVRLXC) / 1000.0f;
    per.RMSWT = per.RMSWT + 1.0f;
    if (incrementListed(opt, INCSEC)) WriteIncrementListing(st);
    ProcessIncrement(st, INCSEC);
    if (opt.RMSPER != 0 && INCSEC >= per.RMSEND) {
      WriteRmsReport(st, INCSEC);
      per.RMSEND = WrapAdd(per.RMSEND, opt.RMSPER);
    }
    for (int i = 1; i <= nstep; ++i) {
      if (opt.STPFROM(i) <= INCSEC && INCSEC <= opt.STPTO(i))
        WriteTrainSnapshot(st, INCSEC, UNIT_DS1 + i - 1, opt.STPTRN(i));
    }
  }

  // End of run. Every report, data and step-output file is flushed and
  // closed, and standard output and error have taken every line, before the
  // listing says the run is complete; the listing is closed before standard
  // output says so. A failure on the way ends the run with 38, its line for
  // each file that lost bytes, and no "Run completed." anywhere. A signal
  // that asks the run to stop ends it at the last safe point, before the
  // listing says so; one that comes after it is let be.
  WriteFinalReports(st);
  st.files.closeAllBut({UNIT_LST, UNIT_CTL, UNIT_YAF});
  st.files.flushAll();
  st.files.passLastSafePoint();
  static const Layout LDONE("(/, /, \"Run completed.\")");
  st.files.write(UNIT_LST, LDONE);
  CloseFiles(st);
  st.files.write(textio::UNIT_STDOUT, LDONE);
  st.files.exitRun(0);
}

}  // namespace

void SetRunDateTime(RunState& st, const LocalClock& clock) {
  std::string d = clock.date;  // yyyymmdd
  std::string t = clock.time;  // hhmmss.mmm
  d.resize(8, '0');
  t.resize(6, '0');
  std::string date;
  date.append(d.substr(6, 2)).append("/").append(d.substr(4, 2)).append("/").append(d.substr(2, 2));
  std::string time;
  time.append(t.substr(0, 2)).append(":").append(t.substr(2, 2)).append(":").append(t.substr(4, 2));
  st.frame.RUNDAT = date;
  st.frame.RUNTIM = time;
}

std::int32_t RunStartSecond(float TSTART) {
  return TruncToInt32(0.5f + TSTART);
}

Fault CurrentFault() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return {41, "insufficient virtual memory", ""};
  } catch (const std::exception& e) {
    return {8, "internal error: ", e.what()};
  } catch (...) {
    return {8, "internal error: ", "unknown exception"};
  }
}

int RunMain(RunState& st) {
  try {
    MainProgram(st);
  } catch (const RunEnd& e) {
    if (e.signal != 0) writeInterrupted(st, e.signal);
    return st.files.finish(e.status);
  } catch (...) {
    const Fault f = CurrentFault();
    return st.files.finishAfterFault(f.status, f.text, f.detail);
  }
}

}  // namespace zelk
