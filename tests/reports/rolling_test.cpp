// Branch rolling average and RMS currents, feeder rolling average currents,
// and the window times they share.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reports/final_reports_fixture.hpp"
#include "reports/rolling.hpp"
#include "support/history_values.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {
namespace {

using reports_test::cols;

using test::rj;

// The window searches written out as each window's own loop over its rows.
rolling::BranchBest literalBranch(const std::vector<float>& x, int W) {
  rolling::BranchBest best;
  for (int i = 0; i + W <= static_cast<int>(x.size()); ++i) {
    double s = 0.0, q = 0.0;
    for (int n = i; n < i + W; ++n) {
      const float sq = x[n] * x[n];
      q += static_cast<double>(sq);
      s += static_cast<double>(x[n]);
    }
    const double rms = std::sqrt(q / static_cast<double>(W));
    const double avg = s / static_cast<double>(W);
    if (rms >= best.rms) best.rms = rms, best.rmsWindow = i;
    if (avg >= best.average) best.average = avg, best.averageWindow = i;
  }
  return best;
}

float literalFeeder(const std::vector<Complex>& x, int W, int i) {
  float re = 0.0f, im = 0.0f;
  for (int n = i; n < i + W; ++n) re += x[n].real(), im += x[n].imag();
  const double r = re, m = im;
  return static_cast<float>(std::sqrt(r * r + m * m) / static_cast<double>(W));
}

TEST(RollingSearch, FastFormsGiveTheValuesOfEachWindowsOwnSum) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> wide(0.0f, 3000.0f);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 120);
    std::vector<float> x(n);
    std::vector<Complex> c(n);
    for (int r = 0; r < n; ++r) {
      // Mostly rough values (their sums round), some repeated ones (ties).
      x[r] = pick(rng) == 0 ? 100.0f : wide(rng);
      c[r] = pick(rng) == 0 ? Complex(50.0f, -25.0f) : Complex(wide(rng) - 1500.0f, wide(rng) - 1500.0f);
    }
    for (int W : {1, 2, 3, 7, 8, 9, n / 2 + 1, n - 1, n}) {
      if (W < 1 || W > n) continue;
      const auto fast = rolling::BranchRollingSearch(x, W);
      const auto slow = literalBranch(x, W);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(slow.average), std::bit_cast<std::uint64_t>(fast.average)) << n << " " << W;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(slow.rms), std::bit_cast<std::uint64_t>(fast.rms));
      ASSERT_EQ(slow.averageWindow, fast.averageWindow);
      ASSERT_EQ(slow.rmsWindow, fast.rmsWindow);

      std::vector<float> avg(n - W + 1);
      rolling::FeederRollingAverages(c, W, avg);
      for (int i = 0; i <= n - W; ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(literalFeeder(c, W, i)), std::bit_cast<std::uint32_t>(avg[i]))
            << n << " " << W << " " << i;
    }
  }
}

TEST(RollingSearch, BranchCases) {
  struct Case {
    const char* what;
    std::vector<float> x;
    int W;
    double average, rms;
    int averageWindow, rmsWindow;
  };
  const std::vector<float> with400 = {100, 100, 100, 100, 400, 100, 100, 100, 100, 100};  // row 5
  const Case cases[] = {
      {"all zero: the last window", std::vector<float>(10, 0.0f), 4, 0.0, 0.0, 6, 6},
      {"constant: the last window", std::vector<float>(10, 100.0f), 4, 100.0, 100.0, 6, 6},
      {"400 A at row 5: the window starting there", with400, 4, 175.0, std::sqrt(47500.0), 4, 4},
      // Average best over rows 1-2 (10, 10), RMS best over rows 4-5 (18, 1).
      {"average and RMS from different windows", {10, 10, 0, 18, 1}, 2, 10.0, std::sqrt(162.5), 0, 3},
  };
  for (const Case& c : cases) {
    const auto b = rolling::BranchRollingSearch(c.x, c.W);
    EXPECT_DOUBLE_EQ(c.average, b.average) << c.what;
    EXPECT_DOUBLE_EQ(c.rms, b.rms) << c.what;
    EXPECT_EQ(c.averageWindow, b.averageWindow) << c.what;
    EXPECT_EQ(c.rmsWindow, b.rmsWindow) << c.what;
  }
}

TEST(RollingSearch, NinetyDegreeCurrentsAverageTheirComplexSum) {
  // Two stations of 100 A each, 90 degrees apart: the row sums are 100+100j.
  const std::vector<Complex> x(6, Complex(100.0f, 100.0f));
  EXPECT_NEAR(141.421f, rolling::FeederRollingAverage(x, 3, 2), 0.001f);
}

TEST(RollingSearch, WindowTimes) {
  // A = 0.5 s, BEGSEC 100, W 2, window 1: start INT(100.5) = 100 and end
  // INT(100 + 0.5) = 100, although the window's last row is at 101.
  EXPECT_EQ(100, rolling::TimesOfWindow(1, 2, 0.5f, 100).start);
  EXPECT_EQ(100, rolling::TimesOfWindow(1, 2, 0.5f, 100).end);
  EXPECT_EQ(18080, rolling::TimesOfWindow(2, 4, 10.0f, 18060).start);
  EXPECT_EQ(18110, rolling::TimesOfWindow(2, 4, 10.0f, 18060).end);
  // Single precision: 16777217 is not a float; the start rounds to 16777216.
  EXPECT_EQ(16777216, rolling::TimesOfWindow(1, 1, 1.0f, 16777216).start);
}

TEST(RollingSearch, CombinationLabels) {
  const Text<4> a("F1"), b("F2"), c("F3"), blank("");
  EXPECT_EQ("F1            ", rolling::CombinationLabel(a, blank, blank, false).view());
  EXPECT_EQ("F1  +F2       ", rolling::CombinationLabel(a, b, blank, false).view());
  EXPECT_EQ("F1  +F2  +F3  ", rolling::CombinationLabel(a, b, c, false).view());
  EXPECT_EQ("F1       +F3  ", rolling::CombinationLabel(a, blank, c, false).view());
  EXPECT_EQ("F1  +F2       ", rolling::CombinationLabel(a, b, blank, true).view());
}

// ---------------------------------------------------------------------------
// The sections as written into the maximum/minimum report and file 23.

class RollingReport : public reports_test::ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    openUnit(UNIT_MXN);
    openUnit(UNIT_D3);
  }
};

TEST_F(RollingReport, BranchSectionLinesAndRecords) {
  st->per.NINC = 8;
  st->net.BEGSEC = 18060;  // 0: 5.01.00
  st->net.A = 10.0f;
  st->opt.NBRST = 2;
  st->opt.BRSTSTP = 4;
  st->opt.BRSTID(1) = "B001/S";
  st->opt.BRSTID(2) = "B002/E";  // never stored: all rows 0
  st->opt.D3ON = true;
  for (int n = 1; n <= 8; ++n) test::writeBRSTORE(*st, 1, n, n == 3 ? 400.0f : 100.0f);

  WriteBranchRollingReport(*st, SettleColumns(*st));

  const std::string span1 = ": 5.01.20 - 0: 5.01.50";  // window 2, rows 3-6
  const std::string span2 = ": 5.01.40 - 0: 5.02.10";  // window 4, the last
  const std::vector<std::string> expected = {
      "",
      " MAXIMUM BRANCH ROLLING AVERAGE AND RMS CURRENTS (OVER   4 TIME STEPS)",
      " " + std::string(69, '='),
      "",
      "  BRANCH" + std::string(4, ' ') + "AVERAGE CURRENT (AMPS)" + std::string(5, ' ') + "STEP END TIME SPAN" +
          std::string(7, ' ') + "RMS CURRENT (AMPS)" + std::string(4, ' ') + "STEP END TIME SPAN",
      "",
      "  B001/S " + rj("175.0", 16) + rj("0", 12) + span1 + rj("217.9", 16) + rj("0", 10) + span1,
      "  B002/E " + rj("0.0", 16) + rj("0", 12) + span2 + rj("0.0", 16) + rj("0", 10) + span2,
  };
  EXPECT_EQ(expected, lines(UNIT_MXN));

  auto record = [](std::string_view cls, std::string_view kind, std::string_view id, std::string_view from,
                   std::string_view to, std::string_view value) {
    return cols({{1, cls}, {10, "CURRENT "}, {19, kind}, {28, id}, {43, from}, {51, to}, {59, rj(value, 8)},
                 {70, "AMPS"}, {86, "        "}});
  };
  const std::vector<std::string> records = {
      record("BRANCH-S", "MAX-AV  ", "B001", "0050120", "0050150", "175.0"),
      record("BRANCH-S", "MAX-RMS ", "B001", "0050120", "0050150", "217.9"),
      record("BRANCH-E", "MAX-AV  ", "B002", "0050140", "0050210", "0.0"),
      record("BRANCH-E", "MAX-RMS ", "B002", "0050140", "0050210", "0.0"),
  };
  EXPECT_EQ(records, lines(UNIT_D3));
}

TEST_F(RollingReport, BranchWindowAgainstStoredIncrements) {
  st->opt.NBRST = 1;
  st->opt.BRSTID(1) = "B001/S";
  for (int n = 1; n <= 5; ++n) test::writeBRSTORE(*st, 1, n, static_cast<float>(n));
  st->per.NINC = 5;
  st->net.A = 1.0f;

  st->opt.BRSTSTP = 4;  // NINC - 1: two windows, the later one (rows 2-5) wins
  WriteBranchRollingReport(*st, SettleColumns(*st));
  auto got = lines(UNIT_MXN);
  ASSERT_EQ(7u, got.size());
  EXPECT_EQ("     3.5", got[6].substr(17, 8));
  EXPECT_EQ(": 0.00.01 - 0: 0.00.04", got[6].substr(37, 22));  // A 1 s, BEGSEC 0: window 1

  for (int W : {5, 6, 0, -1}) {  // NINC, beyond, none, negative: nothing at all
    st->opt.BRSTSTP = W;
    WriteBranchRollingReport(*st, SettleColumns(*st));
  }
  st->opt.BRSTSTP = 2;
  st->opt.NBRST = -1;
  WriteBranchRollingReport(*st, SettleColumns(*st));
  EXPECT_EQ(7u, lines(UNIT_MXN).size());
  EXPECT_TRUE(lines(UNIT_D3).empty());  // D3ON off: no records
}

TEST_F(RollingReport, EndOnDayTenFillsItsOneColumnDayWithAnAsterisk) {
  st->opt.NBRST = 1;
  st->opt.BRSTID(1) = "B001/E";
  st->opt.BRSTSTP = 2;
  st->per.NINC = 3;
  st->net.A = 10.0f;
  st->net.BEGSEC = 863990;  // the last window starts at 864000, day 10
  WriteBranchRollingReport(*st, SettleColumns(*st));
  const std::string span = ": 0.00.00 - *: 0.00.10";
  EXPECT_EQ("  B001/E " + rj("0.0", 16) + rj("10", 12) + span + rj("0.0", 16) + rj("10", 10) + span,
            lines(UNIT_MXN).back());
}

TEST_F(RollingReport, FeederBlocksAndTheirRecords) {
  st->per.NINC = 6;
  st->net.A = 1.0f;
  st->net.NFEED = 2;
  st->net.IDFEED(1) = "F1";
  st->net.IDFEED(2) = "F2";
  st->net.NSTATV = 1;
  st->net.IDSTAT(1) = "S1";
  st->net.NMOTA = 1;
  st->net.IDMOTA(1) = "S1";  // an SVC and a motor alternator of one name: classed SVC
  st->opt.D3ON = true;
  auto& o = st->opt;
  o.FCMBSTP(1) = 2;
  o.NFCMB(1) = 4;
  o.FCMBID(1)(1, 1) = "F1";
  o.FCMBID(1)(2, 1) = "F1";
  o.FCMBID(1)(2, 2) = "F2";
  o.FCMBID(1)(3, 1) = "S1";  // member 2 blank, member 3 given: single-station
  o.FCMBID(1)(3, 3) = "XX";
  o.FCMBID(1)(4, 1) = "ZZ";  // in no table
  const float f1[] = {100, 100, 100, 300, 300, 100};
  for (int n = 1; n <= 6; ++n) {
    test::addToFCMBSUM(*st, 1, 1, n, Complex(f1[n - 1], 0.0f));
    test::addToFCMBSUM(*st, 1, 2, n, Complex(0.0f, 50.0f));
    test::addToFCMBSUM(*st, 1, 4, n, Complex(100.0f, 100.0f));
  }
  o.FCMBSTP(2) = 2;
  o.NFCMB(2) = 2;
  o.FCMBID(2)(1, 1) = "F2";
  o.FCMBID(2)(2, 1) = "F1";
  for (int n = 1; n <= 6; ++n) test::addToFCMBSUM(*st, 2, 1, n, Complex(0.0f, n == 2 ? -20.0f : -10.0f));

  WriteFeederRollingReport(*st, 1);
  WriteFeederRollingReport(*st, 2);

  const auto got = lines(UNIT_MXN);
  const std::vector<std::string> block1 = {
      "",
      "",
      "OUTPUT OF ELECTRICAL RESULTS : FEEDER ROLLING AVERAGE  NORMAL CURRENTS (OVER   2 TIME STEPS)",
      "============================",
      " FEEDER F1            " + std::string(" AT MAXIMUM BETWEEN 0: 0.00.03 - 0: 0.00.04"),
      "",
      std::string(5, ' ') + "FEEDER" + std::string(7, ' ') + "AVERAGE CURRENT (AMPS)",
      "",
      " F1            " + rj("300.0", 14),
      " F1  +F2       " + rj("50.0", 14),
      " S1       +XX  " + rj("0.0", 14),
      " ZZ            " + rj("141.4", 14),
  };
  ASSERT_EQ(4u * 12u + 2u * 10u, got.size());
  EXPECT_EQ(block1, std::vector<std::string>(got.begin(), got.begin() + 12));
  // The block of the all-zero combination: its own span is the last window.
  EXPECT_EQ(" FEEDER S1       +XX   AT MAXIMUM BETWEEN 0: 0.00.04 - 0: 0.00.05", got[24 + 4]);
  EXPECT_EQ(" F1            " + rj("200.0", 14), got[24 + 8]);
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : FEEDER ROLLING AVERAGE REVERSE CURRENTS (OVER   2 TIME STEPS)",
            got[48 + 2]);
  // Rows 1-2 and 2-3 both average 15 A: the later window holds the maximum.
  EXPECT_EQ(" FEEDER F2             AT MAXIMUM BETWEEN 0: 0.00.01 - 0: 0.00.02", got[48 + 4]);
  EXPECT_EQ(" F2            " + rj("15.0", 14), got[48 + 8]);

  // Records: the class, kind, identifier and value of each, in order.
  std::vector<std::string> summary;
  for (const std::string& r : lines(UNIT_D3)) summary.push_back(r.substr(0, 31) + "|" + r.substr(58, 8));
  const std::vector<std::string> expected = {
      // block of F1: the two-station combination gets none
      "SUPPLYPT CURRENT  MAX-AV   F1  |   300.0",
      "SVC      CURRENT  AVERAGE  S1  |     0.0",
      "???????? CURRENT  AVERAGE  ZZ  |   141.4",
      // block of F1+F2: none at all
      // block of S1 (window 4)
      "SUPPLYPT CURRENT  AVERAGE  F1  |   200.0",
      "SVC      CURRENT  MAX-AV   S1  |     0.0",
      "???????? CURRENT  AVERAGE  ZZ  |   141.4",
      // block of ZZ (window 4)
      "SUPPLYPT CURRENT  AVERAGE  F1  |   200.0",
      "SVC      CURRENT  AVERAGE  S1  |     0.0",
      "???????? CURRENT  MAX-AV   ZZ  |   141.4",
      // reverse
      "SUPPLYPT CURRENT  MAX-AV-R F2  |    15.0",
      "SUPPLYPT CURRENT  AVERAGE  F1  |     0.0",
      "SUPPLYPT CURRENT  AVERAGE  F2  |    10.0",
      "SUPPLYPT CURRENT  MAX-AV-R F1  |     0.0",
  };
  EXPECT_EQ(expected, summary);
}

TEST_F(RollingReport, FeederDirectionSkippedAlone) {
  st->per.NINC = 6;
  st->opt.NFCMB(1) = 1;
  st->opt.FCMBID(1)(1, 1) = "F1";
  st->opt.NFCMB(2) = 1;
  st->opt.FCMBID(2)(1, 1) = "F1";
  for (int W : {6, 0, -2}) {  // W = NINC, none, negative
    st->opt.FCMBSTP(1) = W;
    WriteFeederRollingReport(*st, 1);
  }
  st->opt.FCMBSTP(1) = 2;
  st->opt.NFCMB(1) = 0;
  WriteFeederRollingReport(*st, 1);
  st->opt.NFCMB(1) = -1;
  WriteFeederRollingReport(*st, 1);
  EXPECT_TRUE(lines(UNIT_MXN).empty());

  st->opt.FCMBSTP(2) = 5;  // the other direction is unaffected: two windows
  WriteFeederRollingReport(*st, 2);
  EXPECT_EQ(9u, lines(UNIT_MXN).size());
}

// A whole run: the cards, the histories the increments leave and the three
// sections in the maximum/minimum report. Six increments 10 s apart from a
// run start of 0 s; feeder F1 carries half its current in the third.
TEST(RollingRun, SectionsOfARun) {
  auto s = test::smallScenario(6);
  s.increments[2].CFEED = {{155.0f, -22.5f}};
  test::InProcessRun r({"demo"});
  test::writeYaf(r.dir / "demo.yaf", s);
  r.dir.write("demo.vuf",
              "BRANCH AMPS OVER   2 STEPS FOR\r\n"
              "B1  /S\r\n"
              "FEEDER AMPS OVER   2 STEPS FOR  1 ITEMS\r\n"
              "           F1\r\n"
              "FEEDER PERSISTENT CURRENT OVER   2 STEPS FOR  1 COMBINATIONS\r\n"
              "           F1   F1\r\n");
  const test::RunResult res = r.run();
  ASSERT_EQ(0, res.status) << res.out << res.err;

  const auto mxn = test::crlfLines(r.dir.read("demo.zelk.mxn"));
  auto has = [&](const std::string& line) { return std::find(mxn.begin(), mxn.end(), line) != mxn.end(); };
  const std::string last = ": 0.00.40 - 0: 0.00.50";  // window 4, rows 5-6
  // |300 - 40j| = 302.65 A at the start of B1 in every increment.
  EXPECT_TRUE(has("  B1  /S " + rj("302.7", 16) + rj("0", 12) + last + rj("302.7", 16) + rj("0", 10) + last));
  EXPECT_TRUE(has(" FEEDER F1             AT MAXIMUM BETWEEN 0" + last));
  EXPECT_TRUE(has(" F1            " + rj("313.2", 14)));  // |310 - 45j| = 313.25 A
  EXPECT_TRUE(has("      F1  " + rj("313.25", 22) + std::string(16, ' ') + "0" + last));
  EXPECT_TRUE(has(" F1  +F1       " + rj("626.50", 17) + std::string(16, ' ') + "0" + last));
}

}  // namespace
}  // namespace zelk
