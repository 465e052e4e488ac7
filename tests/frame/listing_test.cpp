// Listings of the electrical output file: the network listing and the
// increment listing of files written by the test writer and read by the
// simulator output reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/listing.hpp"
#include "simfile/simfile.hpp"
#include "support/network_open.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {
namespace {

// A fixture for listing tests. Each test writes a scenario as t.yaf into the run's folder, reads
// it inside the run's state, and checks the lines of t.lst that the listing routines wrote.
class ListingTest : public ::testing::Test {
 protected:
  InProcessRun run;

  // Reads the network description and `increments` increments of the file
  // of `s`, then lists: the network when `network`, then the increment.
  std::vector<std::string> list(const yaf::Scenario& s, bool network, int increments = 0) {
    // The file is written before the call, so the network reading inside the call finds it in the
    // run's folder.
    YafFile(s).write(run.dir / "t.yaf");
    auto r = run.call([&](RunState& st) {
      openAndReadNetwork(st, run.dir.path());
      // Each increment must be read; EXPECT_TRUE records a failure without stopping, so the
      // listing is still written and checked.
      for (int k = 0; k < increments; ++k) EXPECT_TRUE(ReadIncrement(st));
      if (network) WriteNetworkListing(st);
      // With no increments read there is no increment listing, so list(s, true) gives the network
      // listing alone.
      if (increments > 0) WriteIncrementListing(st);
    });
    // Standard error is shown with a failing status, since the listing routines report their
    // conversion errors there.
    EXPECT_EQ(r.status, 0) << r.err;
    // Kept for tests that look for diagnostics, such as the asterisk test and its error 63.
    err = r.err;
    // The listing file is read back from the same folder and split into its CR LF lines.
    return crlfLines(run.dir.read("t.lst"));
  }

  // Standard error of the most recent list call.
  std::string err;
};

// Position of the first line equal to `line`, or of the first starting
// with it when `prefix`; lines.size() when there is none.
std::size_t find(const std::vector<std::string>& lines, std::string_view line, bool prefix = false,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (prefix ? lines[i].starts_with(line) : lines[i] == line) return i;
  // Returning lines.size() on no match makes a later ASSERT_LT(at + n, l.size()) fail instead of
  // indexing past the end.
  return lines.size();
}

class NetworkListing : public ListingTest {};

// Zero increments, so only the network listing is written. The extra capacitor, SVC, transformer
// and meter give each of those sections one row.
TEST_F(NetworkListing, SectionsRowsAndClosingLines) {
  auto s = smallScenario(0);
  s.SYSTYP = "AT";
  s.fixedCapacitors = {{"C1", 3, 25000.0f, 1.5e6f, {0.0f, 0.002f}}};
  s.svcs = {{"S1", 2, 26000.0f, 5.0e6f, "BANK1"}};
  s.transformers = {{"TA", "A", {1, 2, 3, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  s.meters = {{"M1", 2, "X", {"BRA", "BRB", "", "BRD"}}};
  const auto l = list(s, true);
  // Four empty lines, the title, the iteration parameters, then one row per node, numbered in
  // order.
  const std::vector<std::string> head = {
      "",
      "",
      "",
      "",
      "LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE FROM SIMULATOR :",
      "",
      " Simulator interface file format = 1.01",
      "",
      " Convergence iteration parameters used:",
      "",
      "    ITMAXF                     =       20",
      "    Iteration limit            =       50",
      "    System type                =       AT",
      "    Voltage tolerance          =     0.50",
      "    Relaxation factor (trains) =     1.00",
      "    Relaxation factor (SVCs)   =     1.00",
      "    Relaxation factor (M/As)   =     1.00",
      "",
      "",
      "",
      "",
      " NNODE =    3",
      "",
      "        IDNODE    MODN",
      "   1     N1         1",
      "   2     N2         2",
      "   3     N3         3",
  };
  // Checked before the slice is built, so that l.begin() + head.size() stays within the vector.
  ASSERT_GE(l.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + static_cast<long>(head.size())), head);

  // Each section is found by its count line, and its rows are checked at fixed offsets after it.
  auto at = find(l, " NFEED =    1");
  ASSERT_LT(at + 4, l.size());
  EXPECT_EQ(l[at + 2], "        IDFEED                        VF                           ZF");
  EXPECT_EQ(l[at + 4], "   1        1  F1           ( 25000.00000       0.00000)    (     0.10000       0.50000)");
  at = find(l, " NLINK =    2");
  ASSERT_LT(at + 6, l.size());
  EXPECT_EQ(l[at + 3], "                                             (FEET)     (FEET)");
  EXPECT_EQ(l[at + 6], "    2     B2      (  0.04000    0.15000)       5280       4000       2       3       1");
  at = find(l, " NFIXC =   1");
  ASSERT_LT(at + 4, l.size());
  EXPECT_EQ(l[at + 4], "    1     C1                  3               25.00                1.50           (  0.00          0.00200)");
  at = find(l, " NSTATV =   1");
  ASSERT_LT(at + 4, l.size());
  EXPECT_EQ(l[at + 4], "    1     S1                  2               26.00                5.00               BANK1   ");
  at = find(l, " NTRANS =   1");
  ASSERT_LT(at + 3, l.size());
  EXPECT_EQ(l[at + 3],
            "   TA       A        1        2        3        0        1.00       2.00       3.00      7.00     8.00"
            "     9.00      4.00     5.00     6.00");
  at = find(l, " NMETER =   1");
  ASSERT_LT(at + 3, l.size());
  EXPECT_EQ(l[at + 3], "    1     M1                  2              BRA               BRB                                 BRD      ");

  // Line sections: always 50 rows of two.
  at = find(l, "        XRLS      XRLE                        XRLS      XRLE");
  ASSERT_LT(at + 51, l.size());
  // Row k pairs section k with section k + 50. Row 1 holds sections 1 and 51, and row 50 holds 50
  // and 100; sections the scenario does not fill list as zeros.
  EXPECT_EQ(l[at + 2], "   1       1         2                  51       0         0");
  EXPECT_EQ(l[at + 51], "  50       0         0                 100       0         0");
  EXPECT_EQ(l[at + 52], "");
  // Cross references of line section 1 (entries 1 and 2).
  at = find(l, "                    XRLSS       XRLSE      XRBNUM    XRBRS       XRBRE");
  ASSERT_LT(at + 3, l.size());
  EXPECT_EQ(l[at + 2], "   1         1           0        5280        1           0        5280");
  // Entry 2 starts where entry 1 ends, 5280, and adds branch B2's 4000 feet: 5280 + 4000 = 9280.
  EXPECT_EQ(l[at + 3], "   2         1        5280        9280        2           0        4000");
  EXPECT_EQ(l[at + 4], "");

  // Matched as a prefix, since the rest of the line carries the run window's values.
  at = find(l, "     I10 = ", true);
  ASSERT_LT(at + 5, l.size());
  EXPECT_EQ(l[at], "     I10 =      1   BEGSEC =       0   ENDSEC =       0   A = 10.00   METRIC = 0");
  EXPECT_EQ(l[at + 3], "           DBNAME     ADDPWR     APFETD");
  EXPECT_EQ(l[at + 4], "");
  EXPECT_EQ(l[at + 5], "   1     CLASS90          0      0.00");
  // Five empty lines end the listing.
  EXPECT_EQ(l.size(), at + 6 + 5);
  // The five lines after the last class row must all be empty.
  EXPECT_TRUE(std::all_of(l.begin() + static_cast<long>(at) + 6, l.end(), [](const auto& x) { return x.empty(); }));
}

TEST_F(NetworkListing, BlankNodeIdentifierHasNoRow) {
  auto s = smallScenario(1);
  s.nodes[1].IDNODE = "";
  // One increment is read, so the increment listing follows the network listing.
  const auto l = list(s, true, 1);
  const auto nodes = find(l, "        IDNODE    MODN");
  ASSERT_LT(nodes + 3, l.size());
  EXPECT_EQ(l[nodes + 1], "   1     N1         1");
  EXPECT_EQ(l[nodes + 2], "   3     N3         3");
  EXPECT_EQ(l[nodes + 3], "");
  // ... but the increment listing has the row, with its blank identifier.
  const auto at = find(l, "                                2       ", true);
  ASSERT_LT(at, l.size());
  EXPECT_EQ(l[at].substr(36, 10), "         2");
}

// NNODE x NBAND values in rows of five, the last row ending with the
// literal before the next value.
// The last line section the tables hold, at their capacity, has its cross
// references listed like the first.
TEST_F(NetworkListing, CrossReferencesOfTheLastSection) {
  auto s = smallScenario(0);
  // MAXLS sections fill the tables to capacity; only the last one is given entries.
  s.sections.resize(MAXLS);
  s.sections.back() = {2, 2};
  const auto l = list(s, true);
  const auto at = find(l, "                    XRLSS       XRLSE      XRBNUM    XRBRS       XRBRE");
  ASSERT_LT(at + 5, l.size());
  EXPECT_EQ(l[at + 3], "   2         1        5280        9280        2           0        4000");
  // The last section's row follows section 1's two rows. It repeats entry 2 under section number
  // 15000.
  EXPECT_EQ(l[at + 4], "   2     15000        5280        9280        2           0        4000");
  EXPECT_EQ(l[at + 5], "");
}

TEST_F(NetworkListing, AdmittanceMatrixRows) {
  auto s = smallScenario(0);
  s.NNODE = 3;
  s.NBAND = 4;
  s.YMAT.clear();
  // 3 × 4 = 12 values in rows of five: 1-5 at at+4, 6-10 at at+5, 11-12 at at+6. The last row ends
  // with the "(" that would open a thirteenth value.
  for (int i = 1; i <= 12; ++i) s.YMAT.push_back({static_cast<float>(i), -0.5f});
  const auto l = list(s, true);
  auto at = find(l, "                              * * * FACTORISED NODAL ADMITTANCE MATRIX * * *");
  ASSERT_LT(at + 7, l.size());
  // The NBAND line sits three lines above the matrix heading.
  EXPECT_EQ(l[at - 3], " NBAND =   4");
  EXPECT_EQ(l[at + 4], " Y(    1-    5) :  (   1.000    -0.500)    (   2.000    -0.500)    (   3.000    -0.500)  "
                       "  (   4.000    -0.500)    (   5.000    -0.500)  ");
  EXPECT_EQ(l[at + 6], " Y(   11-   12) :  (  11.000    -0.500)    (  12.000    -0.500)    (");
  EXPECT_EQ(l[at + 7], "");
}

TEST_F(NetworkListing, AdmittanceMatrixStopsAfterRow3000) {
  auto s = smallScenario(0);
  s.NNODE = 3;
  s.NBAND = 6000;  // 18000 values
  s.YMAT.assign(18000, Complex(1.0f, 2.0f));
  // The 15000th value, the last one listed: 3000 rows × 5 values.
  s.YMAT[14999] = {7.0f, 8.0f};
  const auto l = list(s, true);
  const auto first = find(l, " Y(    1-    5) :", true);
  const auto last = find(l, " Y(14996-15000) :", true);
  ASSERT_LT(last, l.size());
  // Rows 1 to 3000 are consecutive lines, 2999 apart. The empty line after row 3000 shows that
  // values 15001 to 18000 are not listed.
  EXPECT_EQ(last - first, 2999u);
  EXPECT_TRUE(l[last].ends_with("  (   7.000     8.000)  ")) << l[last];
  EXPECT_EQ(l[last + 1], "");
}

TEST_F(NetworkListing, NumbersTooWideForTheirFieldsAreAsterisks) {
  auto s = smallScenario(0);
  // Branch number 10000 has five digits, one more than its field holds.
  s.MAXBRN = 10000;
  s.branches.resize(10000);
  s.branches[9999] = {"BLST", {}, 1, 1, 1, 1, 1};
  const auto l = list(s, true);
  EXPECT_LT(find(l, "    1     B1  ", true), l.size());
  // The first branch row is still numbered, while branch 10000's number prints as asterisks.
  EXPECT_LT(find(l, " ****     BLST", true), l.size());
  // The conversion error goes to standard error, which is why the fixture keeps err.
  EXPECT_NE(err.find("(63): output conversion error, unit 81"), std::string::npos) << err;
}

class IncrementListing : public ListingTest {};

TEST_F(IncrementListing, HeadingRowsAndTrains) {
  auto s = smallScenario(1);
  // 90061 = 86400 + 3600 + 60 + 1, that is day 1 at 01:01:01, shown as "(1: 1.01.01)".
  s.increments[0].INCSEC = 90061;  // 1:01.01.01
  const auto l = list(s, false, 1);
  // Two empty lines, the heading, the factors, three node rows, an empty line, the train heading
  // and one train row.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], " INCSEC= 90061   (1: 1.01.01)   I         MODN(I)      VNODE(MODN(I))                        CBRNS(I)  "
                  "          CBRNE(I)");
  EXPECT_EQ(l[2].find(")   I"), 28u);
  // The factors as the main program left them (the reader keeps the file's).
  EXPECT_EQ(l[3], "   TOLVOL=  0.2   VRELXA/B/C= 1.00 1.00 1.00");
  EXPECT_EQ(l[4], "                                1   N1       1     ( 25000.00     100.00)    B1     (   300.00     "
                  "-40.00)   (  -295.00      38.00)  ");
  EXPECT_EQ(l[4].size(), 133u);
  // Row 3 has a node but no branch of its own. It is still padded to 133 characters, with blanks
  // where the branch columns would be.
  EXPECT_EQ(l[6].size(), 133u);
  EXPECT_EQ(l[6].substr(36, 37), "N3       3     ( 24000.00    -300.00)");
  EXPECT_EQ(l[6].substr(73), std::string(60, ' '));
  EXPECT_EQ(l[7], "");
  EXPECT_EQ(l[8], " TRAIN      VTRAIN             CTRAIN       INSIM NPG  NS NUMRS  DELTA  INST SPD  AV SPD  TE/BEUSED   "
                  "PCNLTE/BE  LS  LSDIST  IDGONS");
  EXPECT_EQ(l[9], "    1  (24700.0  -120.0)  (  180.0   -30.0)   1    1    1   1   0.2500    25.00    24.50    12000.0 "
                  "TE 0.5000     1     500    4600");
}

TEST_F(IncrementListing, MoreBranchesThanNamedNodes) {
  auto s = smallScenario(1);
  s.branches.push_back({"B3", {}, 0, 1, 0, 3, 1});
  s.branches.push_back({"B4", {}, 0, 1, 0, 1, 2});
  s.branches.push_back({"B5", {}, 0, 1, 0, 2, 3});
  // Only branch 4 is given a start current. Its end current stays zero.
  s.increments[0].CBRNS.resize(4);
  s.increments[0].CBRNS[3] = {1.5f, -2.5f};
  const auto l = list(s, false, 1);
  const auto at = find(l, "                                4", true);
  ASSERT_LT(at + 1, l.size());
  EXPECT_EQ(l[at].size(), 133u);
  // Rows beyond the three nodes leave the node columns, 33 to 76, blank and list only the branch.
  EXPECT_EQ(l[at].substr(33, 44), std::string(44, ' '));
  EXPECT_EQ(l[at].substr(77), "B4     (     1.50      -2.50)   (     0.00       0.00)  ");
  EXPECT_TRUE(l[at + 1].starts_with("                                5"));
  EXPECT_EQ(l[at + 2], "");
}

TEST_F(IncrementListing, NodeOutsideTheSolvedNetworkShowsNoVoltage) {
  auto s = smallScenario(1);
  s.nodes[0].MODN = 0;
  s.nodes[1].MODN = 5000;  // beyond the voltage table
  const auto l = list(s, false, 1);
  // MODN 0 and a MODN past the voltage table both show a zero voltage next to their number.
  EXPECT_EQ(l[4].substr(36, 37), "N1       0     (     0.00       0.00)");
  EXPECT_EQ(l[5].substr(36, 37), "N2    5000     (     0.00       0.00)");
}

TEST_F(IncrementListing, NoTrainRecords) {
  auto s = smallScenario(1);
  s.increments[0].trains.clear();
  const auto l = list(s, false, 1);
  // The train heading and rows are replaced by a single message line, so the listing is one line
  // shorter than with one train.
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[7], " NO TAVO TRAINS IN SIMULATION AT THIS INCREMENT");
  EXPECT_EQ(l[8], "");
}

// Slots in slot order, only those in the simulation, with the effort label
// of their power mode.
TEST_F(IncrementListing, TrainRowsAndEffortLabels) {
  auto s = smallScenario(1);
  s.trains = {{"T1", "A"}, {"T2", "B"}, {"T3", "C"}, {"T4", "D"}};
  auto& tr = s.increments[0].trains;
  auto t = tr[0];
  tr.clear();
  // The records are pushed in slot order 4, 2, 3, 1. Slot 3 gets INSIM 0, and only slot 1 gets NPG
  // 3.
  for (int slot : {4, 2, 3, 1}) {
    t.ITR = slot;
    t.NPG = slot == 1 ? 3 : 7;
    t.INSIM = slot == 3 ? 0 : slot;
    tr.push_back(t);
  }
  const auto l = list(s, false, 1);
  // Two train rows follow the heading: slot 1, then slot 2.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_TRUE(l[8].starts_with(" TRAIN "));
  EXPECT_EQ(l[9].substr(0, 5), "    1");
  // NPG 3 shows the BE label at column 99, while NPG 7 leaves the label blank.
  EXPECT_EQ(l[9].substr(99, 4), " BE ");
  EXPECT_EQ(l[10].substr(0, 5), "    2");
  EXPECT_EQ(l[10].substr(43, 4), "   2");
  EXPECT_EQ(l[10].substr(99, 4), "    ");
}

}  // namespace
}  // namespace zelk::test

namespace zelk::test {
namespace {

// Whole runs: which increments the LIST INPUT FILE card lists, and the
// network listing before the stop on control data errors.
struct ListedRun {
  // The run is named "demo", so it reads demo.yaf and demo.vuf and writes demo.zelk.lst.
  InProcessRun run{{"demo"}};
  RunResult result;
  std::vector<std::string> lines;

  // Writes the scenario with `increments` increments and the control cards, then runs the whole
  // program and keeps its listing lines.
  ListedRun(const std::string& cards, int increments) {
    YafFile(smallScenario(increments)).write(run.dir / "demo.yaf");
    run.dir.write("demo.vuf", cards);
    result = run.run();
    lines = crlfLines(run.dir.read("demo.zelk.lst"));
  }
  std::vector<std::string> listedTimes() const {
    std::vector<std::string> t;
    for (const auto& l : lines)
      if (l.starts_with(" INCSEC=")) t.push_back(l.substr(8, 6));
    return t;
  }
  bool hasNetworkListing() const {
    // Exactly one title line: the network listing was written once.
    return std::count(lines.begin(), lines.end(),
                      "LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE FROM SIMULATOR :") == 1;
  }
};

TEST(ListedRuns, WindowEndsAreListed) {
  // 0010010 is 01:00:10, that is 3610 s, and 0010020 is 3620 s. Both ends of the window are
  // listed, while 3600 and 3630 are not.
  ListedRun r("LIST INPUT FILE FROM 0010010 TO 0010020\r\n", 4);
  EXPECT_EQ(r.result.status, 0) << r.result.out << r.result.err;
  EXPECT_TRUE(r.hasNetworkListing());
  EXPECT_EQ(r.listedTimes(), (std::vector<std::string>{"  3610", "  3620"}));
}

TEST(ListedRuns, WholeFileOrHeaderOnly) {
  ListedRun all("LIST INPUT FILE\r\n", 3);
  EXPECT_EQ(all.result.status, 0) << all.result.out << all.result.err;
  EXPECT_TRUE(all.hasNetworkListing());
  EXPECT_EQ(all.listedTimes(), (std::vector<std::string>{"  3600", "  3610", "  3620"}));
  ListedRun header("LIST INPUT FILE HEADER ONLY\r\n", 3);
  EXPECT_EQ(header.result.status, 0);
  EXPECT_TRUE(header.hasNetworkListing());
  // A header-only listing has the network part but no increment rows.
  EXPECT_TRUE(header.listedTimes().empty());
}

TEST(ListedRuns, ControlDataErrorsStopAfterTheNetworkListing) {
  // The SNAPSHOT card is malformed, which makes the run end with status 999 after reading the
  // control data.
  ListedRun r("LIST INPUT FILE\r\nSNAPSHOT ATX 0010000\r\n", 2);
  EXPECT_EQ(r.result.status, 999);
  EXPECT_TRUE(r.hasNetworkListing());
  EXPECT_TRUE(r.listedTimes().empty());
  const auto at = std::find(r.lines.begin(), r.lines.end(), "LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE FROM SIMULATOR :");
  const auto stop = std::find(r.lines.begin(), r.lines.end(), "Run terminated due to control data error(s).");
  EXPECT_LT(at, stop);
  ASSERT_NE(stop, r.lines.end());
  // The stop line and the two lines after it end the listing.
  EXPECT_EQ(r.lines.end() - stop, 3);
}

}  // namespace
}  // namespace zelk::test
