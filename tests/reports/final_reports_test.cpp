// The end-of-run frame: its start values, the order and conditions of its
// sections, the train summary with its footnotes and report data file 1.

#include <algorithm>
#include <string>
#include <vector>

#include "reports/final_reports_fixture.hpp"
#include "reports/reports.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::reports_test {
namespace {

// BEGSEC 3600 s is day 0, hour 1, so it prints as "0: 1.00.00". ENDSEC 90061 s is 86400 + 3600 +
// 61, so it prints as "1: 1.01.01"; the fixture's SetUp sets both values.
const std::string kTitle =
    "OUTPUT OF ELECTRICAL RESULTS : TRAIN SUMMARY RESULTS FOR TIME PERIOD 0: 1.00.00 TO 1: 1.01.01";
// Heading lines A, B and D never change; only the third line depends on METRIC and the thresholds,
// so headC builds it.
const std::string kHeadA =
    "   TRAIN   DISTANCE  MINIMUM  VOLTAGE    MAXIMUM  VOLTAGE       AVERAGE     ENERGY CONSUMPTION  ENERGY "
    "CONSUMPTION  --TIME(SECS)--";
const std::string kHeadB =
    "  DETAILS   GONE    ------------------  ------------------      VOLTAGE     ----(IMPORTED)----  "
    "----(EXPORTED)----   BELOW   ABOVE";
const std::string kHeadD =
    "                                                           OVERALL  100% TE  (KWH)     (KVARH)   (KWH)     "
    "(KVARH)    KV      KV";
// The footnotes follow the last train line and start with a blank line, so a summary ends with
// five lines after its trains.
const std::vector<std::string> kFootnotes = {
    "",
    " \"OVERALL AVERAGE VOLTAGE\" IS AVERAGE OF VOLTAGE MAGNITUDES WHILST TRAIN IS MOVING, INCLUDING NEUTRAL "
    "SECTIONS",
    "  \"100% TE AVERAGE VOLTAGE\" IS AVERAGE OF VOLTAGE MAGNITUDES WHILST TRAIN IS MOVING ON AT LEAST 95% FULL "
    "POWER",
    "  \"ENERGY CONSUMPTION\" INCLUDES AUXILIARIES AND IS AGGREGATED WHETHER TRAIN IS MOVING OR STATIONARY",
    " \"DISTANCE GONE\" IS DISTANCE FROM START TO POSITION AT LAST \"BRENK\" CLOCK INCREMENT FOR WHICH TRAIN IS IN "
    "SIMULATION",
};

// The third heading line: distance label and the two thresholds.
std::string headC(const std::string& label, const std::string& vlow, const std::string& vhigh) {
  // The label is eight characters, "(METRES)" or " (YARDS)". The two thresholds are in kV as the
  // report prints them, or asterisks when they overflow.
  return "          " + label +
         "    (KV)     TIME       (KV)     TIME    ------(KV)------  REAL     REACTIVE   REAL     REACTIVE  " + vlow +
         "  " + vhigh;
}

// The nine lines before the first train line: blank, title, a 28-character underline, blank, the
// four heading lines and a blank.
std::vector<std::string> summaryHeading(const std::string& label, const std::string& vlow,
                                        const std::string& vhigh) {
  return {"", kTitle, "============================", "", kHeadA, kHeadB, headC(label, vlow, vhigh), kHeadD, ""};
}

class FinalReports : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    st->net.BEGSEC = 3600;   // 0: 1.00.00
    st->net.ENDSEC = 90061;  // 1: 1.01.01
  }
  // A slot whose train never ran keeps the seeds of the main program.
  void seedSlot(int i) {
    // The minimum starts high and the maximum low, so any real sample replaces them; left
    // untouched, they overflow their kV fields and print as asterisks.
    st->acc.TVMIN(i) = 999999.0f;
    st->acc.TVMAX(i) = -999999.0f;
  }
};

TEST_F(FinalReports, TrainSummaryListsEverySlotWithATrain) {
  NetworkDescription& net = st->net;
  Accumulators& acc = st->acc;
  net.METRIC = 1;
  // Three slots are filled below; slot 2 is then emptied.
  net.I10 = 3;
  const char* ids[] = {"T001", "T002", "T003"};
  for (int i = 1; i <= 3; ++i) {
    net.TRAINID(i) = ids[i - 1];
    net.DBNAME(i) = "CLASS90";
    seedSlot(i);
  }
  // An empty DBNAME drops slot 2 from both the summary and report data file 1, so only trains 1
  // and 3 appear.
  net.DBNAME(2) = "";  // no train in slot 2
  // Slot 1 moved, never at full power; it imported and exported real power.
  st->inc.IDGONS(1) = 12345;
  // 23456 V prints as 23.456 kV. 3723 s is 1 h 2 min 3 s, so the time prints as "0: 1.02.03".
  acc.TVMIN(1) = 23456.0f, acc.TVMINT(1) = 3723;    // 0: 1.02.03
  acc.TVMAX(1) = 27500.0f, acc.TVMAXT(1) = 90061;   // 1: 1.01.01
  // 250000 / 10 = 25000 V, the overall average 25.000. TVSUM(2, 1) stays zero, so the 100% TE
  // average is 0.000.
  acc.TVSUM(1, 1) = 250000.0f, acc.TVCNT(1, 1) = 10;
  // Energies print as kWh or kVArh: 3.6e9 / 3.6e6 = 1000.00 and 1.8e9 / 3.6e6 = 500.00. The
  // exported real -7.2e8 prints without its sign as 200.00.
  acc.TENRG(1, 1) = 3.6e9, acc.TENRG(2, 1) = 1.8e9, acc.TENRG(3, 1) = -7.2e8, acc.TENRG(4, 1) = 0.0;
  acc.TLOWT(1) = 30;
  // 999999 V is 999.999 kV, which shows as "******" in the heading and "****" in the file 1
  // record.
  st->opt.VLOW = 999999;  // no TRAIN VOLTS MIN card
  st->opt.VHIGH = 29000;
  st->opt.D1ON = true;
  st->opt.FILEREF = "REF12345";
  // Opening both units directly leaves out the run header, so each file starts with the report's
  // own lines.
  openUnit(UNIT_VLT);
  openUnit(UNIT_D1);

  WriteFinalReports(*st);

  std::vector<std::string> expected = summaryHeading("(METRES)", "******", "29.000");
  expected.push_back(
      "   1/T001    12345  23.456  0: 1.02.03  27.500  1: 1.01.01  25.000   0.000   1000.00    500.00    200.00"
      "      0.00      30       0");
  expected.push_back(
      "   3/T003        0  ******  0: 0.00.00  ******  0: 0.00.00   0.000   0.000      0.00      0.00      0.00"
      "      0.00       0       0");
  expected.insert(expected.end(), kFootnotes.begin(), kFootnotes.end());
  EXPECT_EQ(expected, lines(UNIT_VLT));

  // File 1 puts times as one day digit and then hours, minutes and seconds: 3723 s gives "0010203"
  // and 90061 s gives "1010101". Energies have one decimal.
  const std::vector<std::string> records = {
      cols({{1, "   1"}, {6, "T001"}, {11, "  12345"}, {20, "23.456"}, {27, "0010203"}, {36, "27.500"},
            {43, "1010101"}, {51, " 25.000"}, {59, "  0.000"}, {67, " 1000.0"}, {75, "  500.0"}, {83, "  200.0"},
            {91, "    0.0"}, {100, "****"}, {105, "   30"}, {111, "29.0"}, {116, "    0"}, {123, "REF12345"}}),
      cols({{1, "   3"}, {6, "T003"}, {11, "      0"}, {20, "******"}, {27, "0000000"}, {36, "******"},
            {43, "0000000"}, {51, "  0.000"}, {59, "  0.000"}, {67, "    0.0"}, {75, "    0.0"}, {83, "    0.0"},
            {91, "    0.0"}, {100, "****"}, {105, "    0"}, {111, "29.0"}, {116, "    0"}, {123, "REF12345"}}),
  };
  EXPECT_EQ(records, lines(UNIT_D1));
  EXPECT_NE(std::string::npos, err.str().find("(63)"));  // the asterisks are reported
}

// Both calls append to the same file. Each summary with no trains is 9 + 5 = 14 lines, so the
// third heading line falls at index 6 and then at 20.
TEST_F(FinalReports, DistanceLabelFollowsMetric) {
  openUnit(UNIT_VLT);
  st->opt.VLOW = 25000;
  st->opt.VHIGH = 27500;
  // The fixture leaves METRIC at 0, which labels distances in yards.
  WriteFinalReports(*st);  // METRIC 0
  st->net.METRIC = 1;
  WriteFinalReports(*st);
  const std::vector<std::string> all = lines(UNIT_VLT);
  ASSERT_EQ(28u, all.size());
  EXPECT_EQ(headC(" (YARDS)", "25.000", "27.500"), all[6]);
  EXPECT_EQ(headC("(METRES)", "25.000", "27.500"), all[20]);
}

// UNIT_VLT is not opened here, so WriteFinalReports creates it itself, with its run header.
TEST_F(FinalReports, RunThatAskedForNothingStillWritesTheSummary) {
  st->per.NINC = 30000;
  st->opt.VLOW = 25000;
  st->opt.VHIGH = 27500;

  WriteFinalReports(*st);

  // WriteFinalReports is expected to leave NINC at 25000 after it started at 30000.
  EXPECT_EQ(25000, st->per.NINC);
  const std::vector<std::string> all = lines(UNIT_VLT);
  // The file is created with its run header, then the heading and the
  // footnotes (no slot holds a train).
  std::vector<std::string> expected = {"HEADER LINE 1", "", "HEADER LINE 2", "HEADER LINE 3", "HEADER LINE 4",
                                       "HEADER LINE 5", "", ""};
  // Non-empty run header lines are padded to 100 characters; blank lines stay empty.
  for (std::string& h : expected)
    if (!h.empty()) h.resize(100, ' ');
  const std::vector<std::string> heading = summaryHeading(" (YARDS)", "25.000", "27.500");
  expected.insert(expected.end(), heading.begin(), heading.end());
  expected.insert(expected.end(), kFootnotes.begin(), kFootnotes.end());
  EXPECT_EQ(expected, all);
  // With no maximum/minimum option set, the maximum/minimum file is never created.
  EXPECT_FALSE(exists(UNIT_MXN));
}

// The report is created with the same eight-line run header, so its blank line and title come at
// indices 8 and 9. This title has two spaces before the end time.
TEST_F(FinalReports, MaxMinHeadingAndSectionsInTheirOrder) {
  st->opt.MINMAXON = 1;
  openUnit(UNIT_VLT);
  WriteFinalReports(*st);
  const std::vector<std::string> mxn = lines(UNIT_MXN);
  ASSERT_GE(mxn.size(), 12u);
  EXPECT_EQ("", mxn[8]);
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : MAXIMUM/MINIMUM VALUES FOR TIME PERIOD 0: 1.00.00 TO  1: 1.01.01", mxn[9]);
  EXPECT_EQ("============================", mxn[10]);
  EXPECT_EQ("", mxn[11]);
  const char* titles[] = {" NODE VOLTAGES", " MAXIMUM FEEDER STATION INSTANTANEOUS CURRENTS",
                          " MAXIMUM BRANCH INSTANTANEOUS CURRENTS",
                          " * - BASED ON MAXIMUM CURRENT AT EITHER END OF BRANCH",
                          " TRANSFORMER MAXIMUM WINDING CURRENTS"};
  // Each search starts at the previous match, so a title found only before an earlier one fails
  // the test.
  auto at = mxn.begin();
  for (const char* t : titles) {
    at = std::find(at, mxn.end(), t);
    EXPECT_NE(mxn.end(), at) << t << " missing or out of order";
  }
}

// Twelve lines are the eight-line run header plus a blank line, the title, the underline and a
// blank line, with no section after them.
TEST_F(FinalReports, MonitoredBranchEndsAloneGiveTheHeadingOnly) {
  st->opt.NBRST = 1;
  st->opt.BRSTSTP = 0;  // no window: the branch rolling section does not run
  openUnit(UNIT_VLT);
  WriteFinalReports(*st);
  const std::vector<std::string> mxn = lines(UNIT_MXN);
  ASSERT_EQ(12u, mxn.size());
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : MAXIMUM/MINIMUM VALUES FOR TIME PERIOD 0: 1.00.00 TO  1: 1.01.01", mxn[9]);
}

// Each section is switched off by a count or window at or below zero, so with none running the
// file is never created.
TEST_F(FinalReports, NegativeWindowsAndCountsSkipTheirSectionsAsZeroDoes) {
  st->per.NINC = 100;
  st->opt.NBRST = -1;
  st->opt.BRSTSTP = 5;
  for (int d = 1; d <= 2; ++d) {
    st->opt.FCMBSTP(d) = -5;
    st->opt.NFCMB(d) = 1;
    st->opt.FPCSTP(d) = -5;
  }
  openUnit(UNIT_VLT);
  WriteFinalReports(*st);
  EXPECT_FALSE(exists(UNIT_MXN));
}

TEST_F(FinalReports, ReportDataFile1TitleAndHeadings) {
  openUnit(UNIT_D1);
  WriteTrainSummaryFileHeading(*st);
  const std::vector<std::string> expected = {
      "TRAIN SUMMARY RESULTS",
      "=====================",
      "",
      "   TRAIN    DIST  MINIMUM-VOLTAGE MAXIMUM-VOLTAGE AVERAGE-VOLTAGE     ENERGY-IMP      ENERGY-EXP    "
      "LOW-VOLTS HIGH-VOLTS    REF   ",
      "  DETAILS   GONE    (KV)   (TIME)   (KV)   (TIME) OVERALL  100%TE    KWH    KVARH    KWH    KVARH    "
      "KV   SEC   KV   SEC       ",
  };
  EXPECT_EQ(expected, lines(UNIT_D1));
}

// A whole run: the RMS block of the first period, the summary at the end of
// the low train voltage report and the maximum/minimum report.
TEST(FinalReportsRun, RmsBlockSummaryAndMaxMinOfAWholeRun) {
  // The run is given the single argument "run", the simulation name that its files are named
  // after.
  test::InProcessRun run({"run"});
  yaf::Scenario s = test::smallScenario(8);  // 3600 to 3670 s, every sample the same
  s.TSTART = 3600.0f;
  test::writeYaf(run.dir / "run.yaf", s);
  // The options file asks for RMS values over periods and for the maximum/minimum report, with
  // CRLF line ends.
  run.dir.write("run.vuf", "RMS CALCS         1\r\nMINMAX VALUES REQUIRED\r\n");

  const test::RunResult r = run.run();
  ASSERT_EQ(0, r.status) << r.out << r.err;

  // One block: the period 3600 to 3660 s of 7 increments; constant samples
  // give their own magnitudes.
  const std::vector<std::string> rms = test::crlfLines(run.dir.read("run.zelk.rms"));
  ASSERT_EQ(8u + 8u + 4u, rms.size());
  // The block's period ends at 3660 s, "0: 1.01.00".
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : RMS VALUES FOR TIME PERIOD 0: 1.00.00 TO 0: 1.01.00", rms[10]);
  EXPECT_EQ(cols({{17, "N1  "}, {30, "  25.000"}, {54, "B1  "}, {64, "   302.7"}, {74, "   297.4"}, {94, "F1  "},
                  {108, "   313.2"}}),
            rms[16]);
  // The last RMS line is 115 blanks.
  EXPECT_EQ(std::string(115, ' '), rms.back());

  const std::vector<std::string> vlt = test::crlfLines(run.dir.read("run.zelk.vlt"));
  ASSERT_GE(vlt.size(), 6u);
  EXPECT_EQ(kFootnotes.back(), vlt.back());
  // Five footnote lines follow the last train line, so it is six from the end. T1's distance gone
  // is 4670.
  EXPECT_EQ("   1/T1       4670", vlt[vlt.size() - 6].substr(0, 18));

  const std::vector<std::string> mxn = test::crlfLines(run.dir.read("run.zelk.mxn"));
  ASSERT_GE(mxn.size(), 21u);
  // The end time "0: 1.01.10" is 3670 s, the last sample of the scenario.
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : MAXIMUM/MINIMUM VALUES FOR TIME PERIOD 0: 1.00.00 TO  0: 1.01.10", mxn[9]);
  // Every sample is equal, so the minimum and the maximum are both 25.000 kV and both keep the
  // first time, 3600 s.
  EXPECT_EQ(cols({{12, "N1  "}, {16, "            25.000"}, {34, "       0: 1.00.00"}, {51, "            25.000"},
                  {69, "       0: 1.00.00"}}),
            mxn[20]);
}

}  // namespace
}  // namespace zelk::reports_test
