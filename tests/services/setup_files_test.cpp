// File set-up, the file creators and the fatal-error log, driven in-process
// in a temporary folder.

#include "services/setup_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "common/run_files.hpp"
#include "services/file_creators.hpp"
#include "support/run_support.hpp"

namespace zelk {
namespace {

using test::InProcessRun;
using test::RunResult;

using test::pad;

// A number right-justified in `columns` columns, as an I field writes it.
std::string width(int n, int columns) {
  // If n has more digits than columns, max(0, ...) gives no padding and the number is not cut; for
  // example, width(7, 3) gives "  7".
  std::string s = std::to_string(n);
  return std::string(static_cast<std::size_t>(std::max(0, columns - static_cast<int>(s.size()))), ' ') + s;
}

// The first file number above 0 that is no file of the run's table and none
// of the file table's own.
int UnknownUnit() {
  // The loop has no upper bound and relies on some number above 0 being free of both tables.
  for (int unit = 1;; ++unit)
    if (!FindRunFile(unit) && unit != textio::UNIT_STDOUT && unit != UNIT_FATAL && unit != UNIT_SCRATCH) return unit;
}

// Creates a file of the run through its creator, as a run does.
void create(RunState& st, int unit) {
  // FindRunFile(unit) is dereferenced without a check, so unit must belong to the run's table. The
  // role picks the creator: DFHDR for report data, OpenDSfile for step output, and OpenFile for
  // every other file.
  switch (FindRunFile(unit)->role) {
    case FileRole::ReportData: DFHDR(st, unit); break;
    case FileRole::StepOutput: OpenDSfile(st, unit); break;
    default: OpenFile(st, unit); break;
  }
}

// This is the line a run prints on standard output once it has written the fatal-error log.
const std::string kPointer = "A fatal error has occurred; see FatalZelkError.log for details\r\n";

// The fatal-error log of a run whose clock is testClock().
std::string fatalLog(const std::string& codeLine, const std::string& label) {
  // The program version and the fixed clock's date and time lines are fixed text; only the code
  // line and the routine label vary between cases.
  return "A fatal Zelk error has occurred.\r\n\r\nPgm Vsn  : CN-1040 \r\nDate/time: 20261215 103000\r\n" + codeLine +
         "\r\nRoutine  : " + label + "\r\nEnd of error log.\r\n";
}

// A run folder with the two input files of simulation `name`.
void writeInputs(InProcessRun& r, const std::string& name) {
  // The set-up only needs the two input files to exist, so their content does not matter.
  r.dir.write(name + ".yaf", "not read by the set-up");
  r.dir.write(name + ".vuf", "");
}

TEST(VersionAnswer, OneArgumentMinusVersionOnly) {
  // The earlier log is written first to show that the version answer neither deletes nor replaces
  // it, and that it creates no other file.
  InProcessRun r({"-version"});
  r.dir.write("FatalZelkError.log", "an earlier run's log");
  const RunResult res = r.run();
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "PELTAR/TAVO zelk CN-1040 \r\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(r.dir.files(), std::vector<std::string>{"FatalZelkError.log"});
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), "an earlier run's log");

  InProcessRun blanks({"-version   "});  // trailing blanks are ignored
  EXPECT_EQ(blanks.run().out, "PELTAR/TAVO zelk CN-1040 \r\n");
}

TEST(VersionAnswer, OtherFormsAreRuns) {
  // Upper case names a simulation (whose electrical output file is missing).
  InProcessRun upper({"-VERSION"});
  RunResult res = upper.run();
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.out.find("\"./-VERSION.yaf\""), std::string::npos) << res.out;

  // As one of two arguments it is environment mode: no listing name.
  InProcessRun two({"-version", "x"});
  // Two arguments select environment mode, where no SHFILE1 gives no listing name; that is IOSTAT
  // 29, reported as status 10029.
  res = two.run();
  EXPECT_EQ(res.status, 10029);
  EXPECT_EQ(res.out, kPointer);
}

TEST(SimulationName, MissingElectricalOutputFileEndsWithStatusOne) {
  InProcessRun r({"sim"});
  // A stale log, the control file and an old listing are laid down so the test shows which step
  // runs before the missing electrical output file ends the run.
  r.dir.write("FatalZelkError.log", "old");
  r.dir.write("sim.vuf", "");
  r.dir.write("sim.zelk.lst", "old listing");
  const RunResult res = r.run();
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out,
            "Error: simulation name supplied in command line argument is invalid; \r\n"
            "       input file \"./sim.yaf\" not found.\r\n");
  EXPECT_EQ(res.err, "");
  // Only the old fatal-error log is gone; the old listing is untouched.
  EXPECT_EQ(r.dir.files(), (std::vector<std::string>{"sim.vuf", "sim.zelk.lst"}));
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), "old listing");
}

TEST(SimulationName, MissingControlFileGivesErrorBlockAndStatus99) {
  InProcessRun r({"sim"});
  r.dir.write("sim.yaf", "");
  const RunResult res = r.run();
  // Here the listing is already created, so the error block goes into it between two lines of 100
  // dashes, and the run ends with status 99.
  EXPECT_EQ(res.status, 99);
  EXPECT_EQ(res.out, "\r\nFatal error: zelk control file not found (./sim.vuf)\r\n\r\n");
  const std::string dashes(100, '-');
  // The expected bytes include a lone "\r" before "Run terminated."; the listing must match it
  // byte for byte.
  EXPECT_EQ(r.dir.read("sim.zelk.lst"),
            dashes + "\r\nERROR: zelk control file not found (./sim.vuf).  \rRun terminated.\r\n" + dashes + "\r\n");
}

TEST(SimulationName, NamesFromTheFirst100CharactersWithoutTrailingBlanks) {
  // One case checks that the name is cut to its first 100 characters and the other that trailing
  // blanks are dropped.
  const std::string name100(100, 'n');
  struct Case {
    std::string arg, stem;
  } cases[] = {
      {name100 + std::string(20, 'x'), name100},
      {"demo   ", "demo"},
  };
  for (const auto& c : cases) {
    InProcessRun r({c.arg});
    writeInputs(r, c.stem);
    const RunResult res = r.call([](RunState& st) { SetupFiles(st); });
    ASSERT_EQ(res.status, 0) << res.out << res.err;
    const auto& F = r.state().frame.FILNAM;
    for (const RunFile& f : kRunFiles)
      EXPECT_EQ(F(f.slot).view(), pad("./" + c.stem + std::string(f.ending), 400)) << "slot " << f.slot;
    EXPECT_TRUE(r.dir.exists(c.stem + ".zelk.lst"));
  }
}

TEST(SetupFiles, DeletesStaleOutputsAndRecreatesTheListing) {
  InProcessRun r({"sim"});
  writeInputs(r, "sim");
  for (const char* stale : {"sim.zelk.lst", "sim.zelk.d3", "sim.zelk.ds5", "sim.zelk.pwr", "sim.zelk.rms",
                            "FatalZelkError.log"})
    r.dir.write(stale, "stale");
  // The other simulation's report must survive, because only files of this simulation's own names
  // are removed.
  r.dir.write("other.zelk.pwr", "another simulation's");
  const RunResult res = r.call([](RunState& st) {
    SetupFiles(st);
    EXPECT_TRUE(st.files.isOpen(UNIT_LST) && st.files.isOpen(UNIT_YAF) && st.files.isOpen(UNIT_CTL));
  });
  ASSERT_EQ(res.status, 0);
  // After set-up only the inputs and a newly created, empty listing are left; every stale output
  // and the old fatal log are gone.
  EXPECT_EQ(r.dir.files(), (std::vector<std::string>{"other.zelk.pwr", "sim.vuf", "sim.yaf", "sim.zelk.lst"}));
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), "");
}

TEST(EnvironmentMode, NamesFromShfileVariables) {
  InProcessRun r;
  // Each file first gets the name "f<slot>.txt". The two inputs are then renamed to paths in a
  // subfolder, which shows that environment names are used as given, with no "./" added.
  for (const RunFile& f : kRunFiles) r.env[std::string(f.variable)] = "f" + std::to_string(f.slot) + ".txt";
  r.env[std::string(RunFileAt(SLOT_VUF).variable)] = "in/control";
  r.env[std::string(RunFileAt(SLOT_YAF).variable)] = "in/simulation";
  std::filesystem::create_directory(r.dir / "in");
  r.dir.write("in/control", "");
  r.dir.write("in/simulation", "");
  // The stale file stands under the power report's name; the listing's name is the one set-up must
  // create.
  const std::string stale = "f" + std::to_string(SLOT_PWR) + ".txt", listing = "f" + std::to_string(SLOT_LST) + ".txt";
  r.dir.write(stale, "stale power average report");
  const RunResult res = r.call([](RunState& st) { SetupFiles(st); });
  ASSERT_EQ(res.status, 0) << res.out;
  const auto& F = r.state().frame.FILNAM;
  for (const RunFile& f : kRunFiles) {
    // Inputs are skipped here because their names were overridden above and are checked
    // separately.
    if (f.role == FileRole::Input) continue;
    EXPECT_EQ(F(f.slot).trimmed(), "f" + std::to_string(f.slot) + ".txt");
  }
  EXPECT_EQ(F(SLOT_VUF).trimmed(), "in/control");
  EXPECT_EQ(F(SLOT_YAF).trimmed(), "in/simulation");
  EXPECT_FALSE(r.dir.exists(stale));
  EXPECT_TRUE(r.dir.exists(listing));
}

TEST(EnvironmentMode, ListingNameUnsetEndsInFatalLog) {
  InProcessRun r;  // also with the simulation name's two arguments
  // Only the control file is named, so set-up fails at the listing, the first name it needs; the
  // log label is "OPENED/lst".
  r.env["SHFILE2"] = "c.vuf";
  const RunResult res = r.run();
  EXPECT_EQ(res.status, 10029);
  EXPECT_EQ(res.out, kPointer);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   29", "OPENED/lst"));
}

TEST(EnvironmentMode, MissingElectricalOutputFileEndsInFatalLog) {
  InProcessRun r;
  r.env = {{"SHFILE1", "run.lst"}, {"SHFILE2", "run.vuf"}, {"SHFILE3", "run.yaf"}};
  r.dir.write("run.vuf", "");
  const RunResult res = r.run();
  // In environment mode a missing electrical output file is fatal (status 10029); in
  // simulation-name mode the same case only ends with status 1.
  EXPECT_EQ(res.status, 10029);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   29", "OPENED/yaf"));
}

TEST(FatalLog, UnwritableFolderGivesSecondaryErrorLines) {
  // A folder that no longer exists takes no new file, whoever runs the test.
  InProcessRun r;
  const std::filesystem::path gone = r.dir / "gone";
  std::filesystem::create_directory(gone);
  r.runIn(gone);
  r.env = {{"SHFILE1", "x.lst"}};
  const RunResult res = r.call([&](RunState& st) {
    // The folder is removed only after the run has started in it, so every file created there
    // fails, including the fatal-error log.
    std::filesystem::remove(gone);
    SetupFiles(st);
  });
  EXPECT_EQ(res.status, 10029);
  // Standard error reports both the primary code and the code of the failed log write, each in 7
  // columns.
  EXPECT_EQ(res.err,
            "Fatal error  10029 encountered but further error occurred trying to write to fatal error log\r\n"
            " (secondary error code was     29)\r\n");
  EXPECT_EQ(res.out, kPointer);
}

TEST(FatalLog, PermissionDeniedInSimulationNameMode) {
  // Root passes every permission check, so a read-only folder would not stop the run from creating
  // files.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  InProcessRun r({"sim"});
  writeInputs(r, "sim");
  std::filesystem::permissions(r.dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const RunResult res = r.run();
  // Permissions are restored before any expectation so the temporary folder can still be removed
  // when a check fails.
  std::filesystem::permissions(r.dir.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(res.status, 10009);
  EXPECT_EQ(res.err,
            "Fatal error  10009 encountered but further error occurred trying to write to fatal error log\r\n"
            " (secondary error code was      9)\r\n");
}

TEST(FatalLog, ProgramCodesAndLabelsAtTheirLength) {
  struct Case {
    int code;
    std::string label, codeLine;
  } cases[] = {
      {789, "DFHDR", "STOP code:   789"},
      {10000, "edge", "STOP code: 10000"},
      {10010, pad("OpenFile/RMS", 40), "IOSTAT error code:   10"},
  };
  for (const auto& c : cases) {
    InProcessRun r;
    const RunResult res = r.call([&](RunState& st) { FatalLog(st, c.code, c.label); });
    EXPECT_EQ(res.status, c.code);
    EXPECT_EQ(res.out, kPointer);
    EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog(c.codeLine, c.label));
  }
}

// --- the file creators, after a set-up in simulation-name mode ---

class Creators : public ::testing::Test {
 protected:
  // Every test of this fixture starts from one simulation-name set-up of "sim" with its inputs in
  // place.
  InProcessRun r{{"sim"}};
  void SetUp() override {
    writeInputs(r, "sim");
    ASSERT_EQ(r.call([](RunState& st) {
                 SetupFiles(st);
                 // Fixed header lines replace the built ones so that header() can predict every
                 // created file's first eight lines.
                 st.frame.RUNHDR(1) = "header line 1";
                 for (int k = 2; k <= 5; ++k) st.frame.RUNHDR(k) = "line " + std::to_string(k);
               }).status,
              0);
  }
  RunResult call(std::function<void(RunState&)> f) { return r.call(f); }
  std::string header() const {
    return pad("header line 1", 100) + "\r\n\r\n" + pad("line 2", 100) + "\r\n" + pad("line 3", 100) + "\r\n" +
           pad("line 4", 100) + "\r\n" + pad("line 5", 100) + "\r\n\r\n\r\n";
  }
};

TEST_F(Creators, OpenFileWritesOneRunHeaderHoweverOftenCalled) {
  ASSERT_EQ(call([](RunState& st) {
              OpenFile(st, UNIT_VLT);
              // A second and a third OpenFile on an open file must neither write the header again
              // nor cut off the "after" line.
              OpenFile(st, UNIT_VLT);
              st.files.write(UNIT_VLT, textio::Layout("(\"after\")"));
              OpenFile(st, UNIT_VLT);
              st.files.closeAllUnreported();
            }).status,
            0);
  EXPECT_EQ(r.dir.read("sim.zelk.vlt"), header() + "after\r\n");
}

TEST_F(Creators, EveryReportFileUnderItsName) {
  ASSERT_EQ(call([](RunState& st) {
              for (const RunFile& f : kRunFiles)
                if (IsCreatedNew(f)) create(st, f.unit);
              st.files.closeAllUnreported();
            }).status,
            0);
  for (const RunFile& f : kRunFiles) {
    if (!IsCreatedNew(f)) continue;
    EXPECT_EQ(r.dir.read("sim" + std::string(f.ending)), header()) << f.ending;
  }
}

TEST_F(Creators, ExistingFileEndsTheRunWithItsTag) {
  struct Case {
    int unit;
    std::string label;
  } cases[] = {
      {UNIT_RMS, pad("OpenFile/RMS", 40)},
      {UNIT_SNP, pad("OpenFile/SNP", 40)},
      {UNIT_D3, "DFHDR/3"},
      {UNIT_DS1 + 1, "OpenDSfile/2"},
  };
  for (const auto& c : cases) {
    const std::string file = "sim" + std::string(FindRunFile(c.unit)->ending);
    // The log is removed in each case so that the read below sees only this case's log.
    std::filesystem::remove(r.dir / "FatalZelkError.log");
    r.dir.write(file, "made by something else");
    const RunResult res = call([&](RunState& st) { create(st, c.unit); });
    EXPECT_EQ(res.status, 10010) << file;
    EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   10", c.label));
    // The existing file is left untouched; creation fails and does not overwrite it.
    EXPECT_EQ(r.dir.read(file), "made by something else");
  }
}

// Each ending closes every file, so each case has its own run.
// A report file's creator asked for a number of no report: one that no row
// of the run's files has, and the first row of another role.
TEST_F(Creators, OpenFileWithAnUnknownNumber) {
  // UNIT_D1 belongs to the run's table, but it is a report data file, and OpenFile still treats it
  // as unknown.
  for (const int unit : {UnknownUnit(), static_cast<int>(UNIT_D1)}) {
    InProcessRun run({"sim"});
    writeInputs(run, "sim");
    const RunResult res = run.call([unit](RunState& st) {
      SetupFiles(st);
      OpenFile(st, unit);
    });
    EXPECT_EQ(res.status, 111);
    // The unit number is right-justified in 4 columns, and the whole label is padded to 100
    // characters.
    const std::string label = pad("Attempt to open unknown unit" + width(unit, 4) + " in OpenFile", 100);
    EXPECT_EQ(run.dir.read("FatalZelkError.log"), fatalLog("STOP code:   111", label));
    EXPECT_EQ(res.out, kPointer);
  }
}

TEST_F(Creators, DfhdrWithAnUnknownNumber) {
  const int unit = UNIT_D1 + 4;  // after the last report data file
  const RunResult res = call([unit](RunState& st) { DFHDR(st, unit); });
  EXPECT_EQ(res.status, 789);
  EXPECT_EQ(r.dir.read("sim.zelk.lst"),
            " *** ERROR: routine DFHDR called for an unsupported unit no. (" + width(unit, 3) + ")\r\n");
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("STOP code:   789", "DFHDR"));
}

TEST_F(Creators, OpenDSfileWithAnUnknownNumber) {
  const int unit = UNIT_DS1 - 1;  // before the first step-output file
  const RunResult res = call([unit](RunState& st) { OpenDSfile(st, unit); });
  EXPECT_EQ(res.status, 790);
  // Unlike DFHDR, OpenDSfile's message goes to standard output, ahead of the line that points to
  // the log, and it ends with status 790.
  EXPECT_EQ(res.out,
            " *** ERROR: routine OpenDSfile called for an unsupported unit no. (" + width(unit, 3) + ")\r\n" + kPointer);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("STOP code:   790", "OpenDSfile"));
}

TEST_F(Creators, SameNameForTwoReportsFailsAtTheSecond) {
  // Two report files under one name, as two environment variables may give.
  r.state().frame.FILNAM(SLOT_HVT) = r.state().frame.FILNAM(SLOT_VLT);
  const RunResult res = call([](RunState& st) {
    OpenFile(st, UNIT_VLT);
    OpenFile(st, UNIT_HVT);
  });
  EXPECT_EQ(res.status, 10010);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   10", pad("OpenFile/HVT", 40)));
}

TEST_F(Creators, CloseFilesEndsTheListing) {
  ASSERT_EQ(call([](RunState& st) {
              // The line written just before CloseFiles must be in the listing afterwards, and
              // every file set-up opened must be closed.
              st.files.write(UNIT_LST, textio::Layout("(\"last line\")"));
              CloseFiles(st);
              EXPECT_FALSE(st.files.isOpen(UNIT_LST) || st.files.isOpen(UNIT_YAF) || st.files.isOpen(UNIT_CTL));
            }).status,
            0);
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), "last line\r\n");
}

// --- the stale-file step and the run's own files ---

namespace fs = std::filesystem;

// This is the standard-error text when writing the fatal-error log is itself refused, with primary
// code 10030 and secondary code 30.
const std::string kLogRefused =
    "Fatal error  10030 encountered but further error occurred trying to write to fatal error log\r\n"
    " (secondary error code was     30)\r\n";

// An environment-mode run whose control file, electrical output file and
// stale RMS report (the last file the stale-file step looks at) exist.
struct GuardedRun {
  InProcessRun r;
  GuardedRun() {
    r.dir.write("run.vuf", "control");
    r.dir.write("run.yaf", "simulation");
    r.dir.write("old.rms", "stale");
    // Only the listing, the two inputs and the RMS report are named; each case adds or overrides
    // variables before set-up.
    r.env = {{"SHFILE1", "run.lst"}, {"SHFILE2", "run.vuf"}, {"SHFILE3", "run.yaf"}, {"SHFILE12", "old.rms"}};
  }
  RunResult setup() { return r.call([](RunState& st) { SetupFiles(st); }); }
};

TEST(StaleFiles, NeverDeletesAFileTheRunReadsOrHoldsOpen) {
  struct Case {
    std::map<std::string, std::string> env;
    std::function<void(const fs::path&)> prepare;
    std::string label;
  } cases[] = {
      {{{"SHFILE6", "run.yaf"}}, nullptr, "OPENED/vlt/1"},
      {{{"SHFILE21", "run.vuf"}}, nullptr, "OPENED/d1/1"},
      {{{"SHFILE45", "run.lst"}}, nullptr, "OPENED/ds5/1"},            // the open listing
      {{{"SHFILE1", "run.vuf"}}, nullptr, "OPENED/lst/delete/1"},      // before the inputs are opened
      {{{"SHFILE8", "./sub/../run.yaf"}}, nullptr, "OPENED/mxn/1"},
      {{{"SHFILE10", "same.yaf"}}, [](const fs::path& d) { fs::create_hard_link(d / "run.yaf", d / "same.yaf"); },
       "OPENED/snp/1"},
      {{{"SHFILE3", "link.yaf"}, {"SHFILE6", "run.yaf"}},  // the file behind a linked input name
       [](const fs::path& d) { fs::create_symlink("run.yaf", d / "link.yaf"); }, "OPENED/vlt/1"},
      {{}, [](const fs::path& d) { fs::create_hard_link(d / "run.vuf", d / "FatalZelkError.log"); }, "TidyRpt/1"},
      // links that lead to an input: refused, not deleted as links
      {{{"SHFILE6", "vlt.lnk"}}, [](const fs::path& d) { fs::create_symlink("run.yaf", d / "vlt.lnk"); },
       "OPENED/vlt/1"},
      {{{"SHFILE24", "d4.lnk"}}, [](const fs::path& d) { fs::create_symlink("sub/../run.vuf", d / "d4.lnk"); },
       "OPENED/d4/1"},
      {{{"SHFILE1", "lst.lnk"}}, [](const fs::path& d) { fs::create_symlink("run.vuf", d / "lst.lnk"); },
       "OPENED/lst/delete/1"},
  };
  for (const auto& c : cases) {
    GuardedRun g;
    for (const auto& [var, value] : c.env) g.r.env[var] = value;
    // The "sub" folder lets paths such as "./sub/../run.yaf" resolve to the run's files.
    fs::create_directory(g.r.dir / "sub");
    if (c.prepare) c.prepare(g.r.dir.path());
    const std::vector<std::string> before = g.r.dir.files();
    const RunResult res = g.setup();
    SCOPED_TRACE(c.label);
    EXPECT_EQ(res.status, 10030);
    EXPECT_EQ(res.out, kPointer);
    for (const std::string& name : before)  // the links too
      if (name != "FatalZelkError.log") {
        // symlink_status counts a link as present even when its target is gone, so no link may
        // have been removed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(g.r.dir / name))) << name;
      }
    EXPECT_EQ(g.r.dir.read("run.vuf"), "control");
    EXPECT_EQ(g.r.dir.read("run.yaf"), "simulation");
    EXPECT_EQ(g.r.dir.read("old.rms"), "stale");  // nothing after the refusal is deleted
    if (c.label == "TidyRpt/1") {
      // The log itself is the control file: it is not written either.
      EXPECT_EQ(res.err, kLogRefused);
    } else {
      EXPECT_EQ(g.r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   30", c.label));
    }
  }
}

TEST(FatalLog, NeverWritesIntoAFileTheRunHoldsOpen) {
  GuardedRun g;
  // The listing is opened under the log's name and holds the listing's output when FatalLog runs.
  g.r.env["SHFILE1"] = "FatalZelkError.log";  // the listing takes the log's name
  const RunResult res = g.r.call([](RunState& st) {
    SetupFiles(st);
    st.files.write(UNIT_LST, textio::Layout("(\"listing\")"));
    FatalLog(st, 789, "DFHDR");
  });
  EXPECT_EQ(res.status, 789);
  EXPECT_EQ(res.err,
            "Fatal error    789 encountered but further error occurred trying to write to fatal error log\r\n"
            " (secondary error code was     30)\r\n");
  // The log write is refused with secondary code 30, and the open listing keeps only its own line.
  EXPECT_EQ(g.r.dir.read("FatalZelkError.log"), "listing\r\n");
}

TEST(StaleFiles, DeletesALinkAndNeverItsTarget) {
  GuardedRun g;
  const fs::path d = g.r.dir.path();
  fs::create_directory(d / "elsewhere");
  g.r.dir.write("other", "not one of the run's files");
  fs::create_symlink("other", d / "vlt.lnk");
  // This link leads nowhere. It is removed as a stale link, and the listing is then created as a
  // regular file in its place, so nothing is made in "elsewhere".
  fs::create_symlink("elsewhere/listing", d / "run.lst");                  // leads nowhere
  fs::create_symlink("elsewhere/log", d / "FatalZelkError.log");
  g.r.env["SHFILE6"] = "vlt.lnk";
  // The folder named as the MXN output is not deleted and stays empty.
  g.r.env["SHFILE7"] = "elsewhere";  // a folder is no stale file
  ASSERT_EQ(g.setup().status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(d / "vlt.lnk")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d / "FatalZelkError.log")));
  EXPECT_EQ(g.r.dir.read("other"), "not one of the run's files");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "run.lst")));
  EXPECT_TRUE(fs::is_empty(d / "elsewhere"));

  // A fatal-error log behind a link that leads nowhere lands in the run's
  // folder, not through the link.
  InProcessRun r;
  fs::create_directory(r.dir / "elsewhere");
  fs::create_symlink("elsewhere/log", r.dir / "FatalZelkError.log");
  // With no listing name the run fails at once, and the log is still written as a regular file
  // under its own name.
  EXPECT_EQ(r.run().status, 10029);  // no listing name
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(r.dir / "FatalZelkError.log")));
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   29", "OPENED/lst"));
  EXPECT_TRUE(fs::is_empty(r.dir / "elsewhere"));
}

TEST(StaleFiles, SimulationNameCheckStillFollowsLinks) {
  InProcessRun r({"sim"});
  r.dir.write("sim.vuf", "");
  // The simulation-name check follows the link, finds no file behind it and ends with status 1,
  // keeping the link.
  fs::create_symlink("gone.yaf", r.dir / "sim.yaf");
  EXPECT_EQ(r.run().status, 1);
  EXPECT_TRUE(fs::is_symlink(r.dir / "sim.yaf"));
}

// A device, pipe or folder of an output name, or a link that leads to one,
// is no stale file: it stays in place, and a report created new under its
// name fails; the listing is opened and written on a device, also through a
// link. Only a listing that is a regular file is locked.
TEST(StaleFiles, LeavesDevicesAndPipesInPlace) {
  // Each maker returns false when the node cannot be made, and that case is then skipped with a
  // note.
  const auto fifo = [](const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; };
  // A character device node can only be made with enough privileges, so this maker often fails.
  const auto null = [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; };
  // The wrapper makes the node as "target" beside p and points a relative link at it from p.
  const auto linkTo = [](auto make) {
    return [make](const fs::path& p) {
      const fs::path target = p.parent_path() / "target";
      if (!make(target)) return false;
      fs::create_symlink("target", p);
      return true;
    };
  };
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;
    bool listing;  // also the listing's name
  } cases[] = {
      {"pipe", fifo, false},
      {"null device", null, true},
      {"link to a pipe", linkTo(fifo), false},
      {"link to a null device", linkTo(null), true},
      {"link to a folder", linkTo([](const fs::path& p) { return fs::create_directory(p); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedRun g;
    const fs::path node = g.r.dir / "node";
    if (!c.make(node)) {
      std::printf("no %s can be made here\n", c.what);
      continue;
    }
    // kind is the name's own type and leadsTo is the type behind any link; both must be the same
    // after set-up and after the failed report.
    const auto kind = fs::symlink_status(node).type();
    const auto leadsTo = fs::status(node).type();
    g.r.env["SHFILE6"] = "node";
    if (c.listing) g.r.env["SHFILE1"] = "node";
    const RunResult res = g.r.call([&](RunState& st) {
      SetupFiles(st);
      // Only the cases that name the listing after the node go on to write and check the lock.
      if (!c.listing) return;
      st.files.write(UNIT_LST, textio::Layout("(\"on the device\")"));
      st.files.flushAll();
      const int fd = ::open(node.c_str(), O_RDWR);
      // A non-blocking exclusive flock only succeeds if the run holds no lock on the device.
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a device is not locked";
      ::close(fd);
    });
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(fs::symlink_status(node).type(), kind);
    // Creating the VLT report new over the node fails with IOSTAT 10.
    EXPECT_EQ(g.r.call([](RunState& st) { OpenFile(st, UNIT_VLT); }).status, 10010);
    EXPECT_EQ(g.r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   10", pad("OpenFile/VLT", 40)));
    EXPECT_EQ(fs::symlink_status(node).type(), kind);
    EXPECT_EQ(fs::status(node).type(), leadsTo);
  }
}

TEST(StaleFiles, ASecondRunOfTheSameNamesStopsAtTheLiveListing) {
  GuardedRun first;
  // The first run's files stay open, so its listing is still held when the second run starts in
  // the same folder.
  ASSERT_EQ(first.setup().status, 0);  // its files stay open
  first.r.state().files.write(UNIT_LST, textio::Layout("(\"first run\")"));
  first.r.state().files.flushAll();

  GuardedRun second;
  second.r.runIn(first.r.dir.path());
  // The RMS report is pointed at a file made after the first set-up, so only a later run could
  // delete it.
  second.r.env["SHFILE12"] = "run.rms";
  first.r.dir.write("run.rms", "first run's report");
  RunResult res = second.setup();
  EXPECT_EQ(res.status, 10030);
  // The second run refuses to delete the listing held by the first run, and stops before it
  // reaches the RMS report.
  EXPECT_EQ(first.r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   30", "OPENED/lst/delete/1"));
  EXPECT_EQ(first.r.dir.read("run.lst"), "first run\r\n");
  EXPECT_EQ(first.r.dir.read("run.rms"), "first run's report");

  // Once the first run has closed its listing, the next run starts afresh.
  ASSERT_EQ(first.r.call([](RunState& st) { CloseFiles(st); }).status, 0);
  GuardedRun third;
  third.r.runIn(first.r.dir.path());
  third.r.env["SHFILE12"] = "run.rms";
  res = third.setup();
  // Once the listing is closed, set-up truncates it and deletes the stale RMS report.
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(first.r.dir.read("run.lst"), "");
  EXPECT_FALSE(first.r.dir.exists("run.rms"));
}

}  // namespace
}  // namespace zelk
