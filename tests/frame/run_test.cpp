// Whole runs in-process: the order of the listing, the run header in every
// file, the endings after the control data, and the real program's statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

using test::crlfLines;
using test::InProcessRun;
using test::RunResult;

const std::string kKeycardHeading = "Input keycard listing " + std::string(48, '-');

// Simulation "sim" of `s` with the given control cards, in the run's folder.
void simulation(InProcessRun& r, const yaf::Scenario& s, const std::string& cards) {
  test::writeYaf(r.dir / "sim.yaf", s);
  r.dir.write("sim.vuf", cards);
}

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return lines.size();
}

TEST(WholeRun, NoIncrementsCompletes) {
  InProcessRun r({"sim"});
  simulation(r, test::smallScenario(0), "");
  const RunResult res = r.run();
  ASSERT_EQ(res.status, 0) << res.out << res.err;
  EXPECT_EQ(res.out, "\r\n\r\nRun completed.\r\n");
  EXPECT_EQ(r.state().net.ENDSEC, 0);

  const std::string listing = r.dir.read("sim.zelk.lst");
  const auto lines = crlfLines(listing);
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[0], "PELTAR/TAVO electrical outputs program ZELK  (version CN-1040)  Run on 15/12/26 at 10:30:00" +
                          std::string(9, ' '));
  EXPECT_EQ(lines[2], "Simulation details:" + std::string(81, ' '));
  for (int k : {0, 2, 3, 4, 5}) EXPECT_EQ(lines[k].size(), 100u) << "header line " << k;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.begin() + 12),
            (std::vector<std::string>{"", "", kKeycardHeading, ""}));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"", "", "Run completed."}));

  // The train summary is always written; its file starts with the same block.
  const auto vlt = crlfLines(r.dir.read("sim.zelk.vlt"));
  ASSERT_GE(vlt.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(vlt.begin(), vlt.begin() + 8),
            std::vector<std::string>(lines.begin(), lines.begin() + 8));
}

TEST(WholeRun, NetworkReaderWarningsStandTwice) {
  yaf::Scenario s = test::smallScenario(1);
  s.versionRecord = false;  // a file that starts with its header
  InProcessRun r({"sim"});
  simulation(r, s, "");
  ASSERT_EQ(r.run().status, 0);
  const auto lines = crlfLines(r.dir.read("sim.zelk.lst"));
  const std::string warning = "Warning: input .yaf file does not contain a valid version string";
  const std::size_t first = indexOf(lines, warning);
  const std::size_t header = indexOf(lines, "PELTAR/TAVO electrical outputs program ZELK");
  const std::size_t heading = indexOf(lines, kKeycardHeading);
  const std::size_t second = indexOf(lines, warning, first + 1);
  EXPECT_LT(first, header);
  EXPECT_LT(heading, second);
  EXPECT_LT(second, lines.size());
  EXPECT_EQ(indexOf(lines, warning, second + 1), lines.size());
}

TEST(WholeRun, ControlDataErrorsStopAfterTheNetworkListing) {
  InProcessRun r({"sim"});
  simulation(r, test::smallScenario(2), "LIST INPUT FILE\nNOT A KEYCARD\nDATA\nRMS CALCS         5\n");
  const RunResult res = r.run();
  EXPECT_EQ(res.status, 999);
  EXPECT_EQ(res.out, "\r\n\r\nRun terminated due to control data error(s).\r\n\r\n\r\n");
  const auto lines = crlfLines(r.dir.read("sim.zelk.lst"));
  const std::size_t card = indexOf(lines, "NOT A KEYCARD");
  const std::size_t network = indexOf(lines, "LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE");
  const std::size_t stop = indexOf(lines, "Run terminated due to control data error(s).");
  EXPECT_LT(card, network);
  EXPECT_LT(network, stop);
  EXPECT_EQ(stop, lines.size() - 3);
  EXPECT_EQ(indexOf(lines, "INCSEC="), lines.size());  // no increment was listed
  // No report, report data or step-output file was created.
  EXPECT_EQ(r.dir.files(), (std::vector<std::string>{"sim.vuf", "sim.yaf", "sim.zelk.lst"}));
}

TEST(WholeRun, RmsReportExistsWithItsRunHeaderBeforeAnyPeriodEnds) {
  yaf::Scenario s = test::smallScenario(3);  // 3600 to 3620 s
  s.TSTART = 3599.5f;                         // BEGSEC 3600, so the first period ends at 7200
  InProcessRun r({"sim"});
  simulation(r, s, "RMS CALCS        60\n");
  ASSERT_EQ(r.run().status, 0);
  EXPECT_EQ(r.state().net.BEGSEC, 3600);
  EXPECT_EQ(r.state().per.RMSEND, 7200);
  const auto listing = crlfLines(r.dir.read("sim.zelk.lst"));
  const auto rms = crlfLines(r.dir.read("sim.zelk.rms"));
  ASSERT_EQ(rms.size(), 8u);
  EXPECT_EQ(rms, std::vector<std::string>(listing.begin(), listing.begin() + 8));
}

TEST(WholeRun, RmsPeriodEndsOncePerIncrementUntilCaughtUp) {
  // Increments 10 s apart and a 60 s period reached at the first increment.
  InProcessRun r({"sim"});
  simulation(r, test::smallScenario(3), "RMS CALCS         1\n");
  ASSERT_EQ(r.run().status, 0);
  // BEGSEC 0: RMSEND starts at 60, and each of the three increments (3600,
  // 3610, 3620 s) is past it, so it moves on by one period each time.
  EXPECT_EQ(r.state().per.RMSEND, 60 + 3 * 60);
}

TEST(WholeRun, ElectricalOutputFileIsReadTwiceForTheRunWindow) {
  yaf::Scenario s = test::smallScenario(4);  // 3600 to 3630 s
  s.TSTART = -1.6f;
  InProcessRun r({"sim"});
  simulation(r, s, "");
  ASSERT_EQ(r.run().status, 0);
  EXPECT_EQ(r.state().net.ENDSEC, 3630);
  EXPECT_EQ(r.state().net.BEGSEC, -1);
  EXPECT_EQ(r.state().per.NINC, 4);  // every increment processed once, after the first pass
}

TEST(WholeRun, IncrementListingByListOption) {
  struct Case {
    const char* card;
    bool network;
    int increments;  // listed, of 3600, 3610 and 3620 s
  } cases[] = {
      {"COMM no listing", false, 0},
      {"LIST INPUT FILE", true, 3},
      {"LIST INPUT FILE HEADER ONLY", true, 0},
      {"LIST INPUT FILE FROM 0010000 TO 0010010", true, 2},  // both ends inside
      {"LIST INPUT FILE FROM 0010010 TO 0010010", true, 1},
  };
  for (const auto& c : cases) {
    InProcessRun r({"sim"});
    simulation(r, test::smallScenario(3), std::string(c.card) + "\n");
    ASSERT_EQ(r.run().status, 0) << c.card;
    const auto lines = crlfLines(r.dir.read("sim.zelk.lst"));
    const std::size_t network = indexOf(lines, "LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE");
    EXPECT_EQ(network < lines.size(), c.network) << c.card;
    int listed = 0;
    for (const auto& l : lines) listed += l.rfind(" INCSEC=", 0) == 0;
    EXPECT_EQ(listed, c.increments) << c.card;
  }
}

TEST(WholeRun, StepLinesInsideTheRequestWindowOnly) {
  // Train slot 1 runs at 3600, 3610 and 3620 s. A window that no increment
  // reaches leaves the file with its run header and heading alone; the other
  // windows add one step line per increment inside them, ends included.
  struct Case {
    const char* window;
    std::size_t stepLines;
  } cases[] = {
      {"0020000 TO 0020010", 0}, {"0010010 TO 0010010", 1}, {"0010000 TO 0010020", 3}, {"0010010 TO 0020000", 2}};
  std::vector<std::string> alone;
  for (const auto& c : cases) {
    InProcessRun r({"sim"});
    simulation(r, test::smallScenario(3), std::string("TRAIN   1 STEPS FROM ") + c.window + "\n");
    ASSERT_EQ(r.run().status, 0) << c.window;
    const auto lines = crlfLines(r.dir.read("sim.zelk.ds1"));
    if (alone.empty()) alone = lines;
    ASSERT_EQ(lines.size(), alone.size() + c.stepLines) << c.window;
    const auto listing = crlfLines(r.dir.read("sim.zelk.lst"));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              std::vector<std::string>(listing.begin(), listing.begin() + 8));
  }
}

TEST(WholeRun, EndingsOfTheFirstPass) {
  // A network larger than the program's tables: the message on the listing
  // only, before any run header; a halted job has status 1.
  {
    yaf::Scenario s = test::smallScenario(1);
    s.MAXNOD = 3001;
    InProcessRun r({"sim"});
    simulation(r, s, "");
    const RunResult res = r.run();
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    const std::string listing = r.dir.read("sim.zelk.lst");
    EXPECT_NE(listing.find("INCOMPATIBLE ARRAY SIZES FOR MAX NODES"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("PELTAR/TAVO"), std::string::npos);
  }
  // The last increment's train checkpoint record missing: the code on
  // standard error and status 68, still before the run header.
  {
    test::YafFile f(test::smallScenario(2));
    f.remove(yaf::RecordKind::TrainCheckpoint, 2, 1);
    InProcessRun r({"sim"});
    f.write(r.dir / "sim.yaf");
    r.dir.write("sim.vuf", "");
    const RunResult res = r.run();
    EXPECT_EQ(res.status, 68);
    EXPECT_EQ(res.err, "68\r\n");
    EXPECT_EQ(r.dir.read("sim.zelk.lst").find("PELTAR/TAVO"), std::string::npos);
  }
}

// --- the real program, where the exit status and the streams are the point ---

TEST(Program, VersionAnswerTouchesNoFile) {
  test::TempDir d;
  d.write("FatalZelkError.log", "an earlier run's log");
  const RunResult res = test::runZelk({"-version"}, d.path());
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "PELTAR/TAVO zelk CN-1040 \r\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(d.files(), std::vector<std::string>{"FatalZelkError.log"});
  EXPECT_EQ(d.read("FatalZelkError.log"), "an earlier run's log");
}

TEST(Program, EndingStatuses) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool yaf, vuf;
    const char* cards;
    int status;  // as the platform hands it on: the low eight bits
    const char* outStart;
  } cases[] = {
      {"missing electrical output file", {"sim"}, {}, false, true, "", 1, "Error: simulation name supplied"},
      {"missing control file", {"sim"}, {}, true, false, "", 99, "\r\nFatal error: zelk control file not found"},
      {"no listing name", {}, {}, false, false, "", 10029 & 0xFF, "A fatal error has occurred; see "},
      {"control data error", {"sim"}, {}, true, true, "BAD CARD\n", 999 & 0xFF, "\r\n\r\nRun terminated due to"},
      {"completed", {"sim"}, {}, true, true, "", 0, "\r\n\r\nRun completed.\r\n"},
      // The train summary always needs its file.
      {"environment mode", {}, {{"SHFILE1", "e.lst"}, {"SHFILE2", "sim.vuf"}, {"SHFILE3", "sim.yaf"}}, true, true, "",
       10029 & 0xFF, "A fatal error has occurred; see "},
      {"environment mode",
       {},
       {{"SHFILE1", "e.lst"}, {"SHFILE2", "sim.vuf"}, {"SHFILE3", "sim.yaf"}, {"SHFILE6", "e.vlt"}},
       true,
       true,
       "",
       0,
       "\r\n\r\nRun completed.\r\n"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    if (c.yaf) test::writeYaf(d / "sim.yaf", test::smallScenario(1));
    if (c.vuf) d.write("sim.vuf", c.cards);
    const RunResult res = test::runZelk(c.args, d.path(), c.env);
    EXPECT_EQ(res.status, c.status) << c.what << "\n" << res.out << res.err;
    EXPECT_EQ(res.out.rfind(c.outStart, 0), 0u) << c.what << ": " << res.out;
  }
}

}  // namespace
}  // namespace zelk
