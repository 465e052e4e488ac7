#include "services/setup_files.hpp"

#include <optional>
#include <string>

#include "services/file_creators.hpp"
#include "services/keycard_error.hpp"
#include "services/run_environment.hpp"

namespace zelk {

using textio::FileKind;
using textio::Files;
using textio::Layout;
using textio::OpenMode;

namespace {

// The prefix that names the current directory.
constexpr std::string_view kHere = "./";

// The name of a slot in simulation-name mode.
std::string simulationFileName(const RunState& st, int slot) {
  const Text<100> simName(st.env.args[0]);
  return std::string(kHere) + std::string(simName.trimmed()) + std::string(RunFileAt(slot).ending);
}

std::string slotName(const RunState& st, int slot) {
  if (st.env.args.size() == 1) return simulationFileName(st, slot);
  return EnvValue(st.env, RunFileAt(slot).variable);
}

// The names of the two input files come first, so that every stale-file
// deletion, the fatal-error log's included, can keep its hands off them.
void inputNames(RunState& st) {
  for (const RunFile& f : kRunFiles)
    if (f.role == FileRole::Input) st.frame.FILNAM(f.slot) = slotName(st, f.slot);
}

// The output names; in simulation-name mode only when the electrical output
// file exists.
void outputNames(RunState& st) {
  auto& FILNAM = st.frame.FILNAM;
  if (st.env.args.size() == 1 && !st.files.exists(FILNAM(SLOT_YAF).trimmed())) {
    static const Layout L(
        "(\"Error: simulation name supplied in command line \", \"argument is invalid; \", /, "
        "\"       input file \"\"\", A, \"\"\" not found.\")");
    st.files.write(textio::UNIT_STDOUT, L, {FILNAM(SLOT_YAF).trimmed()});
    // A failed run must not look like a completed one to the script that
    // started it: this ending has its own status.
    st.files.exitRun(1);
  }
  for (const RunFile& f : kRunFiles)
    if (f.role != FileRole::Input) FILNAM(f.slot) = slotName(st, f.slot);
}

// A label of the fatal-error log for the file of a slot: "OPENED/lst".
std::string openedLabel(int slot) { return "OPENED/" + std::string(RunFileAt(slot).label); }

// With no simulation name and no listing named, the run ends in the
// fatal-error log: one line first says what was wanted.
void hintWhenNothingNamed(RunState& st) {
  if (st.env.args.size() == 1) return;
  const Text<400> listing(EnvValue(st.env, RunFileAt(SLOT_LST).variable));
  if (!listing.isBlank()) return;
  static const Layout L(
      "(\"zelk: no single simulation name given and SHFILE1 not set: run \"\"zelk NAME\"\" \", "
      "\"beside NAME.yaf and NAME.vuf, or see \"\"zelk --help\"\"\")");
  st.files.write(textio::UNIT_STDERR, L);
}

void controlFileMissing(RunState& st) {
  const std::string name(st.frame.FILNAM(SLOT_VUF).trimmed());
  KeycardError(st, "zelk control file not found (" + name + ").  \rRun terminated.");
  static const Layout L("(/, \"Fatal error: zelk control file not found (\", A, \")\", /)");
  st.files.write(textio::UNIT_STDOUT, L, {name});
  st.files.exitRun(99);
}

}  // namespace

bool IsRunFile(const RunState& st, const Files::FileId& id, int except) {
  for (const RunFile& f : kRunFiles)
    if (f.role == FileRole::Input && st.files.resolvedId(st.frame.FILNAM(f.slot).view()) == id) return true;
  return st.files.holdsOpen(id, except) || st.files.isStandardStream(id);
}

void TidyRpt(RunState& st, std::string_view name, std::string_view label) {
  // Only a file, or a link that leads nowhere or to a file, is deleted (a
  // link as itself); a folder, device, pipe or socket of the name, or a link
  // that leads to one, stays in place.
  using Kind = Files::EntryKind;
  const Kind kind = st.files.entryKind(name);
  if (kind == Kind::Link) {
    const Kind target = st.files.resolvedKind(name);
    if (target != Kind::Missing && target != Kind::Regular) return;
  } else if (kind != Kind::Regular) {
    return;
  }
  // Neither the name nor what it leads to may be one of the run's own files.
  const auto isRunFile = [&](const std::optional<Files::FileId>& id) {
    return id && IsRunFile(st, *id, UNIT_SCRATCH);
  };
  int s = isRunFile(st.files.entryId(name)) || isRunFile(st.files.resolvedId(name))
              ? textio::ST_OPEN_FAILURE
              : st.files.openEntry(UNIT_SCRATCH, name);
  // A file locked by a live run is that run's listing.
  if (s == 0) s = st.files.lockUnit(UNIT_SCRATCH);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/1");
  s = st.files.closeDelete(UNIT_SCRATCH);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/2");
}

void SetupFiles(RunState& st) {
  auto& FILNAM = st.frame.FILNAM;
  hintWhenNothingNamed(st);
  inputNames(st);
  TidyRpt(st, st.frame.ERRLOG.view(), "TidyRpt");

  outputNames(st);

  TidyRpt(st, FILNAM(SLOT_LST).view(), openedLabel(SLOT_LST) + "/delete");
  int s = st.files.open(UNIT_LST, FILNAM(SLOT_LST).view(), OpenMode::OpenOrCreate, FileKind::Text);
  // The run keeps its listing locked until it closes it: the stale-file step
  // of another run of the same names stops at it.
  if (s == 0) s = st.files.lockUnit(UNIT_LST);
  if (s != 0) FatalLog(st, s + 10000, openedLabel(SLOT_LST));

  s = st.files.open(UNIT_CTL, FILNAM(SLOT_VUF).view(), OpenMode::Existing, FileKind::Text);
  if (s == textio::ST_NOT_FOUND) controlFileMissing(st);
  if (s != 0) FatalLog(st, s + 10000, openedLabel(SLOT_VUF));

  s = st.files.open(UNIT_YAF, FILNAM(SLOT_YAF).view(), OpenMode::Existing, FileKind::Binary);
  if (s != 0) FatalLog(st, s + 10000, openedLabel(SLOT_YAF));

  // The report data files, the step-output files, then the reports.
  for (const RunFile& f : kRunFiles)
    if (IsCreatedNew(f)) TidyRpt(st, FILNAM(f.slot).view(), openedLabel(f.slot));
}

}  // namespace zelk
