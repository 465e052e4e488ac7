// RMS report blocks: heading, the three side-by-side columns with their
// closing blank row, the divisor of each period and the restart of the sums.

#include <string>
#include <vector>

#include "pipeline/pipeline.hpp"
#include "reports/final_reports_fixture.hpp"
#include "reports/reports.hpp"

namespace zelk::reports_test {
namespace {

class RmsReport : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    openUnit(UNIT_RMS);
    st->opt.RMSPER = 1800;
  }
  std::vector<std::string> rms() { return lines(UNIT_RMS); }
  // The report at a period end, with the walk's plan of the network as it
  // stands, as a run has it.
  void report(std::int32_t INCSEC) {
    PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);
    WriteRmsReport(*st, INCSEC);
  }
};

const std::string kBlankRow(115, ' ');

TEST_F(RmsReport, ColumnsStandSideBySideAndEndWithABlankRow) {
  NetworkDescription& net = st->net;
  StationAccumulators& acc = SettledStations(*st);
  NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
  net.NIDNOD = 3;
  const char* nodes[] = {"N1", "N2", "N3"};
  for (int k = 1; k <= 3; ++k) {
    net.IDNODE(k) = nodes[k - 1];
    nodeBranch.NVSQ(k) = 4.0f * 25000.0f * 25000.0f * static_cast<float>(k * k);  // k x 25 kV
  }
  net.NLINK = 5;
  const int modl[] = {0, 1, -1, 1, 2};
  for (int j = 1; j <= 5; ++j) {
    net.IDBRN(j) = "B" + std::to_string(j);
    net.MODL(j) = modl[j - 1];
    nodeBranch.BSSQ(j) = 4.0f * 100.0f * 100.0f * static_cast<float>(j * j);  // j x 100 A
    nodeBranch.BESQ(j) = 4.0f * 10.0f * 10.0f * static_cast<float>(j * j);    // j x 10 A
  }
  // One station of each class: feeder, motor alternator, SVC, metering point.
  net.NFEED = 1, net.NMOTA = 1, net.NSTATV = 1, net.NMETER = 1;
  net.IDFEED(1) = "F1", net.IDMOTA(1) = "M1", net.IDSTAT(1) = "S1", net.IDMETER(1) = "P1";
  for (int f = 1; f <= 4; ++f) acc.FISQ(f) = 4.0f * 2.5f * 2.5f * static_cast<float>(f * f);  // f x 2.5 A
  st->per.RMSWT = 4.5f;      // a later period of 4 increments
  st->per.RMSEND = 93000;    // the period-ending increment lies beyond RMSEND

  report(93784);  // day 1, 2:03:04

  const std::vector<std::string> expected = {
      "",
      "",
      "OUTPUT OF ELECTRICAL RESULTS : RMS VALUES FOR TIME PERIOD 1: 1.33.04 TO 1: 2.03.04",
      "============================",
      "",
      cols({{17, "NODE"}, {27, "RMS VOLTAGE (KV)"}, {53, "BRANCH"}, {65, "RMS CURRENT (AMPS) "}, {93, "FEEDER"},
            {105, "RMS CURRENT (AMPS)"}}),
      cols({{67, "START"}, {78, "END"}}),
      "",
      cols({{17, "N1  "}, {30, "  25.000"}, {54, "B2  "}, {64, "   200.0"}, {74, "    20.0"}, {94, "F1  "},
            {108, "     2.5"}}),
      cols({{17, "N2  "}, {30, "  50.000"}, {54, "B4  "}, {64, "   400.0"}, {74, "    40.0"}, {94, "M1  "},
            {108, "     5.0"}}),
      cols({{17, "N3  "}, {30, "  75.000"}, {54, "    "}, {64, "        "}, {74, "        "}, {94, "S1  "},
            {108, "     7.5"}}),
      cols({{1, kBlankRow}, {94, "P1  "}, {108, "    10.0"}}),
      kBlankRow,
  };
  EXPECT_EQ(expected, rms());
}

TEST_F(RmsReport, DivisorIsTheSumOfThePeriodsWeights) {
  // RMSWT before the call, the sum of a period whose samples are all 1000 V,
  // and what the block shows.
  struct Case {
    float rmswt;
    float sum;
    const char* why;
  };
  const Case cases[] = {
      {0.5f, 0.5e6f, "first period ending at the first increment: its one half-weighted sample"},
      {3.5f, 3.0e6f, "first period of 4 increments: divisor 3"},
      {4.5f, 4.0e6f, "later period of 4 increments: divisor 4"},
      {1.5f, 1.0e6f, "later period of 1 increment: the carry and the new half sample"},
  };
  st->net.NIDNOD = 1;
  st->net.IDNODE(1) = "N1";
  for (const Case& c : cases) {
    st->per.RMSWT = c.rmswt;
    SettledAccumulators(*st).NVSQ(1) = c.sum;
    report(3600);
  }
  const std::vector<std::string> all = rms();
  ASSERT_EQ(4u * 10u, all.size());
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(cols({{1, kBlankRow}, {17, "N1  "}, {30, "   1.000"}}), all[i * 10 + 8]) << cases[i].why;
}

TEST_F(RmsReport, RestartsEverySumFromItsCarry) {
  NetworkDescription& net = st->net;
  StationAccumulators& acc = SettledStations(*st);
  NodeBranchAccumulators& nodeBranch = SettledAccumulators(*st);
  net.NIDNOD = 2, net.NLINK = 2, net.NFEED = 1, net.NMETER = 1;
  net.MODL(1) = 1, net.MODL(2) = -1;  // branch 2 is not reported, its sums restart all the same
  for (int i = 1; i <= 2; ++i) {
    nodeBranch.NVSQ(i) = 9.0f, nodeBranch.NVSQL(i) = 0.5f * static_cast<float>(i);
    nodeBranch.BSSQ(i) = 9.0f, nodeBranch.BSSQL(i) = 1.5f * static_cast<float>(i);
    nodeBranch.BESQ(i) = 9.0f, nodeBranch.BESQL(i) = 2.5f * static_cast<float>(i);
    acc.FISQ(i) = 9.0f, acc.FISQL(i) = 3.5f * static_cast<float>(i);
  }
  nodeBranch.NVSQ(3) = 9.0f;  // beyond NIDNOD: untouched
  st->per.RMSWT = 7.5f;

  report(7200);

  EXPECT_EQ(0.5f, st->per.RMSWT);
  // The sums are restarted where the columns are worked out.
  SettleColumns(*st);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(nodeBranch.NVSQL(i), nodeBranch.NVSQ(i));
    EXPECT_EQ(nodeBranch.BSSQL(i), nodeBranch.BSSQ(i));
    EXPECT_EQ(nodeBranch.BESQL(i), nodeBranch.BESQ(i));
    EXPECT_EQ(acc.FISQL(i), acc.FISQ(i));
  }
  EXPECT_EQ(9.0f, nodeBranch.NVSQ(3));
}

TEST_F(RmsReport, EmptyNetworkGivesHeadingAndOneBlankRowPerBlock) {
  st->per.RMSWT = 2.5f;
  report(1800);
  st->per.RMSWT = 2.5f;
  report(3600);
  const std::vector<std::string> all = rms();
  ASSERT_EQ(18u, all.size());
  EXPECT_EQ(kBlankRow, all[8]);
  // The next block's two empty lines follow the blank row directly.
  EXPECT_EQ("", all[9]);
  EXPECT_EQ("", all[10]);
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : RMS VALUES FOR TIME PERIOD 0: 0.30.00 TO 0: 1.00.00", all[11]);
  EXPECT_EQ(kBlankRow, all[17]);
}

TEST_F(RmsReport, ValueTooWideForItsFieldIsAsterisksAndTheRowIsWritten) {
  st->net.NIDNOD = 2;
  st->net.IDNODE(1) = "N1", st->net.IDNODE(2) = "N2";
  SettledAccumulators(*st).NVSQ(1) = 1.0e6f, SettledAccumulators(*st).NVSQ(2) = 4.0e6f;
  st->net.NFEED = 1;
  st->net.IDFEED(1) = "F1";
  SettledStations(*st).FISQ(1) = 2.0e12f;  // about 1.4 MA
  st->per.RMSWT = 1.5f;
  report(1800);
  const std::vector<std::string> all = rms();
  ASSERT_EQ(11u, all.size());
  EXPECT_EQ(cols({{1, kBlankRow}, {17, "N1  "}, {30, "   1.000"}, {94, "F1  "}, {108, "********"}}), all[8]);
  EXPECT_EQ(cols({{1, kBlankRow}, {17, "N2  "}, {30, "   2.000"}}), all[9]);
  // The value's text is built on its own: the one diagnostic names it, not the report.
  EXPECT_EQ("zelk: error (63): output conversion error, unit -1, file (internal)\r\n", err.str());
}

}  // namespace
}  // namespace zelk::reports_test
