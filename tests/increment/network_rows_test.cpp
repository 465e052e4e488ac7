// The row walk of one increment: rows of the step reports, extremes, RMS
// samples, history rows, snapshot ResultRecords and FlowRecords.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "increment/increment.hpp"
#include "results_fixture.hpp"
#include "support/history_values.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::increment_test {
namespace {

constexpr std::int32_t T = 3600;

class RowWalk : public ResultsFixture {
 protected:
  // Sixteen processors, whatever the machine: the columns go to four
  // workers, each with its share of the nodes and branches.
  test::CoresCalls sixteen{16};

  void SetUp() override {
    calls = &sixteen;
    ResultsFixture::SetUp();
    st->per.NINC = 1;
    st->per.RMSWT = 1.5f;
    st->per.RMSEND = 999999;
  }

  void snapshot() {
    openUnit(UNIT_SNP);
    snap = true;
  }
  // The walk as ProcessIncrement calls it, with the list matches of the
  // network and the options as they stand.
  void walk(std::int32_t t = T) { walk(IncrementContext::at(t)); }
  void walk(IncrementContext c) {
    PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);
    c.SNAP = snap;
    WalkNetworkRows(*st, c);
  }
  bool snap = false;  // the walk's increment is a snapshot

  // A row of files 10, 11 and 18 from its seven items.
  static std::string row(std::string_view node, std::string_view nodeText, std::string_view branch,
                         std::string_view start, std::string_view end, std::string_view stationNode,
                         std::string_view stationText) {
    std::string r = cols({{4, node}, {12, nodeText}, {39, branch}, {49, start}, {73, end}, {100, stationNode},
                          {108, stationText}});
    r.resize(124, ' ');
    return r;
  }
  static std::string blankRow() { return std::string(124, ' '); }

  // Columns 1 to 31 of the records on file 23: class, quantity, kind, identifier.
  std::vector<std::string> recordHeads() {
    std::vector<std::string> heads;
    for (const auto& line : lines(UNIT_D3)) heads.push_back(line.substr(0, 31));
    return heads;
  }
};

TEST_F(RowWalk, ListsSideBySideEndingWithABlankRow) {
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("N2", 2, {0.00005f, 0.0f});  // shown and tracked as 0
  addNode("N3", 0);
  addBranch("B1", 0, 1, 2, {7, 0}, {7, 0});
  addBranch("B2", 1, 1, 2, {100.0f, 0.0f}, {-50.0f, 0.0f});
  addBranch("B3", -1, 1, 2);
  addBranch("B4", 1, 2, 3, {0.0f, 30.0f}, {0.0f, -30.0f});
  addBranch("B5", 2, 2, 3);
  addTransformer("TX1", 'N', 1, {{100, 0}, {100, 0}});
  st->opt.MINMAXON = 1;
  snapshot();
  walk();
  EXPECT_EQ(lines(UNIT_SNP),
            (std::vector<std::string>{
                row("N1  ", "  25.000     0.00", "B2  ", "   100.0     0.00", "    50.0   180.00", "", ""),
                row("N2  ", "   0.000     0.00", "B4  ", "    30.0    90.00", "    30.0   -90.00", "", ""),
                row("N3  ", "   0.000     0.00", "", "", "", "", ""),
                blankRow(),
            }));
  EXPECT_EQ(SettledAccumulators(*st).NVMAX(2), 0.0f);
  EXPECT_EQ(SettledAccumulators(*st).NVMIN(2), 0.0f);
  EXPECT_EQ(SettledAccumulators(*st).NVMAXT(2), T);
  EXPECT_EQ(SettledAccumulators(*st).NVMAX(3), 0.0f);  // MODN 0: sample 0
  EXPECT_EQ(SettledAccumulators(*st).BSMAX(2), 100.0f);
  EXPECT_EQ(SettledAccumulators(*st).BEMAX(2), 50.0f);
  EXPECT_EQ(SettledAccumulators(*st).BSMAX(1), -999999.0f);  // not reported: not tracked
  // No feeder station: the transformer pass never runs.
  EXPECT_EQ(st->acc.TRIMAX(1, 1), 0.0f);
}

TEST_F(RowWalk, FeederStationsDirectionAndTheTenthOfAnAmpRule) {
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("N0", 0);
  addFeeder("F1", 2, {40.0f, 0.0f});    // on a node with MODN 0: passed over
  addFeeder("F2", 1, {-5.0f, 0.0f});    // P < 0: reverse, 5 A
  addFeeder("F3", 1, {0.05f, 0.0f});    // below 0.1 A
  addSvc("S1", 1, {20.0f, 0.0f});
  st->opt.RMSPER = 60;
  snapshot();
  walk();
  EXPECT_EQ(lines(UNIT_SNP),
            (std::vector<std::string>{
                row("N1  ", "  25.000     0.00", "", "", "", "N1  ", "    -5.0     0.00"),
                row("N0  ", "   0.000     0.00", "", "", "", "N1  ", "     0.1     0.00"),
                row("", "", "", "", "", "N1  ", "    20.0     0.00"),
                blankRow(),
            }));
  const SettledColumns h = SettleColumns(*st);
  EXPECT_EQ(test::readFDSTORE(h, 2, 2, 1), 5.0f);
  EXPECT_EQ(test::readFDSTORE(h, 1, 2, 1), 0.0f);
  EXPECT_EQ(test::readFDSTORE(h, 1, 3, 1), 0.0f);
  EXPECT_EQ(test::readFDSTORE(h, 2, 3, 1), 0.0f);
  EXPECT_EQ(test::readFDSTORE(h, 1, 1, 1), 0.0f);
  EXPECT_EQ(test::readFDSTORE(h, 2, 4, 1), 0.0f);  // SVCs have no FDSTORE slot
  const StationAccumulators& acc = SettledStations(*st);
  EXPECT_EQ(acc.FIMIN(2), -5.0f);
  EXPECT_EQ(acc.FIMINT(2), T);
  EXPECT_EQ(acc.FIMAX(2), 0.0f);
  EXPECT_EQ(acc.FIMAX(3), 0.0f);  // 0.05 A touches no extreme ...
  EXPECT_EQ(acc.FIMIN(3), 0.0f);
  EXPECT_FLOAT_EQ(acc.FISQ(3), 0.05f * 0.05f);  // ... but is an RMS sample
  EXPECT_EQ(acc.FIMAX(4), 20.0f);
  EXPECT_EQ(acc.FISQ(1), 0.0f);  // passed over: no sample at all
  EXPECT_EQ(acc.FIMAX(1), 0.0f);
  EXPECT_EQ(acc.PINST(2), -125000.0);
  EXPECT_EQ(acc.QINST(2), 0.0);
}

TEST_F(RowWalk, ReverseCurrentIsShownNegativeWithItsPhaseTurned) {
  // With the node at (-1, 0) V, P = -Re I.
  addNode("N1", 1, {-1.0f, 0.0f});
  const float t10 = std::tan(10.0f * 3.14159265f / 180.0f), t30 = std::tan(30.0f * 3.14159265f / 180.0f);
  addFeeder("F1", 1, {0.5f, 0.5f * t10});          // P = -0.5: reverse, 10 degrees
  addFeeder("F2", 1, {0.5f, -0.5f * t30});         // P = -0.5: reverse, -30 degrees
  addFeeder("F3", 1, {0.0000005f, 0.0000005f * t10});  // P = -0.0000005: normal
  snapshot();
  walk();
  const auto got = lines(UNIT_SNP);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].substr(107), "    -0.5  -170.00");
  EXPECT_EQ(got[1].substr(107), "    -0.6   150.00");
  EXPECT_EQ(got[2].substr(107), "     0.0    10.00");
  EXPECT_FLOAT_EQ(test::readFDSTORE(SettleColumns(*st), 2, 1, 1), std::sqrt(0.25f + 0.25f * t10 * t10));
}

// Each increment's flows come from the decoder's ring as in a run, and the
// decoder writes the next increment into the buffer it gets back at once:
// the column worker, reading the increments in place behind the walk, sees
// each as it was when its walk handed it over.
TEST_F(RowWalk, ColumnsReadInPlaceSeeEachIncrementAsItWasHandedOver) {
  addNode("N1", 1);
  addBranch("B1", 1, 1, 1);
  const float volts[] = {25000, 26000, 31000, 24000, 27500, 30500, 26000, 25500, 29000, 24500, 26500};
  const float amps[] = {100, 120, 90, 300, 110, 80, 95, 250, 105, 99, 101};
  FlowsBuffer decoded;
  for (int n = 0; n < 11; ++n) {
    decoded->VNODE(1) = {volts[n], 0.0f};
    decoded->CBRN(1).start = {amps[n], 0.0f};
    st->inc.swapFlows(decoded);
    PipelineOf(*st).columns.reclaim(decoded);
    decoded->VNODE(1) = {1.0e9f, 0.0f};
    decoded->CBRN(1).start = {1.0e9f, 0.0f};
    walk(T + 60 * n);
  }
  const NodeBranchAccumulators& acc = SettleColumns(*st).nodeBranch;
  EXPECT_FLOAT_EQ(acc.NVMAX(1), 31000.0f);
  EXPECT_EQ(acc.NVMAXT(1), T + 120);
  EXPECT_FLOAT_EQ(acc.NVMIN(1), 24000.0f);
  EXPECT_FLOAT_EQ(acc.BSMAX(1), 300.0f);
  EXPECT_EQ(acc.BSMAXT(1), T + 180);
}

TEST_F(RowWalk, MonitoredBranchEndsAndFeederCombinations) {
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("XX99", 0, 1, 1, {9, 0}, {9, 0});
  addBranch("AB12", 1, 1, 1, {30.0f, 40.0f}, {6.0f, 8.0f});
  addFeeder("FA", 1, {10.0f, 5.0f});
  addFeeder("", 1, {3.0f, 0.0f});  // a station with a blank identifier
  RunOptions& opt = st->opt;
  opt.NBRST = 3;
  opt.BRSTID(1) = "AB12/S";
  opt.BRSTID(2) = "AB12/E";
  opt.BRSTID(3) = "XX99/S";
  opt.NFCMB(1) = 2;
  opt.FCMBID(1)(1, 1) = "FA";
  opt.FCMBID(1)(1, 2) = "FA";  // named twice: counted once
  opt.NFCMB(2) = 1;
  opt.FCMBID(2)(1, 1) = "FA";  // FA flows in the normal direction
  st->net.IDFEED(2).blank();
  st->per.NINC = 7;
  walk();
  const SettledColumns settled = SettleColumns(*st);
  EXPECT_EQ(test::readBRSTORE(settled, 1, 7), 50.0f);
  EXPECT_EQ(test::readBRSTORE(settled, 2, 7), 10.0f);
  EXPECT_EQ(test::readBRSTORE(settled, 3, 7), 0.0f);
  EXPECT_EQ(test::readBRSTORE(settled, 1, 6), 0.0f);
  EXPECT_EQ(test::readFCMBSUM(settled, 1, 1, 7), Complex(10.0f, 5.0f));
  EXPECT_EQ(test::readFCMBSUM(settled, 1, 2, 7), Complex());  // blank members match no station
  EXPECT_EQ(test::readFCMBSUM(settled, 2, 1, 7), Complex());
  EXPECT_EQ(test::readFDSTORE(settled, 1, 1, 7), std::sqrt(125.0f));
}

TEST_F(RowWalk, ListItemsReachEveryBranchAndStationOfTheirIdentifierAtEveryIncrement) {
  openUnit(UNIT_D4);
  RunOptions& opt = st->opt;
  opt.D4ON = true;
  opt.DBRTO = opt.DFDTO = T + 60;
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("B1", 1, 1, 1, {3.0f, 4.0f}, {6.0f, 8.0f});
  addBranch("B2", 1, 1, 1, {1.0f, 0.0f}, {2.0f, 0.0f});
  const int again = addBranch("B1", 1, 1, 1, {0.0f, 20.0f}, {30.0f, 0.0f});  // a second branch B1
  addFeeder("FA", 1, {10.0f, 0.0f});
  const int svc = addSvc("FA", 1, {2.0f, 0.0f});  // the same identifier in another class
  opt.NBRST = 3;
  opt.BRSTID(1) = "B1  /S";
  opt.BRSTID(2) = "B2  /E";
  opt.BRSTID(3) = "B1  /E";  // both ends of B1 monitored
  opt.NDBR = 2;
  opt.DBRID(1) = "B1  /E";
  opt.DBRID(2) = "B2  /S";
  opt.NFCMB(1) = 2;
  opt.FCMBID(1)(1, 1) = "FA";
  opt.FCMBID(1)(2, 2) = "FA";
  opt.NDFD = 1;
  opt.DFDID(1) = "FA";

  st->per.NINC = 1;
  walk();
  st->per.NINC = 2;
  nextFlows();
  st->inc.CBRNS(again) = {0.0f, 40.0f};
  st->inc.CSVC(svc) = {5.0f, 0.0f};
  walk(T + 60);

  const SettledColumns settled = SettleColumns(*st);
  const float brstore[2][3] = {{20.0f, 2.0f, 30.0f}, {40.0f, 2.0f, 30.0f}};  // the last branch B1 is kept
  const Complex fcmbsum[2] = {{12.0f, 0.0f}, {15.0f, 0.0f}};                  // both stations FA are summed
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(test::readBRSTORE(settled, m, n), brstore[n - 1][m - 1]) << "item " << m;
    EXPECT_EQ(test::readFCMBSUM(settled, 1, 1, n), fcmbsum[n - 1]);
    EXPECT_EQ(test::readFCMBSUM(settled, 1, 2, n), fcmbsum[n - 1]);
  }
  // Each increment, in the order of the passes: branch steps of both
  // branches B1, feeder steps of both stations FA.
  std::vector<std::string> heads;
  for (const auto& line : lines(UNIT_D4)) heads.push_back(line.substr(0, 7));
  const std::vector<std::string> once = {"B1   BE", "FA   SP", "B2   BS", "FA   SV", "B1   BE"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(heads, twice);
}

TEST_F(RowWalk, HistoryRowsStopAfterTheLastStoredIncrement) {
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("AB12", 1, 1, 1, {30.0f, 40.0f}, {6.0f, 8.0f});
  addFeeder("FA", 1, {10.0f, 0.0f});
  st->opt.NBRST = 1;
  st->opt.BRSTID(1) = "AB12/S";
  st->opt.NFCMB(1) = 1;
  st->opt.FCMBID(1)(1, 1) = "FA";
  st->per.NINC = MAXINC + 1;
  walk();
  EXPECT_TRUE(SettleColumns(*st).hist.empty(History::BRSTORE));
  EXPECT_TRUE(SettleColumns(*st).hist.empty(History::FCMBSUM));
  EXPECT_TRUE(SettleColumns(*st).hist.empty(History::FDSTORE));
  EXPECT_EQ(SettledAccumulators(*st).BSMAX(1), 50.0f);  // the other updates go on
  EXPECT_EQ(SettledStations(*st).FIMAX(1), 10.0f);
}

struct RmsCase {
  const char* what;
  int rmsper;
  float rmswt;
  std::int32_t rmsend;
  float sum, carry;
};

TEST_F(RowWalk, RmsSamplesCountHalfAtTheFirstIncrementAndAtAPeriodEnd) {
  const RmsCase cases[] = {
      {"first increment of the run", 60, 0.5f, 999999, 50.0f, 50.0f},
      {"inside a period", 60, 1.5f, T + 1, 100.0f, -1.0f},
      {"at the period end", 60, 3.5f, T, 50.0f, 50.0f},
      {"beyond the period end", 60, 3.5f, T - 10, 50.0f, 50.0f},
      {"no RMS period", 0, 0.5f, 0, 0.0f, -1.0f},
  };
  addNode("N1", 1, {10.0f, 0.0f});
  addBranch("B1", 1, 1, 1, {0.0f, 10.0f}, {10.0f, 0.0f});
  addFeeder("F1", 1, {-10.0f, 0.0f});
  for (const RmsCase& c : cases) {
    SCOPED_TRACE(c.what);
    NodeBranchAccumulators& acc = SettledAccumulators(*st);
    StationAccumulators& sa = SettledStations(*st);
    for (float* x : {&acc.NVSQ(1), &acc.BSSQ(1), &acc.BESQ(1), &sa.FISQ(1)}) *x = 0.0f;
    for (float* x : {&acc.NVSQL(1), &acc.BSSQL(1), &acc.BESQL(1), &sa.FISQL(1)}) *x = -1.0f;
    st->opt.RMSPER = c.rmsper;
    st->per.RMSWT = c.rmswt;
    st->per.RMSEND = c.rmsend;
    walk();
    const NodeBranchAccumulators& got = SettledAccumulators(*st);
    const StationAccumulators& gotStations = SettledStations(*st);
    EXPECT_EQ(got.NVSQ(1), c.sum);
    EXPECT_EQ(got.BSSQ(1), c.sum);
    EXPECT_EQ(got.BESQ(1), c.sum);
    EXPECT_EQ(gotStations.FISQ(1), c.sum);
    EXPECT_EQ(got.NVSQL(1), c.carry);
    EXPECT_EQ(got.BSSQL(1), c.carry);
    EXPECT_EQ(got.BESQL(1), c.carry);
    EXPECT_EQ(gotStations.FISQL(1), c.carry);
  }
}

TEST_F(RowWalk, SnapshotAndStepRecordsInTheOrderOfThePasses) {
  openUnit(UNIT_D3);
  openUnit(UNIT_D4);
  RunOptions& opt = st->opt;
  opt.D3ON = opt.D4ON = true;
  opt.FILEREF = "REF1";
  opt.NDBR = 3;
  opt.DBRID(1) = "B1  /E";
  opt.DBRID(2) = "B1  /S";
  opt.DBRID(3) = "B1  /E";  // listed twice: two records
  opt.DBRTO = opt.DFDTO = opt.DTRTO = T;
  opt.NDFD = 2;
  opt.DFDID(1) = "F1";
  opt.DFDID(2) = "F1";  // one record however often listed
  opt.NDTR = 3;
  opt.DTRID(1) = "TA";
  opt.DTRID(2) = "TN";
  opt.DTRID(3) = "ZZ";  // not a transformer
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("N2", 2, {24000.0f, 0.0f});
  addBranch("B1", 1, 1, 2, {10.0f, 0.0f}, {20.0f, 0.0f});
  addFeeder("F1", 1, {30.0f, 0.0f});
  addTransformer("TA", 'A', 2, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  addTransformer("TC", 'C', 2, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  addTransformer("TN", 'N', 2, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  snapshot();
  walk();
  EXPECT_EQ(recordHeads(), (std::vector<std::string>{
                               "NODE     VOLTAGE  SNAPSHOT N1  ",
                               "BRANCH-S CURRENT  SNAPSHOT B1  ",
                               "BRANCH-E CURRENT  SNAPSHOT B1  ",
                               "SUPPLYPT VOLTAGE  SNAPSHOT F1  ",
                               "SUPPLYPT CURRENT  SNAPSHOT F1  ",
                               "TRANSFOR CURRENT1 SNAPSHOT TA  ",
                               "TRANSFOR CURRENT2 SNAPSHOT TA  ",
                               "TRANSFOR CURRENTC SNAPSHOT TA  ",
                               "TRANSFOR CURRENT1 SNAPSHOT TC  ",
                               "TRANSFOR CURRENT2 SNAPSHOT TC  ",
                               "TRANSFOR CURRENT3 SNAPSHOT TC  ",
                               "TRANSFOR CURRENTC SNAPSHOT TC  ",
                               "TRANSFOR CURRENT1 SNAPSHOT TN  ",
                               "TRANSFOR CURRENT2 SNAPSHOT TN  ",
                               "NODE     VOLTAGE  SNAPSHOT N2  ",
                           }));
  const auto d3 = lines(UNIT_D3);
  EXPECT_EQ(d3[3].substr(58, 15), "    25.000 KV  ");  // the station's node voltage in kV
  EXPECT_EQ(d3[7].substr(58, 15), "     4.0   AMPS");   // the centre tap of TA

  const auto d4 = lines(UNIT_D4);
  ASSERT_EQ(d4.size(), 6u);
  // Branch records carry the voltage of the end's own node.
  EXPECT_EQ(d4[0].substr(0, 17), "B1   BE   0010000");
  EXPECT_EQ(d4[0].substr(36, 23), " 24.000    0.0     20.0");
  EXPECT_EQ(d4[1].substr(0, 17), "B1   BS   0010000");
  EXPECT_EQ(d4[1].substr(36, 23), " 25.000    0.0     10.0");
  EXPECT_EQ(d4[2].substr(0, 4), "B1  ");
  EXPECT_EQ(d4[3].substr(0, 17), "F1   SP   0010000");
  // "TR": winding 1 and the centre tap for type A, winding 2 for type N.
  EXPECT_EQ(d4[4].substr(0, 9), "TA   TR A");
  EXPECT_EQ(d4[4].substr(51, 40), "     1.0    0.0      4.0    0.0 REF1    ");
  EXPECT_EQ(d4[5].substr(0, 9), "TN   TR N");
  EXPECT_EQ(d4[5].substr(51, 40), "     1.0    0.0      2.0    0.0 REF1    ");
}

TEST_F(RowWalk, TransformerMaximaTrackTheWindingsOfEachType) {
  st->opt.MINMAXON = 1;
  addNode("N1", 1, {25000.0f, 0.0f});
  addFeeder("F1", 1, {30.0f, 0.0f});
  addTransformer("TA", 'A', 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  addTransformer("TC", 'C', 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  addTransformer("TN", 'N', 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  walk();
  const Accumulators& acc = st->acc;
  const float expected[3][4] = {{1, 2, 0, 4}, {1, 2, 3, 4}, {1, 2, 0, 0}};
  for (int n = 1; n <= 3; ++n)
    for (int w = 1; w <= 4; ++w) {
      EXPECT_EQ(acc.TRIMAX(n, w), expected[n - 1][w - 1]) << "transformer " << n << " winding " << w;
      EXPECT_EQ(acc.TRIMAXT(n, w), expected[n - 1][w - 1] != 0 ? T : 0);
    }
}

TEST_F(RowWalk, NodeIndicesOutsideTheTablesGiveVoltageZeroOrPassTheStationOver) {
  openUnit(UNIT_D4);
  RunOptions& opt = st->opt;
  opt.D4ON = true;
  opt.DBRTO = opt.DFDTO = T;
  opt.NDBR = 2;
  opt.DBRID(1) = "B1  /S";
  opt.DBRID(2) = "B1  /E";
  opt.NDFD = 1;
  opt.DFDID(1) = "F3";
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("NX", 5, {});  // MODN beyond NNODE
  st->net.NNODE = 1;
  nextFlows();
  st->inc.VNODE(5) = {99000.0f, 0.0f};
  addBranch("B1", 1, 0, 9, {10.0f, 0.0f}, {10.0f, 0.0f});  // end nodes outside 1..NIDNOD
  addFeeder("F1", 0, {50.0f, 0.0f});
  addFeeder("F2", 3, {50.0f, 0.0f});
  addFeeder("F3", 1, {5.0f, 0.0f});
  snapshot();
  walk();
  const auto rows = lines(UNIT_SNP);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].substr(3, 25), std::string("NX  ") + "    " + "   0.000     0.00");
  EXPECT_EQ(rows[0].substr(99, 25), std::string("N1  ") + "    " + "     5.0     0.00");
  EXPECT_EQ(rows[1].substr(99), std::string(25, ' '));
  EXPECT_EQ(SettledAccumulators(*st).NVMAX(2), 0.0f);
  EXPECT_EQ(SettledStations(*st).FISQ(1) + SettledStations(*st).FISQ(2), 0.0f);
  const auto d4 = lines(UNIT_D4);
  ASSERT_EQ(d4.size(), 3u);
  EXPECT_EQ(d4[0].substr(18, 32), "   0.000    0.000   0.000    0.0");
  EXPECT_EQ(d4[1].substr(18, 32), "   0.000    0.000   0.000    0.0");
  EXPECT_EQ(d4[2].substr(0, 7), "F3   SP");
}

TEST_F(RowWalk, ResultsAreTheSameWhetherOrNotRowsAreWritten) {
  st->opt.RMSPER = 60;
  st->opt.MINMAXON = 1;
  st->opt.PWPER = 60, st->opt.PWSTART = 0, st->opt.PWSTOP = 999999;  // power sums, halved at a period end
  st->per.PWWT = 3500000.0, st->per.PWEND = T;
  for (int d = 1; d <= 2; ++d) {  // every station in a combination of each direction
    st->opt.NFCMB(d) = 2;
    st->opt.FCMBID(d)(1, 1) = "F1", st->opt.FCMBID(d)(1, 2) = "F2", st->opt.FCMBID(d)(1, 3) = "S1";
    st->opt.FCMBID(d)(2, 1) = "S1", st->opt.FCMBID(d)(2, 2) = "F1";
  }
  addNode("N1", 1, {-24000.0f, 3000.0f});
  addNode("N2", 2, {0.00004f, -0.00009f});
  addBranch("B1", 1, 1, 2, {-300.0f, -40.0f}, {0.0f, -5.0f});
  addFeeder("F1", 1, {-310.0f, 45.0f});
  addFeeder("F2", 2, {0.07f, 0.07f});
  addSvc("S1", 1, {12.0f, -99.0f});
  addTransformer("TC", 'C', 1, {{1, -2}, {-3, 4}, {5, 6}, {-7, -8}});
  IncrementContext c = IncrementContext::at(T);
  c.PWDUE = true;
  walk(c);
  SettleColumns(*st);
  const auto quietCopy = std::make_unique<Accumulators>(st->acc);
  const Accumulators& quiet = *quietCopy;
  // The second walk starts from the same state.
  Accumulators& acc = st->acc;
  SettledAccumulators(*st).NVSQ.fill(0.0f);
  SettledAccumulators(*st).BSSQ.fill(0.0f);
  SettledAccumulators(*st).BESQ.fill(0.0f);
  StationAccumulators& stations = SettledStations(*st);
  for (auto* t : {&stations.FISQ, &stations.FIMAX, &stations.FIMIN}) t->fill(0.0f);
  for (auto* t : {&stations.PIMP, &stations.PEXP, &stations.QIMP, &stations.QEXP}) t->fill(0.0);
  acc.TRIMAX.fill(0.0f);
  seed();
  st->per.RMSWT = 1.5f;
  st->opt.D3ON = true;
  openUnit(UNIT_D3);
  snapshot();
  st->per.NINC = 2;  // the history row of this walk
  walk(c);
  const SettledColumns settled = SettleColumns(*st);
  const Accumulators& loud = st->acc;
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(settled.nodeBranch.NVMAX(k), quiet.nodeBranch(settled).NVMAX(k));
    EXPECT_EQ(settled.nodeBranch.NVSQ(k), quiet.nodeBranch(settled).NVSQ(k));
  }
  EXPECT_EQ(settled.nodeBranch.BSMAX(1), quiet.nodeBranch(settled).BSMAX(1));
  EXPECT_EQ(settled.nodeBranch.BEMAX(1), quiet.nodeBranch(settled).BEMAX(1));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(settled.stations.FIMAX(k), quiet.stations(settled).FIMAX(k));
    EXPECT_EQ(settled.stations.FIMIN(k), quiet.stations(settled).FIMIN(k));
    EXPECT_EQ(settled.stations.FISQ(k), quiet.stations(settled).FISQ(k));
    EXPECT_EQ(settled.stations.PINST(k), quiet.stations(settled).PINST(k));
    EXPECT_EQ(settled.stations.QINST(k), quiet.stations(settled).QINST(k));
    EXPECT_EQ(settled.stations.PIMP(k), quiet.stations(settled).PIMP(k));
    EXPECT_EQ(settled.stations.PEXP(k), quiet.stations(settled).PEXP(k));
    EXPECT_EQ(settled.stations.QIMP(k), quiet.stations(settled).QIMP(k));
    EXPECT_EQ(settled.stations.QEXP(k), quiet.stations(settled).QEXP(k));
  }
  EXPECT_NE(settled.stations.PEXP(3), 0.0);  // S1 sends power back
  for (int d = 1; d <= 2; ++d) {
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(test::readFDSTORE(settled, d, k, 2), test::readFDSTORE(settled, d, k, 1));
    for (int m = 1; m <= 2; ++m) EXPECT_EQ(test::readFCMBSUM(settled, d, m, 2), test::readFCMBSUM(settled, d, m, 1));
  }
  EXPECT_EQ(test::readFCMBSUM(settled, 1, 1, 1), Complex(-310.0f, 45.0f));  // F2 and S1 flow back
  EXPECT_EQ(test::readFCMBSUM(settled, 2, 1, 1), Complex(0.07f, 0.07f) + Complex(12.0f, -99.0f));
  for (int w = 1; w <= 4; ++w) EXPECT_EQ(loud.TRIMAX(1, w), quiet.TRIMAX(1, w));
  EXPECT_EQ(settled.stations.FIMAX(1), std::sqrt(310.0f * 310.0f + 45.0f * 45.0f));
}

// A value too wide for its row text gives the diagnostic of that text at
// every pass, whether or not the rows are written: one line per text, in
// the order of the walk, before the diagnostics of the records that follow.
TEST_F(RowWalk, RowTextDiagnosticsWithAndWithoutRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string internal = "zelk: error (63): output conversion error, unit -1, file (internal)\r\n";
  struct Case {
    const char* what;
    Complex node, start, end, station;
    int lines;  // diagnostic lines of the row texts
  };
  const Case cases[] = {
      {"everything fits", {9999999.0f, 0}, {999999.9f, 0}, {0, 0}, {-99999.945f, 0}, 0},
      {"node voltage of 10000 kV", {10000000.0f, 0}, {1, 0}, {0, 0}, {1, 0}, 1},
      {"both branch ends", {1, 0}, {1000000.0f, 0}, {0, -1e20f}, {1, 0}, 2},
      {"reverse current rounding to -100000.0", {1, 0}, {1, 0}, {0, 0}, {-99999.953f, 0}, 1},
      {"not a number and infinities fit", {inf, 0}, {nan, 0}, {-inf, 0}, {inf, inf}, 0},
  };
  addNode("N1", 1);
  addNode("N2", 2, {25000.0f, 0.0f});
  addBranch("B1", 1, 1, 2);
  addFeeder("F1", 2, {});
  openUnit(UNIT_SNP);
  for (const Case& c : cases) {
    nextFlows();
    st->inc.VNODE(1) = c.node;
    st->inc.CBRNS(1) = c.start;
    st->inc.CBRNE(1) = c.end;
    st->inc.CFEED(1) = c.station;
    std::string want;
    for (int n = 0; n < c.lines; ++n) want += internal;
    for (bool rows : {false, true}) {
      snap = rows;
      err.str("");
      walk();
      SettleColumns(*st);
      EXPECT_EQ(err.str(), want) << c.what << (rows ? ", with rows" : ", without rows");
    }
  }
}

// Without rows the texts are checked behind the walk; each diagnostic still
// comes in its pass: the second pass's after the first pass's step record.
TEST_F(RowWalk, RowTextDiagnosticComesBeforeTheStepRecordOfItsPass) {
  addNode("N1", 1);
  addNode("N2", 2, {2e7f, 0.0f});
  addBranch("B1", 1, 1, 1, {1e20f, 0.0f});
  addBranch("B2", 1, 1, 2, {1.0f, 0.0f}, {0.0f, -1e20f});
  openUnit(UNIT_D4);
  st->opt.D4ON = true;
  st->opt.NDBR = 1;
  st->opt.DBRID(1) = "B1  /S";
  st->opt.DBRTO = T;
  const std::string internal = "zelk: error (63): output conversion error, unit -1, file (internal)\r\n";
  const std::string record = "zelk: error (63): output conversion error, unit 24, file " + path("unit24") + "\r\n";
  for (bool rows : {false, true}) {
    if (rows) snapshot();
    err.str("");
    walk();
    SettleColumns(*st);
    EXPECT_EQ(err.str(), internal + record + internal + internal) << (rows ? "with rows" : "without rows");
  }
}

// Each pass's text diagnostics come between the record diagnostics of the
// passes before and after it, with a branch and a station passed over (their
// rows taken by the next), a branch without step records, and the
// transformer pass after the first station: i the diagnostic of a row text,
// R that of a step record.
TEST_F(RowWalk, RowTextDiagnosticsKeepTheirPassesAmongRecordDiagnostics) {
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("N2", 2, {2e7f, 0.0f});            // i in pass 2
  addNode("N3", 3, {3e7f, 0.0f});            // i in pass 3
  addBranch("B0", -1, 1, 1, {1e20f, 0.0f});  // passed over
  addBranch("B1", 1, 1, 1, {1e20f, 0.0f});   // i in pass 1, no step records
  addBranch("B2", 1, 1, 1, {1e20f, 0.0f});   // i and R in pass 2
  addFeeder("F0", 0, {1e7f, 0.0f});          // passed over
  addFeeder("F1", 1, {1e7f, 0.0f});          // i in pass 1, then R of the transformer pass
  addFeeder("F2", 1, {5.0f, 0.0f});
  addFeeder("F3", 1, {2e6f, 0.0f});          // i in pass 3
  addTransformer("TN", 'N', 1, {{1e20f, 0.0f}, {1.0f, 0.0f}});
  openUnit(UNIT_D4);
  RunOptions& opt = st->opt;
  opt.D4ON = true;
  opt.NDBR = 1;
  opt.DBRID(1) = "B2  /S";
  opt.NDTR = 1;
  opt.DTRID(1) = "TN";
  opt.DBRTO = opt.DTRTO = T;
  const std::string i = "zelk: error (63): output conversion error, unit -1, file (internal)\r\n";
  const std::string R = "zelk: error (63): output conversion error, unit 24, file " + path("unit24") + "\r\n";
  for (bool rows : {false, true}) {
    if (rows) snapshot();
    err.str("");
    walk();
    SettleColumns(*st);
    EXPECT_EQ(err.str(), i + i + R + i + i + R + i + i) << (rows ? "with rows" : "without rows");
  }
}

// A whole run that asks for no report: the branch text of the first
// increment is too wide all the same.
TEST(RowWalkRun, RowTextDiagnosticWithoutAnyReport) {
  test::InProcessRun r({"demo"});
  yaf::Scenario s;
  s.nodes = {{"N1", 1}};
  s.branches = {{"B1", {0.05f, 0.2f}, 5280, 1, 0, 1, 1}};
  for (int i = 0; i < 2; ++i) {
    yaf::Increment inc;
    inc.INCSEC = 3600 + 10 * i;
    inc.VNODE = {{25000.0f, 0.0f}};
    inc.CBRNS = {{i == 0 ? 1e20f : 300.0f, 0.0f}};
    inc.CBRNE = {{300.0f, 0.0f}};
    s.increments.push_back(inc);
  }
  test::writeYaf(r.dir / "demo.yaf", s);
  r.dir.write("demo.vuf", "COMM\r\n");
  const test::RunResult res = r.run();
  ASSERT_EQ(res.status, 0) << res.out << res.err;
  const std::string internal = "zelk: error (63): output conversion error, unit -1, file (internal)\r\n";
  EXPECT_EQ(res.err.substr(0, internal.size()), internal);
  EXPECT_EQ(res.err.find(internal, 1), std::string::npos) << "only the first increment has a value too wide";
}

TEST_F(RowWalk, StepRecordsOnlyInsideTheirWindows) {
  openUnit(UNIT_D4);
  RunOptions& opt = st->opt;
  opt.D4ON = true;
  opt.NDBR = 1;
  opt.DBRID(1) = "B1  /S";
  opt.NDFD = 1;
  opt.DFDID(1) = "F1";
  opt.NDTR = 1;
  opt.DTRID(1) = "TN";
  opt.DBRFROM = opt.DFDFROM = opt.DTRFROM = T + 1;
  opt.DBRTO = opt.DFDTO = opt.DTRTO = T + 100;
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("B1", 1, 1, 1, {10.0f, 0.0f}, {10.0f, 0.0f});
  addFeeder("F1", 1, {5.0f, 0.0f});
  addTransformer("TN", 'N', 1, {{1, 0}, {2, 0}});
  walk();
  EXPECT_TRUE(lines(UNIT_D4).empty());
  walk(T + 100);
  EXPECT_EQ(lines(UNIT_D4).size(), 3u);
}

}  // namespace
}  // namespace zelk::increment_test
