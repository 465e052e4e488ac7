// Feeder maximum persistent currents: the window-minimum search and the
// section as written into the maximum/minimum report and file 23.

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reports/final_reports_fixture.hpp"
#include "reports/rolling.hpp"
#include "support/history_values.hpp"

namespace zelk {
namespace {

using test::rj;

// Each window's minimum taken from its own rows, the largest kept with >=.
struct Literal {
  std::vector<float> minima;
  rolling::PersistentBest best;
};
Literal literalSearch(const std::vector<float>& x, int W) {
  Literal r;
  for (int i = 0; i + W <= static_cast<int>(x.size()); ++i) {
    float m = x[i];
    for (int n = i + 1; n < i + W; ++n)
      if (x[n] < m) m = x[n];
    r.minima.push_back(m);
    if (m >= r.best.value) r.best.value = m, r.best.window = i;
  }
  return r;
}

TEST(PersistentSearch, FastSearchMatchesEveryWindowsOwnMinimum) {
  std::mt19937 rng(7);
  // Few distinct values give many ties; -0.0 beside 0.0 shows which of equal
  // values a window keeps.
  const float pool[] = {0.0f, -0.0f, 0.1f, 150.0f, 150.0f, 300.0f, 300.5f, 1e30f};
  std::uniform_real_distribution<float> wide(0.0f, 1000.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 200);
    std::vector<float> x(n);
    const bool rough = trial % 3 == 0;
    for (float& v : x) v = rough ? wide(rng) : pool[rng() % 8];
    const int W = 1 + static_cast<int>(rng() % n);
    const Literal slow = literalSearch(x, W);
    std::vector<float> minima(n - W + 1);
    rolling::WindowMinima(x, W, minima);
    for (int i = 0; i <= n - W; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(slow.minima[i]), std::bit_cast<std::uint32_t>(minima[i]))
          << "trial " << trial << " window " << i;
    std::vector<float> room(n - W + 1);
    const rolling::PersistentBest fast = rolling::PersistentSearch(x, W, room);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(slow.best.value), std::bit_cast<std::uint32_t>(fast.value));
    ASSERT_EQ(slow.best.window, fast.window) << "trial " << trial;
  }
}

class PersistentReport : public reports_test::ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    openUnit(UNIT_MXN);
    openUnit(UNIT_D3);
    st->net.A = 1.0f;
    st->net.BEGSEC = 0;
  }
  void feeders(std::initializer_list<const char*> ids) {
    int j = 0;
    for (const char* id : ids) st->net.IDFEED(++j) = id;
    st->net.NFEED = j;
  }
  // FDSTORE(k, j, rows 1..values.size()).
  void store(int k, int j, const std::vector<float>& values) {
    for (std::size_t n = 0; n < values.size(); ++n) test::writeFDSTORE(*st, k, j, static_cast<int>(n + 1), values[n]);
  }
  void combination(int k, int g, const char* m1, const char* m2, const char* m3 = "") {
    st->opt.FPCID(k)(g, 1) = m1;
    st->opt.FPCID(k)(g, 2) = m2;
    st->opt.FPCID(k)(g, 3) = m3;
  }
  static std::string span(int start, int end) {
    auto t = [](int s) {
      return std::to_string(s / 86400) + ":" + rj(std::to_string(s % 86400 / 3600), 2) + "." +
             std::to_string(s % 3600 / 600) + std::to_string(s % 600 / 60) + "." + std::to_string(s % 60 / 10) +
             std::to_string(s % 10);
    };
    return std::string(16, ' ') + t(start) + " - " + t(end);
  }
};

TEST_F(PersistentReport, FeedersAndCombinations) {
  // F1 300 A in rows 1-10, F2 300 A after; F3 500 A except 0 A at row 18.
  std::vector<float> f1(20, 0.0f), f2(20, 0.0f), f3(20, 500.0f);
  for (int n = 0; n < 10; ++n) f1[n] = 300.0f, f2[n + 10] = 300.0f;
  f3[17] = 0.0f;
  feeders({"F1", "F2", "F3"});
  store(1, 1, f1);
  store(1, 2, f2);
  store(1, 3, f3);
  st->per.NINC = 20;
  st->opt.FPCSTP(1) = 5;
  st->opt.NFPC(1) = 3;
  combination(1, 1, "F1", "F2");
  combination(1, 2, "XX", "YY");  // names no feeder
  combination(1, 3, "F1", "F2", "F3");

  WritePersistentCurrentReport(*st, 1);

  const std::vector<std::string> expected = {
      "",
      "",
      "OUTPUT OF ELECTRICAL RESULTS : FEEDER MAXIMUM PERSISTENT  NORMAL CURRENTS (OVER   5 TIME STEPS)",
      std::string(30, '='),
      "",
      std::string(5, ' ') + "FEEDER" + std::string(10, ' ') + "MAXIMUM PERSISTENT" + std::string(11, ' ') +
          "STEP END TIME SPAN",
      std::string(21, ' ') + "  CURRENT (AMPS)",
      "",
      "      F1  " + rj("300.00", 22) + span(5, 9),       // rows 6-10
      "      F2  " + rj("300.00", 22) + span(15, 19),     // the last window
      "      F3  " + rj("500.00", 22) + span(12, 16),     // the last window avoiding row 18
      " F1  +F2       " + rj("300.00", 17) + span(15, 19),  // 300 A in every row
      " XX  +YY       " + rj("0.00", 17) + span(15, 19),
      " F1  +F2  +F3  " + rj("800.00", 17) + span(12, 16),
  };
  EXPECT_EQ(expected, lines(UNIT_MXN));
  EXPECT_TRUE(lines(UNIT_D3).empty());
  // The combination series are kept apart: FDSTORE holds the feeders only.
  for (int d = 1; d <= 2; ++d)
    for (int slot = 4; slot <= 6; ++slot)
      for (int n = 1; n <= 20; ++n) EXPECT_EQ(test::readFDSTORE(SettleColumns(*st), d, slot, n), 0.0f) << slot << " " << n;
}

TEST_F(PersistentReport, RecordsOfEveryFeederPairInTheReverseDirection) {
  feeders({"F1", "F2"});
  store(2, 1, {50, 60, 70, 10});  // best window 1 (rows 2-3): 60
  store(2, 2, {5, 1, 8, 9});      // best window 2 (rows 3-4): 8
  st->per.NINC = 4;
  st->opt.FPCSTP(2) = 2;
  st->opt.D3ON = true;

  WritePersistentCurrentReport(*st, 2);

  const auto mxn = lines(UNIT_MXN);
  ASSERT_EQ(10u, mxn.size());  // the heading and one line per feeder
  EXPECT_EQ("OUTPUT OF ELECTRICAL RESULTS : FEEDER MAXIMUM PERSISTENT REVERSE CURRENTS (OVER   2 TIME STEPS)", mxn[2]);
  EXPECT_EQ("      F1  " + rj("60.00", 22) + span(1, 2), mxn[8]);
  std::vector<std::string> summary;
  for (const std::string& r : lines(UNIT_D3))
    summary.push_back(r.substr(0, 31) + "|" + r.substr(42, 15) + "|" + r.substr(58, 8));
  const std::vector<std::string> expected = {
      "SUPPLYPT CURRENT  MAX-PS-R F1  |0000001 0000002|    60.0",
      "SUPPLYPT CURRENT  PERSIST  F2  |0000001 0000002|     1.0",
      "SUPPLYPT CURRENT  PERSIST  F1  |0000002 0000003|    10.0",
      "SUPPLYPT CURRENT  MAX-PS-R F2  |0000002 0000003|     8.0",
  };
  EXPECT_EQ(expected, summary);
}

TEST_F(PersistentReport, HeadingAndFeederLinesWithoutCombinations) {
  feeders({"F1"});
  st->per.NINC = 3;
  st->opt.FPCSTP(1) = 1;
  st->opt.D3ON = true;  // normal direction: the feeder's own record is MAX-PERS
  WritePersistentCurrentReport(*st, 1);
  const auto mxn = lines(UNIT_MXN);
  ASSERT_EQ(9u, mxn.size());
  EXPECT_EQ("      F1  " + rj("0.00", 22) + span(2, 2), mxn[8]);  // never stored: 0 A, the last window
  ASSERT_EQ(1u, lines(UNIT_D3).size());
  EXPECT_EQ("MAX-PERS", lines(UNIT_D3)[0].substr(18, 8));
}

TEST_F(PersistentReport, EveryAcceptedCombinationIsReported) {
  feeders({"F1", "F2"});
  store(1, 1, {100, 100, 100});
  store(1, 2, {1, 2, 3});
  st->per.NINC = 3;
  st->opt.FPCSTP(1) = 2;
  st->opt.NFPC(1) = 20;
  for (int g = 1; g <= 20; ++g) combination(1, g, "F1", g % 2 ? "F2" : "F1");
  WritePersistentCurrentReport(*st, 1);
  const auto mxn = lines(UNIT_MXN);
  ASSERT_EQ(8u + 2u + 20u, mxn.size());
  EXPECT_EQ(" F1  +F2       " + rj("102.00", 17) + span(1, 2), mxn[10 + 18]);  // combination 19
  EXPECT_EQ(" F1  +F1       " + rj("200.00", 17) + span(1, 2), mxn[10 + 19]);  // a feeder named twice counts twice
}

TEST_F(PersistentReport, DirectionSkippedAlone) {
  feeders({"F1"});
  st->per.NINC = 4;
  st->opt.NFPC(1) = -3;
  for (int W : {4, 5, 0, -1}) {  // W = NINC, beyond, none, negative
    st->opt.FPCSTP(1) = W;
    WritePersistentCurrentReport(*st, 1);
  }
  EXPECT_TRUE(lines(UNIT_MXN).empty());
  st->opt.FPCSTP(1) = 3;  // a negative count: the feeders only
  WritePersistentCurrentReport(*st, 1);
  EXPECT_EQ(9u, lines(UNIT_MXN).size());
}

using test::CoresCalls;

// The records of many feeders, some too wide for their field: made by the
// formatting threads where there are processors for them, or in line, the
// files and the error-63 lines are the same.
TEST_F(PersistentReport, RecordsMadeOnThreadsAreTheRecordsMadeInLine) {
  std::map<int, std::vector<std::string>> with;
  std::string errWith;
  for (const int cores : {1, 6}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    st = std::make_unique<RunState>(out, err, calls);
    out.str("");
    err.str("");
    const std::string folder = "cores" + std::to_string(cores);
    std::filesystem::create_directory(dir / folder);
    ASSERT_EQ(0, st->files.open(UNIT_MXN, path(folder + "/mxn"), textio::OpenMode::New, textio::FileKind::Text));
    ASSERT_EQ(0, st->files.open(UNIT_D3, path(folder + "/d3"), textio::OpenMode::New, textio::FileKind::Text));
    st->net.A = 1.0f;
    st->net.BEGSEC = 0;
    constexpr int kFeeders = 40, kRows = 60;
    for (int j = 1; j <= kFeeders; ++j) st->net.IDFEED(j) = "F" + std::to_string(j);
    st->net.NFEED = kFeeders;
    std::mt19937 rng(11);
    for (int j = 1; j <= kFeeders; ++j) {
      std::vector<float> x(kRows);
      for (float& v : x) v = static_cast<float>(rng() % 5000) / 4.0f;
      if (j % 9 == 0) std::fill(x.begin(), x.end(), 2.0e7f);  // too wide for F8.1 in every window
      store(1, j, x);
    }
    st->per.NINC = kRows;
    st->opt.FPCSTP(1) = 7;
    st->opt.D3ON = true;

    WritePersistentCurrentReport(*st, 1);
    st->files.flushAll();

    std::map<int, std::vector<std::string>> files;
    files[UNIT_MXN] = test::crlfLines(dir.read(folder + "/mxn"));
    files[UNIT_D3] = test::crlfLines(dir.read(folder + "/d3"));
    std::string errors = err.str();
    for (std::size_t at; (at = errors.find(folder)) != std::string::npos;) errors.replace(at, folder.size(), "FOLDER");
    ASSERT_EQ(files[UNIT_D3].size(), static_cast<std::size_t>(kFeeders * kFeeders));
    ASSERT_NE(errors.find("(63)"), std::string::npos);
    if (cores == 1) {
      with = files;
      errWith = errors;
    } else {
      EXPECT_EQ(files, with);
      EXPECT_EQ(errors, errWith);
    }
    st.reset();  // before the system calls it makes
  }
}

}  // namespace
}  // namespace zelk
