// File set-up, the file creators and the fatal-error log, driven in-process
// in a temporary folder.

#include "services/setup_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "services/file_creators.hpp"
#include "support/run_support.hpp"

namespace zelk {
namespace {

using test::InProcessRun;
using test::RunResult;

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

const std::string kPointer = "A fatal error has occurred; see FatalZelkError.log for details\r\n";

// The fatal-error log of a run whose clock is testClock().
std::string fatalLog(const std::string& codeLine, const std::string& label) {
  return "A fatal Zelk error has occurred.\r\n\r\nPgm Vsn  : CN-1040 \r\nDate/time: 20261215 103000\r\n" + codeLine +
         "\r\nRoutine  : " + label + "\r\nEnd of error log.\r\n";
}

// A run folder with the two input files of simulation `name`.
void writeInputs(InProcessRun& r, const std::string& name) {
  r.dir.write(name + ".yaf", "not read by the set-up");
  r.dir.write(name + ".vuf", "");
}

TEST(VersionAnswer, OneArgumentMinusVersionOnly) {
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
  res = two.run();
  EXPECT_EQ(res.status, 10029);
  EXPECT_EQ(res.out, kPointer);
}

TEST(SimulationName, MissingElectricalOutputFileEndsWithStatusOne) {
  InProcessRun r({"sim"});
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
  EXPECT_EQ(res.status, 99);
  EXPECT_EQ(res.out, "\r\nFatal error: zelk control file not found (./sim.vuf)\r\n\r\n");
  const std::string dashes(100, '-');
  EXPECT_EQ(r.dir.read("sim.zelk.lst"),
            dashes + "\r\nERROR: zelk control file not found (./sim.vuf).  \rRun terminated.\r\n" + dashes + "\r\n");
}

TEST(SimulationName, NamesFromTheFirst100CharactersWithoutTrailingBlanks) {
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
    const char* endings[18] = {".zelk.d1",  ".zelk.d2",  ".zelk.d3",  ".zelk.d4",  ".zelk.ds1", ".zelk.ds2",
                               ".zelk.ds3", ".zelk.ds4", ".zelk.ds5", ".zelk.pwr", ".zelk.vlt", ".zelk.hvt",
                               ".zelk.mxn", ".zelk.snp", ".zelk.rms", ".zelk.lst", ".vuf",      ".yaf"};
    for (int slot = 1; slot <= 18; ++slot)
      EXPECT_EQ(F(slot).view(), pad("./" + c.stem + endings[slot - 1], 400)) << "slot " << slot;
    EXPECT_TRUE(r.dir.exists(c.stem + ".zelk.lst"));
  }
}

TEST(SetupFiles, DeletesStaleOutputsAndRecreatesTheListing) {
  InProcessRun r({"sim"});
  writeInputs(r, "sim");
  for (const char* stale : {"sim.zelk.lst", "sim.zelk.d3", "sim.zelk.ds5", "sim.zelk.pwr", "sim.zelk.rms",
                            "FatalZelkError.log"})
    r.dir.write(stale, "stale");
  r.dir.write("other.zelk.pwr", "another simulation's");
  const RunResult res = r.call([](RunState& st) {
    SetupFiles(st);
    EXPECT_TRUE(st.files.isOpen(81) && st.files.isOpen(82) && st.files.isOpen(83));
  });
  ASSERT_EQ(res.status, 0);
  EXPECT_EQ(r.dir.files(), (std::vector<std::string>{"other.zelk.pwr", "sim.vuf", "sim.yaf", "sim.zelk.lst"}));
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), "");
}

TEST(EnvironmentMode, NamesFromShfileVariables) {
  InProcessRun r;
  const char* vars[18] = {"SHFILE21", "SHFILE22", "SHFILE23", "SHFILE24", "SHFILE41", "SHFILE42",
                          "SHFILE43", "SHFILE44", "SHFILE45", "SHFILE5",  "SHFILE6",  "SHFILE7",
                          "SHFILE8",  "SHFILE10", "SHFILE12", "SHFILE1",  "SHFILE2",  "SHFILE3"};
  for (int slot = 1; slot <= 18; ++slot) r.env[vars[slot - 1]] = "f" + std::to_string(slot) + ".txt";
  r.env["SHFILE2"] = "in/control";
  r.env["SHFILE3"] = "in/simulation";
  std::filesystem::create_directory(r.dir / "in");
  r.dir.write("in/control", "");
  r.dir.write("in/simulation", "");
  r.dir.write("f10.txt", "stale power average report");
  const RunResult res = r.call([](RunState& st) { SetupFiles(st); });
  ASSERT_EQ(res.status, 0) << res.out;
  const auto& F = r.state().frame.FILNAM;
  for (int slot = 1; slot <= 16; ++slot) EXPECT_EQ(F(slot).trimmed(), "f" + std::to_string(slot) + ".txt");
  EXPECT_EQ(F(17).trimmed(), "in/control");
  EXPECT_FALSE(r.dir.exists("f10.txt"));
  EXPECT_TRUE(r.dir.exists("f16.txt"));
}

TEST(EnvironmentMode, ListingNameUnsetEndsInFatalLog) {
  InProcessRun r;  // also with the simulation name's two arguments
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
    std::filesystem::remove(gone);
    SetupFiles(st);
  });
  EXPECT_EQ(res.status, 10029);
  EXPECT_EQ(res.err,
            "Fatal error  10029 encountered but further error occurred trying to write to fatal error log\r\n"
            " (secondary error code was     29)\r\n");
  EXPECT_EQ(res.out, kPointer);
}

TEST(FatalLog, PermissionDeniedInSimulationNameMode) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  InProcessRun r({"sim"});
  writeInputs(r, "sim");
  std::filesystem::permissions(r.dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const RunResult res = r.run();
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
  InProcessRun r{{"sim"}};
  void SetUp() override {
    writeInputs(r, "sim");
    ASSERT_EQ(r.call([](RunState& st) {
                 SetupFiles(st);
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
              OpenFile(st, 10);
              OpenFile(st, 10);
              st.files.write(10, textio::Layout("(\"after\")"));
              OpenFile(st, 10);
              st.files.closeAll();
            }).status,
            0);
  EXPECT_EQ(r.dir.read("sim.zelk.vlt"), header() + "after\r\n");
}

TEST_F(Creators, EveryReportFileUnderItsName) {
  ASSERT_EQ(call([](RunState& st) {
              for (int u : {8, 9, 10, 11, 12, 18}) OpenFile(st, u);
              for (int u : {21, 22, 23, 24}) DFHDR(st, u);
              for (int u = 41; u <= 45; ++u) OpenDSfile(st, u);
              st.files.closeAll();
            }).status,
            0);
  for (const char* name : {"sim.zelk.rms", "sim.zelk.pwr", "sim.zelk.vlt", "sim.zelk.hvt", "sim.zelk.mxn",
                           "sim.zelk.snp", "sim.zelk.d1", "sim.zelk.d2", "sim.zelk.d3", "sim.zelk.d4",
                           "sim.zelk.ds1", "sim.zelk.ds2", "sim.zelk.ds3", "sim.zelk.ds4", "sim.zelk.ds5"})
    EXPECT_EQ(r.dir.read(name), header()) << name;
}

TEST_F(Creators, ExistingFileEndsTheRunWithItsTag) {
  struct Case {
    int unit;
    std::string file, label;
  } cases[] = {
      {8, "sim.zelk.rms", pad("OpenFile/RMS", 40)},
      {18, "sim.zelk.snp", pad("OpenFile/SNP", 40)},
      {23, "sim.zelk.d3", "DFHDR/3"},
      {42, "sim.zelk.ds2", "OpenDSfile/2"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(r.dir / "FatalZelkError.log");
    r.dir.write(c.file, "made by something else");
    const int unit = c.unit;
    const RunResult res = call([unit](RunState& st) {
      if (unit < 20) OpenFile(st, unit);
      else if (unit < 40) DFHDR(st, unit);
      else OpenDSfile(st, unit);
    });
    EXPECT_EQ(res.status, 10010) << c.file;
    EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   10", c.label));
    EXPECT_EQ(r.dir.read(c.file), "made by something else");
  }
}

// Each ending closes every file, so each case has its own run.
TEST_F(Creators, OpenFileWithAnUnknownNumber) {
  const RunResult res = call([](RunState& st) { OpenFile(st, 13); });
  EXPECT_EQ(res.status, 111);
  const std::string label = pad("Attempt to open unknown unit  13 in OpenFile", 100);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("STOP code:   111", label));
  EXPECT_EQ(res.out, kPointer);
}

TEST_F(Creators, DfhdrWithAnUnknownNumber) {
  const RunResult res = call([](RunState& st) { DFHDR(st, 25); });
  EXPECT_EQ(res.status, 789);
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), " *** ERROR: routine DFHDR called for an unsupported unit no. ( 25)\r\n");
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("STOP code:   789", "DFHDR"));
}

TEST_F(Creators, OpenDSfileWithAnUnknownNumber) {
  const RunResult res = call([](RunState& st) { OpenDSfile(st, 40); });
  EXPECT_EQ(res.status, 790);
  EXPECT_EQ(res.out, " *** ERROR: routine OpenDSfile called for an unsupported unit no. ( 40)\r\n" + kPointer);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("STOP code:   790", "OpenDSfile"));
}

TEST_F(Creators, SameNameForTwoReportsFailsAtTheSecond) {
  // Two report files under one name, as two environment variables may give.
  r.state().frame.FILNAM(12) = r.state().frame.FILNAM(11);
  const RunResult res = call([](RunState& st) {
    OpenFile(st, 10);
    OpenFile(st, 11);
  });
  EXPECT_EQ(res.status, 10010);
  EXPECT_EQ(r.dir.read("FatalZelkError.log"), fatalLog("IOSTAT error code:   10", pad("OpenFile/HVT", 40)));
}

TEST_F(Creators, CloseFilesEndsTheListing) {
  ASSERT_EQ(call([](RunState& st) {
              st.files.write(81, textio::Layout("(\"last line\")"));
              CloseFiles(st);
              EXPECT_FALSE(st.files.isOpen(81) || st.files.isOpen(82) || st.files.isOpen(83));
            }).status,
            0);
  EXPECT_EQ(r.dir.read("sim.zelk.lst"), "last line\r\n");
}

}  // namespace
}  // namespace zelk
