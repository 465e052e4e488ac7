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

struct SlotName {
  const char* ending;   // simulation-name mode
  const char* envName;  // environment mode
};

// FILNAM slots 1 to 18.
constexpr SlotName kSlots[18] = {
    {".zelk.d1", "SHFILE21"},  {".zelk.d2", "SHFILE22"},  {".zelk.d3", "SHFILE23"},  {".zelk.d4", "SHFILE24"},
    {".zelk.ds1", "SHFILE41"}, {".zelk.ds2", "SHFILE42"}, {".zelk.ds3", "SHFILE43"}, {".zelk.ds4", "SHFILE44"},
    {".zelk.ds5", "SHFILE45"}, {".zelk.pwr", "SHFILE5"},  {".zelk.vlt", "SHFILE6"},  {".zelk.hvt", "SHFILE7"},
    {".zelk.mxn", "SHFILE8"},  {".zelk.snp", "SHFILE10"}, {".zelk.rms", "SHFILE12"}, {".zelk.lst", "SHFILE1"},
    {".vuf", "SHFILE2"},       {".yaf", "SHFILE3"},
};

// The prefix that names the current directory.
constexpr std::string_view kHere = "./";

// Labels of the stale report files, slots 10 to 15.
constexpr const char* kReportLabels[6] = {"OPENED/pwr", "OPENED/vlt", "OPENED/hvt",
                                          "OPENED/mxn", "OPENED/snp", "OPENED/rms"};

// The name of a slot in simulation-name mode.
std::string simulationFileName(const RunState& st, int slot) {
  const Text<100> simName(st.env.args[0]);
  return std::string(kHere) + std::string(simName.trimmed()) + kSlots[slot - 1].ending;
}

std::string slotName(const RunState& st, int slot) {
  if (st.env.args.size() == 1) return simulationFileName(st, slot);
  return EnvValue(st.env, kSlots[slot - 1].envName);
}

// The names of the two input files come first, so that every stale-file
// deletion, the fatal-error log's included, can keep its hands off them.
void inputNames(RunState& st) {
  for (int slot : {SLOT_VUF, SLOT_YAF}) st.frame.FILNAM(slot) = slotName(st, slot);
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
  for (int slot = 1; slot <= 16; ++slot) FILNAM(slot) = slotName(st, slot);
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
  for (int slot : {SLOT_VUF, SLOT_YAF})
    if (st.files.resolvedId(st.frame.FILNAM(slot).view()) == id) return true;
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
    return id && IsRunFile(st, *id, textio::UNIT_SCRATCH);
  };
  int s = isRunFile(st.files.entryId(name)) || isRunFile(st.files.resolvedId(name))
              ? textio::ST_OPEN_FAILURE
              : st.files.openEntry(textio::UNIT_SCRATCH, name);
  // A file locked by a live run is that run's listing.
  if (s == 0) s = st.files.lockUnit(textio::UNIT_SCRATCH);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/1");
  s = st.files.closeDelete(textio::UNIT_SCRATCH);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/2");
}

void SetupFiles(RunState& st) {
  auto& FILNAM = st.frame.FILNAM;
  inputNames(st);
  TidyRpt(st, st.frame.ERRLOG.view(), "TidyRpt");

  outputNames(st);

  TidyRpt(st, FILNAM(SLOT_LST).view(), "OPENED/lst/delete");
  int s = st.files.open(textio::UNIT_LST, FILNAM(SLOT_LST).view(), OpenMode::OpenOrCreate, FileKind::Text);
  // The run keeps its listing locked until it closes it: the stale-file step
  // of another run of the same names stops at it.
  if (s == 0) s = st.files.lockUnit(textio::UNIT_LST);
  if (s != 0) FatalLog(st, s + 10000, "OPENED/lst");

  s = st.files.open(textio::UNIT_CTL, FILNAM(SLOT_VUF).view(), OpenMode::Existing, FileKind::Text);
  if (s == textio::ST_NOT_FOUND) controlFileMissing(st);
  if (s != 0) FatalLog(st, s + 10000, "OPENED/vuf");

  s = st.files.open(textio::UNIT_YAF, FILNAM(SLOT_YAF).view(), OpenMode::Existing, FileKind::Binary);
  if (s != 0) FatalLog(st, s + 10000, "OPENED/yaf");

  for (int k = 1; k <= 4; ++k) TidyRpt(st, FILNAM(SLOT_D1 + k - 1).view(), "OPENED/d" + std::to_string(k));
  for (int k = 1; k <= 5; ++k) TidyRpt(st, FILNAM(SLOT_DS1 + k - 1).view(), "OPENED/ds" + std::to_string(k));
  for (int k = 0; k < 6; ++k) TidyRpt(st, FILNAM(SLOT_PWR + k).view(), kReportLabels[k]);
}

}  // namespace zelk
