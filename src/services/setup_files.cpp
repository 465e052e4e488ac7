#include "services/setup_files.hpp"

#include <string>

#include "services/file_creators.hpp"
#include "services/keycard_error.hpp"
#include "services/run_environment.hpp"

namespace zelk {

using textio::FileKind;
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

void namesFromSimulation(RunState& st, const std::string& arg) {
  auto& FILNAM = st.frame.FILNAM;
  const Text<100> simName(arg);
  const std::string N(simName.trimmed());
  auto nameFor = [&](int slot) { return std::string(kHere) + N + kSlots[slot - 1].ending; };

  FILNAM(SLOT_YAF) = nameFor(SLOT_YAF);
  FILNAM(SLOT_VUF) = nameFor(SLOT_VUF);
  if (!st.files.exists(FILNAM(SLOT_YAF).trimmed())) {
    static const Layout L(
        "(\"Error: simulation name supplied in command line \", \"argument is invalid; \", /, "
        "\"       input file \"\"\", A, \"\"\" not found.\")");
    st.files.write(textio::UNIT_STDOUT, L, {FILNAM(SLOT_YAF).trimmed()});
    // A failed run must not look like a completed one to the script that
    // started it: this ending has its own status.
    st.files.exitRun(1);
  }
  for (int slot = 1; slot <= 16; ++slot) FILNAM(slot) = nameFor(slot);
}

void namesFromEnvironment(RunState& st) {
  for (int slot = 1; slot <= 18; ++slot) st.frame.FILNAM(slot) = EnvValue(st.env, kSlots[slot - 1].envName);
}

void controlFileMissing(RunState& st) {
  const std::string name(st.frame.FILNAM(SLOT_VUF).trimmed());
  KeycardError(st, "zelk control file not found (" + name + ").  \rRun terminated.");
  static const Layout L("(/, \"Fatal error: zelk control file not found (\", A, \")\", /)");
  st.files.write(textio::UNIT_STDOUT, L, {name});
  st.files.exitRun(99);
}

}  // namespace

void TidyRpt(RunState& st, std::string_view name, std::string_view label) {
  if (!st.files.exists(name)) return;
  int s = st.files.open(textio::UNIT_SCRATCH, name, OpenMode::Existing, FileKind::Text);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/1");
  s = st.files.closeDelete(textio::UNIT_SCRATCH);
  if (s != 0) FatalLog(st, s + 10000, std::string(label) + "/2");
}

void SetupFiles(RunState& st) {
  auto& FILNAM = st.frame.FILNAM;
  TidyRpt(st, st.frame.ERRLOG.view(), "TidyRpt");

  if (st.env.args.size() == 1) {
    namesFromSimulation(st, st.env.args[0]);
  } else {
    namesFromEnvironment(st);
  }

  TidyRpt(st, FILNAM(SLOT_LST).view(), "OPENED/lst/delete");
  int s = st.files.open(textio::UNIT_LST, FILNAM(SLOT_LST).view(), OpenMode::OpenOrCreate, FileKind::Text);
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
