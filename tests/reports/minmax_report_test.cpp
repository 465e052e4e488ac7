// The four sections of the maximum/minimum report and their records on
// report data file 3.

#include <string>
#include <vector>

#include "reports/final_reports_fixture.hpp"
#include "reports/reports.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::reports_test {
namespace {

class MaxMinReport : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // The file is opened without a run header, so each test sees only the section it writes.
    openUnit(UNIT_MXN);
  }
  std::vector<std::string> mxn() { return lines(UNIT_MXN); }

  // Class, quantity, kind and identifier of each record of file 23.
  std::vector<std::string> recordKeys() {
    std::vector<std::string> keys;
    // The key is three 8-character fields and a 4-character identifier, separated by single
    // spaces: 8+1+8+1+8+1+4 = 31.
    for (const std::string& r : lines(UNIT_D3)) keys.push_back(r.substr(0, 31));
    return keys;
  }
};

// A named-node, feeder-station or branch line: identifier in 12-15, then
// the value and time fields at the columns of the section.
std::string nodeLine(const char* id, const char* min, const char* tmin, const char* max, const char* tmax) {
  // The identifier is 4 characters at column 12. The value fields are 18 wide and the time fields
  // 17, so they start at 16, 34, 51 and 69.
  return cols({{12, id}, {16, min}, {34, tmin}, {51, max}, {69, tmax}});
}

TEST_F(MaxMinReport, NodeVoltages) {
  NetworkDescription& net = st->net;
  NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
  net.NIDNOD = 2;
  net.IDNODE(1) = "N1", net.MODN(1) = 1;
  // The node section lists nodes with MODN 0; the feeder-station section below leaves out their
  // stations.
  net.IDNODE(2) = "N2", net.MODN(2) = 0;  // not in the solved network: listed all the same
  nodeBranch.NVMIN(1) = 24321.0f, nodeBranch.NVMINT(1) = 3723;   // 0: 1.02.03
  nodeBranch.NVMAX(1) = 27650.0f, nodeBranch.NVMAXT(1) = 90061;  // 1: 1.01.01
  // Zero values print as 0.000, and a zero time prints as "0: 0.00.00".
  nodeBranch.NVMIN(2) = 0.0f, nodeBranch.NVMINT(2) = 0;
  nodeBranch.NVMAX(2) = 0.0f, nodeBranch.NVMAXT(2) = 0;
  st->opt.D3ON = true;
  openUnit(UNIT_D3);

  WriteNodeVoltageExtremes(*st, SettleColumns(*st));

  // The section has eight heading lines, then one line per node in index order.
  const std::vector<std::string> expected = {
      "",
      " NODE VOLTAGES",
      " =============",
      "",
      cols({{27, "MINIMUM"}, {44, "TIME OF"}, {62, "MAXIMUM"}, {79, "TIME OF"}}),
      cols({{12, "NODE"}, {27, "VOLTAGE"}, {44, "MINIMUM"}, {62, "VOLTAGE"}, {79, "MAXIMUM"}}),
      cols({{29, "(KV)"}, {44, "VOLTAGE"}, {64, "(KV)"}, {79, "VOLTAGE"}}),
      "",
      nodeLine("N1  ", "            24.321", "       0: 1.02.03", "            27.650", "       1: 1.01.01"),
      nodeLine("N2  ", "             0.000", "       0: 0.00.00", "             0.000", "       0: 0.00.00"),
  };
  EXPECT_EQ(expected, mxn());
  // Each node gives two records on file 3, its minimum and then its maximum, before the next node.
  const std::vector<std::string> keys = {
      "NODE     VOLTAGE  MIN-INST N1  ", "NODE     VOLTAGE  MAX-INST N1  ",
      "NODE     VOLTAGE  MIN-INST N2  ", "NODE     VOLTAGE  MAX-INST N2  "};
  EXPECT_EQ(keys, recordKeys());
}

// A station is left out when its node has MODN 0, but kept when MODN is negative.
TEST_F(MaxMinReport, FeederStationsLeaveOutSvcsAndStationsOffTheNetwork) {
  NetworkDescription& net = st->net;
  StationAccumulators& acc = SettledStations(*st);
  net.NIDNOD = 3;
  net.IDNODE(1) = "A", net.MODN(1) = 1;
  net.IDNODE(2) = "B", net.MODN(2) = 0;
  net.IDNODE(3) = "C", net.MODN(3) = -1;
  net.NFEED = 2, net.NMOTA = 1, net.NSTATV = 1, net.NMETER = 1;
  net.IDFEED(1) = "F1", net.NODFED(1) = 1;
  net.IDFEED(2) = "F2", net.NODFED(2) = 2;  // MODN 0: left out
  net.IDMOTA(1) = "M1", net.NODMA(1) = 3;   // MODN negative: listed
  net.IDSTAT(1) = "S1", net.NODSVC(1) = 1;  // SVCs have no line
  net.IDMETER(1) = "P1", net.NODMET(1) = 1;
  // One index runs through feeders, motor alternators, SVCs and meters in that order. F1 is index
  // 1, F2 is 2, M1 is 3, S1 is 4 and P1 is 5, as the expected lines bear out.
  for (int k = 1; k <= 5; ++k) {
    // F1's 60 s prints as "0: 0.01.00". M1's reverse time, 3 * 3600 s, prints as "0: 3.00.00".
    // Currents have one decimal.
    acc.FIMAX(k) = 100.0f * static_cast<float>(k), acc.FIMAXT(k) = 60 * k;
    acc.FIMIN(k) = -10.0f * static_cast<float>(k), acc.FIMINT(k) = 3600 * k;
  }
  acc.FIMAX(3) = 0.0f, acc.FIMAXT(3) = 0;  // never carried 0.1 A in the normal direction
  st->opt.D3ON = true;
  openUnit(UNIT_D3);

  WriteFeederStationMaxima(*st, SettleColumns(*st));

  const std::vector<std::string> all = mxn();
  const std::vector<std::string> heading = {
      "",
      " MAXIMUM FEEDER STATION INSTANTANEOUS CURRENTS",
      " " + std::string(44, '='),
      "",
      cols({{11, "FEEDER"}, {25, "NORMAL CURRENT"}, {45, "TIME"}, {59, "REVERSE CURRENT"}, {80, "TIME"}}),
      cols({{29, "(AMPS) "}, {64, "(AMPS) "}}),
      "",
  };
  std::vector<std::string> expected = heading;
  expected.push_back(nodeLine("F1  ", "             100.0", "       0: 0.01.00", "             -10.0",
                              "       0: 1.00.00"));
  expected.push_back(nodeLine("M1  ", "               0.0", "       0: 0.00.00", "             -30.0",
                              "       0: 3.00.00"));
  expected.push_back(nodeLine("P1  ", "             500.0", "       0: 0.05.00", "             -50.0",
                              "       0: 5.00.00"));
  EXPECT_EQ(expected, all);
  // Each listed station gives a normal (F) record and then a reverse (R) record, with the class
  // named by its kind.
  const std::vector<std::string> keys = {
      "SUPPLYPT CURRENT  MAXINSTF F1  ", "SUPPLYPT CURRENT  MAXINSTR F1  ", "MOTORALT CURRENT  MAXINSTF M1  ",
      "MOTORALT CURRENT  MAXINSTR M1  ", "METERING CURRENT  MAXINSTF P1  ", "METERING CURRENT  MAXINSTR P1  "};
  EXPECT_EQ(keys, recordKeys());
}

// Branches B2 (MODL -1) and B4 (MODL 0) get no line.
TEST_F(MaxMinReport, BranchesShowTheLargerEndAndEqualMaximaTakeTheStart) {
  NetworkDescription& net = st->net;
  NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
  net.NLINK = 4;
  const int modl[] = {1, -1, 1, 0};
  for (int j = 1; j <= 4; ++j) {
    net.IDBRN(j) = "B" + std::to_string(j);
    net.MODL(j) = modl[j - 1];
  }
  nodeBranch.BSMAX(1) = 300.0f, nodeBranch.BSMAXT(1) = 60;
  // The end's 300.5 A at 120 s ("0: 0.02.00") is reported, and its record's class is BRANCH-E.
  nodeBranch.BEMAX(1) = 300.5f, nodeBranch.BEMAXT(1) = 120;      // the end is larger
  nodeBranch.BSMAX(3) = 450.0f, nodeBranch.BSMAXT(3) = 864000;   // day 10: one asterisk
  nodeBranch.BEMAX(3) = 450.0f, nodeBranch.BEMAXT(3) = 7200;     // equal: the start
  st->opt.D3ON = true;
  openUnit(UNIT_D3);

  WriteBranchMaxima(*st, SettleColumns(*st));

  // After the branch lines come a blank line and the footnote explaining the asterisk in the
  // current heading.
  const std::vector<std::string> expected = {
      "",
      " MAXIMUM BRANCH INSTANTANEOUS CURRENTS",
      " " + std::string(37, '='),
      "",
      cols({{11, "BRANCH"}, {24, "CURRENT (AMPS) *"}, {48, "TIME"}}),
      "",
      cols({{12, "B1  "}, {16, "            300.5"}, {45, "0: 0.02.00"}}),
      cols({{12, "B3  "}, {16, "            450.0"}, {45, "*: 0.00.00"}}),
      "",
      " * - BASED ON MAXIMUM CURRENT AT EITHER END OF BRANCH",
  };
  EXPECT_EQ(expected, mxn());
  // S or E in the class tells which end of the branch gave the maximum.
  const std::vector<std::string> keys = {"BRANCH-E CURRENT  MAX-INST B1  ", "BRANCH-S CURRENT  MAX-INST B3  "};
  EXPECT_EQ(keys, recordKeys());
}

// Type A shows windings 1 and 2 and the centre tap, type N only windings 1 and 2, and type C all
// four.
TEST_F(MaxMinReport, TransformerCellsByType) {
  NetworkDescription& net = st->net;
  Accumulators& acc = st->acc;
  net.NTRANS = 3;
  net.IDTRAN(1) = "TA", net.TTYPE(1) = "A";
  net.IDTRAN(2) = "TN", net.TTYPE(2) = "N";
  net.IDTRAN(3) = "TC", net.TTYPE(3) = "C";
  for (int t = 1; t <= 3; ++t)
    for (int w = 1; w <= 4; ++w) {
      acc.TRIMAX(t, w) = 10.0f * static_cast<float>(t) + static_cast<float>(w);
      // The value is 10t + w. The time prints with a two-digit hour after the day, e.g.
      // "1:02.00.05" for winding 2.
      acc.TRIMAXT(t, w) = 86400 + 3600 * w + 5;  // day 1, w hours, 5 seconds
    }
  st->opt.D3ON = true;
  openUnit(UNIT_D3);

  WriteTransformerMaxima(*st, SettleColumns(*st));

  // A winding the type lacks is 25 blanks, the width of a value and time cell.
  const std::string none(25, ' ');
  auto cell = [](const char* value, int w) {
    return std::string(value) + "    1:0" + std::to_string(w) + ".00.05";
  };
  const std::vector<std::string> expected = {
      "",
      " TRANSFORMER MAXIMUM WINDING CURRENTS",
      " ====================================",
      "",
      " TRANSFORMER <------ WINDING 1 ------><------ WINDING 2 ------><------ WINDING 3 ------><------ CENTRE TAP "
      "----->",
      " IDENTIFIER  CURRENT (AMPS)    TIME   CURRENT (AMPS)    TIME   CURRENT (AMPS)    TIME   ",
      "    TA      " + cell("       11.0", 1) + cell("       12.0", 2) + none + cell("       14.0", 4),
      "    TN      " + cell("       21.0", 1) + cell("       22.0", 2) + none + none,
      "    TC      " + cell("       31.0", 1) + cell("       32.0", 2) + cell("       33.0", 3) +
          cell("       34.0", 4),
  };
  EXPECT_EQ(expected, mxn());
  // Each shown winding gives one record, named CURRENT1, CURRENT2, CURRENT3 or CURRENTC.
  const std::vector<std::string> keys = {
      "TRANSFOR CURRENT1 MAX-INST TA  ", "TRANSFOR CURRENT2 MAX-INST TA  ", "TRANSFOR CURRENTC MAX-INST TA  ",
      "TRANSFOR CURRENT1 MAX-INST TN  ", "TRANSFOR CURRENT2 MAX-INST TN  ", "TRANSFOR CURRENT1 MAX-INST TC  ",
      "TRANSFOR CURRENT2 MAX-INST TC  ", "TRANSFOR CURRENT3 MAX-INST TC  ", "TRANSFOR CURRENTC MAX-INST TC  "};
  EXPECT_EQ(keys, recordKeys());
}

TEST_F(MaxMinReport, RunWithoutIncrementsShowsTheSeeds) {
  NetworkDescription& net = st->net;
  NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
  net.NIDNOD = 1, net.IDNODE(1) = "N1", net.MODN(1) = 1;
  net.NLINK = 1, net.IDBRN(1) = "B1", net.MODL(1) = 1;
  net.NFEED = 1, net.IDFEED(1) = "F1", net.NODFED(1) = 1;
  // The seeds of the main program.
  nodeBranch.NVMIN(1) = 999999.0f, nodeBranch.NVMAX(1) = -999999.0f;
  nodeBranch.BSMAX(1) = -999999.0f, nodeBranch.BEMAX(1) = -999999.0f;

  WriteNodeVoltageExtremes(*st, SettleColumns(*st));
  WriteFeederStationMaxima(*st, SettleColumns(*st));
  WriteBranchMaxima(*st, SettleColumns(*st));

  const std::vector<std::string> all = mxn();
  // Node section is 8 headings + 1 line, feeders 7 + 1, branches 6 + 1 + blank + footnote. The
  // lines fall at 8, 9+7 = 16 and 17+6 = 23.
  ASSERT_EQ(9u + 8u + 9u, all.size());
  EXPECT_EQ(nodeLine("N1  ", "           999.999", "       0: 0.00.00", "          -999.999", "       0: 0.00.00"),
            all[8]);
  EXPECT_EQ(nodeLine("F1  ", "               0.0", "       0: 0.00.00", "               0.0", "       0: 0.00.00"),
            all[16]);
  EXPECT_EQ(cols({{12, "B1  "}, {16, "        -999999.0"}, {45, "0: 0.00.00"}}), all[23]);
}

TEST_F(MaxMinReport, EmptyNetworkGivesHeadingsAndFootnoteOnly) {
  st->opt.D3ON = true;
  openUnit(UNIT_D3);
  WriteNodeVoltageExtremes(*st, SettleColumns(*st));
  WriteFeederStationMaxima(*st, SettleColumns(*st));
  WriteBranchMaxima(*st, SettleColumns(*st));
  WriteTransformerMaxima(*st, SettleColumns(*st));
  // With no items each section keeps its heading lines: 8, 7, 8 (the branch footnote included) and
  // 6.
  EXPECT_EQ(8u + 7u + 8u + 6u, mxn().size());
  EXPECT_TRUE(recordKeys().empty());
}

}  // namespace
}  // namespace zelk::reports_test
