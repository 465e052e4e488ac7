// ProcessIncrement: counting, the boxed warning, the first-call clears, the
// power-average weight, the snapshot test and the train statistics.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "increment/increment.hpp"
#include "results_fixture.hpp"
#include "support/history_values.hpp"
#include "support/run_support.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::increment_test {
namespace {

// Runs ProcessIncrement over the ResultsFixture state. A is set to 2.4 here, and the train tests
// below see that value twice: in the energies, which are P times 2.4, and in a threshold-time step
// of 2.
class Increments : public ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    st->net.A = 2.4f;
  }
  // One increment as the main program runs it; the network and the options
  // stand as they are when it comes.
  IncrementContext increment(std::int32_t t) {
    // Each call sets the time, adds one to RMSWT and rebuilds the row plan from the current
    // network and options, so nodes, branches and options added after SetUp take part.
    st->inc.INCSEC = t;
    st->per.RMSWT += 1.0f;
    PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);
    return ProcessIncrement(*st, t);
  }
};

TEST_F(Increments, TrainStatistics) {
  RunOptions& opt = st->opt;
  opt.LOWOPT = 1;
  opt.HIGHOPT = 1;
  opt.VLOW = 20000;
  opt.VHIGH = 27000;
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("B1", 0, 1, 1);
  addBranch("B2", -1, 1, 1);
  const Complex low{19000.0f, 0.0f}, high{28000.0f, 0.0f}, normal{25000.0f, 0.0f};
  setTrain(1, low, {}, 1, 0.005f);                         // standing, below VLOW
  setTrain(2, normal, {100.0f, -10.0f}, 1, 10.0f, 0.999f, 1);  // moving at full power, importing
  setTrain(3, normal, {-100.0f, 10.0f}, 1, 10.0f, 0.999f, 3);  // moving, braking, exporting
  setTrain(4, low, {100.0f, 0.0f}, 2, 10.0f);              // on a MODL -1 branch
  setTrain(5, {20000.0f, 0.0f}, {}, 1, 0.0f);              // exactly at VLOW
  setTrain(6, high, {}, 99999, 0.0f);                      // not on a branch: counted
  setTrain(7, low, {}, 1, 10.0f);
  st->inc.INSIM(7) = 0;  // absent: stale values are not used
  const IncrementContext c = increment(3600);

  const Accumulators& acc = st->acc;
  // Train 1 is standing, so it adds no voltage count, but its 19000 V below VLOW adds one low-time
  // step of 2 and stamps its minimum at 3600.
  EXPECT_EQ(acc.TVCNT(1, 1), 0);
  EXPECT_EQ(acc.TLOWT(1), 2);
  EXPECT_EQ(acc.TVMIN(1), 19000.0f);
  EXPECT_EQ(acc.TVMINT(1), 3600);

  // Train 2 draws power, so its voltage enters both sums. Its energies are P and Q times A: 25000
  // times the conjugate of 100 - 10j gives 2.5 MW and 0.25 MVAr.
  EXPECT_EQ(acc.TVSUM(1, 2), 25000.0f);
  EXPECT_EQ(acc.TVSUM(2, 2), 25000.0f);
  EXPECT_EQ(acc.TVCNT(2, 2), 1);
  EXPECT_EQ(acc.TENRG(1, 2), static_cast<double>(2500000.0f * 2.4f));
  EXPECT_EQ(acc.TENRG(2, 2), static_cast<double>(250000.0f * 2.4f));
  EXPECT_EQ(acc.TENRG(3, 2), 0.0);
  EXPECT_EQ(acc.TVMAX(2), 25000.0f);

  // Train 3 has negative power, so it is counted in column 1 only, and its energies go to columns
  // 3 and 4 with their signs kept.
  EXPECT_EQ(acc.TVCNT(1, 3), 1);
  EXPECT_EQ(acc.TVCNT(2, 3), 0);
  EXPECT_EQ(acc.TENRG(3, 3), static_cast<double>(-2500000.0f * 2.4f));
  EXPECT_EQ(acc.TENRG(4, 3), static_cast<double>(-250000.0f * 2.4f));
  EXPECT_EQ(acc.TENRG(1, 3), 0.0);

  // Train 4, on the MODL -1 branch, is still counted and books 19000 × 100 × A. It adds no low
  // time and leaves its extremes at the starting values 999999 and -999999.
  EXPECT_EQ(acc.TVCNT(1, 4), 1);
  EXPECT_EQ(acc.TENRG(1, 4), static_cast<double>(1900000.0f * 2.4f));
  EXPECT_EQ(acc.TLOWT(4), 0);
  EXPECT_EQ(acc.TVMIN(4), 999999.0f);
  EXPECT_EQ(acc.TVMAX(4), -999999.0f);

  // A voltage exactly at VLOW adds no low time, while train 6, on no branch, still gets its high
  // time.
  EXPECT_EQ(acc.TLOWT(5), 0);
  EXPECT_EQ(acc.THIGHT(6), 2);
  EXPECT_EQ(acc.TVMAXT(6), 3600);

  // With INSIM 0, train 7 adds to nothing although its voltage is below VLOW.
  EXPECT_EQ(acc.TVCNT(1, 7), 0);
  EXPECT_EQ(acc.TLOWT(7), 0);
  EXPECT_EQ(acc.TVMIN(7), 999999.0f);

  // Both flags are set because trains 1 and 6 crossed their limits.
  EXPECT_TRUE(c.LOWHIT);
  EXPECT_TRUE(c.HIGHHIT);
}

TEST_F(Increments, EqualExtremeKeepsItsFirstTimeAndStepFollowsA) {
  st->opt.LOWOPT = 1;
  st->opt.VLOW = 20000;
  addBranch("B1", 0, 1, 1);
  setTrain(1, {19000.0f, 0.0f}, {}, 1, 0.0f);
  // At 110 the voltage equals the minimum, so TVMINT keeps 100.
  increment(100);
  // The step follows A: 2.4 gives 2 and 2.5 gives 3, hence a low time of 2 + 3.
  st->net.A = 2.5f;
  increment(110);
  EXPECT_EQ(st->acc.TVMINT(1), 100);
  EXPECT_EQ(st->acc.TLOWT(1), 2 + 3);
  // Only a strictly lower voltage moves the minimum time, here to 120.
  st->inc.VTRAIN(1) = {18999.0f, 0.0f};
  increment(120);
  EXPECT_EQ(st->acc.TVMINT(1), 120);
}

// An increment length far beyond a whole number of seconds (NaN, infinite,
// beyond the 32-bit range) makes a step of -2147483648; large steps add up
// with 32-bit wrap-around, never overflowing.
TEST_F(Increments, ThresholdTimesWrapAround) {
  // Each case gives A and the low and high times expected after the first, second and third
  // increment; both trains share them.
  struct Case {
    float A;
    std::int32_t after1, after2, after3;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Three steps of INT32_MIN sum to INT32_MIN, then 0, then INT32_MIN again. For 1.5e9, 3e9 wraps
  // to 3e9 - 2^32 = -1294967296, and 4.5e9 wraps to 205032704.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN, 0, INT32_MIN},
      {inf, INT32_MIN, 0, INT32_MIN},
      {-inf, INT32_MIN, 0, INT32_MIN},
      {1.5e9f, 1500000000, -1294967296, 205032704},
      {-1.5e9f, -1500000000, 1294967296, -205032704},
  };
  for (const Case& c : cases) {
    // SetUp runs again for each case, so the expected times start from a fresh state rather than
    // from the previous case's totals.
    SetUp();
    st->opt.LOWOPT = 1;
    st->opt.HIGHOPT = 1;
    st->opt.VLOW = 20000;
    st->opt.VHIGH = 27000;
    st->net.A = c.A;
    addBranch("B1", 0, 1, 1);
    setTrain(1, {19000.0f, 0.0f}, {}, 1, 0.0f);
    setTrain(2, {28000.0f, 0.0f}, {}, 1, 0.0f);
    const std::int32_t want[] = {c.after1, c.after2, c.after3};
    for (int k = 0; k < 3; ++k) {
      increment(100 + 10 * k);
      EXPECT_EQ(st->acc.TLOWT(1), want[k]) << "A " << c.A << ", increment " << k + 1;
      EXPECT_EQ(st->acc.THIGHT(2), want[k]) << "A " << c.A << ", increment " << k + 1;
    }
  }
}

TEST_F(Increments, TrainsOnExcludedBranchesRaiseNoThresholdHit) {
  st->opt.LOWOPT = 1;
  st->opt.HIGHOPT = 1;
  st->opt.VLOW = 20000;
  // With VHIGH at 0 the 19000 V train lies above it, yet on the MODL -1 branch it sets neither
  // flag.
  st->opt.VHIGH = 0;
  addBranch("B1", -1, 1, 1);
  setTrain(1, {19000.0f, 0.0f}, {}, 1, 0.0f);
  const IncrementContext c = increment(100);
  EXPECT_FALSE(c.LOWHIT);
  EXPECT_FALSE(c.HIGHHIT);
}

TEST_F(Increments, FirstCallClearsTrainSumsOnce) {
  // Values are planted at far indices so the checks show that the whole table is cleared on the
  // first call and left alone on the next.
  st->acc.TVSUM(1, 500) = 7.0f;
  st->acc.TVCNT(2, 30000) = 3;
  st->acc.TENRG(4, 30000) = 1.0;
  increment(100);
  EXPECT_EQ(st->acc.TVSUM(1, 500), 0.0f);
  EXPECT_EQ(st->acc.TVCNT(2, 30000), 0);
  EXPECT_EQ(st->acc.TENRG(4, 30000), 0.0);
  st->acc.TVSUM(1, 500) = 7.0f;
  increment(110);
  EXPECT_EQ(st->acc.TVSUM(1, 500), 7.0f);
}

TEST_F(Increments, PowerWeightCountsInWindowIncrementsWithoutPowerAverages) {
  st->opt.PWSTART = 100;
  st->opt.PWSTOP = 200;
  // PWWT is -500000 at 50, which is outside the window. Each increment from PWSTART to PWSTOP,
  // both included, adds 1000000, so 100 brings it to the half weight 500000 and 201 adds nothing.
  const std::pair<std::int32_t, double> steps[] = {
      {50, -500000.0}, {100, 500000.0}, {150, 1500000.0}, {200, 2500000.0}, {201, 2500000.0}};
  for (const auto& [t, pwwt] : steps) {
    increment(t);
    EXPECT_EQ(st->per.PWWT, pwwt) << "at " << t;
  }
  // NINC counts every call, in the window or not.
  EXPECT_EQ(st->per.NINC, 5);
}

TEST_F(Increments, SnapshotTest) {
  st->opt.SNAPT(1) = 100;
  EXPECT_FALSE(increment(100).SNAP);  // NSNAP 0

  // Two equal snapshot times give one snapshot block.
  st->frame.FILNAM(SLOT_SNP) = path("run.zelk.snp");
  st->opt.NSNAP = 2;
  st->opt.SNAPT(2) = 100;
  addNode("N1", 1, {25000.0f, 0.0f});
  // Two equal times at 100 give one snapshot, and 101 matches neither.
  EXPECT_TRUE(increment(100).SNAP);
  EXPECT_FALSE(increment(101).SNAP);
  st->files.flushAll();
  const std::string all = test::fileBytes(dir / "run.zelk.snp");
  // The node row is counted over the whole snapshot file; a second block would show it twice.
  int rows = 0;
  const std::string nodeRow = std::string("   N1  ") + "    " + "  25.000     0.00";
  for (std::size_t at = all.find(nodeRow); at != std::string::npos; at = all.find(nodeRow, at + 1))
    ++rows;
  EXPECT_EQ(rows, 1);
}

TEST_F(Increments, ReportDataRecordsOfOneIncrementFollowTheStepOrder) {
  st->frame.FILNAM(SLOT_SNP) = path("run.zelk.snp");
  st->frame.FILNAM(SLOT_PWR) = path("run.zelk.pwr");
  openUnit(UNIT_D3);
  RunOptions& opt = st->opt;
  opt.D3ON = true;
  opt.NSNAP = 1;
  opt.SNAPT(1) = 60;
  opt.PWPER = 60;
  opt.PWSTOP = 1000;
  // PWEND 60 makes the power period end at the same increment as the snapshot time, so both write
  // records there.
  st->per.PWEND = 60;
  addNode("N1", 1, {25000.0f, 0.0f});
  addNode("N2", 1, {25000.0f, 0.0f});
  addFeeder("F1", 1, {30.0f, 0.0f});
  addTransformer("TN", 'N', 1, {{1, 0}, {2, 0}});
  // Increment 0 is neither a snapshot time nor a period end, so file 3 stays empty.
  increment(0);
  EXPECT_TRUE(lines(UNIT_D3).empty());
  increment(60);
  std::vector<std::string> heads;
  // Only the first 31 columns are compared: class, quantity, kind and label.
  for (const auto& line : lines(UNIT_D3)) heads.push_back(line.substr(0, 31));
  EXPECT_EQ(heads, (std::vector<std::string>{
                       // the row walk, pass by pass, with the transformer pass in the first
                       "NODE     VOLTAGE  SNAPSHOT N1  ",
                       "SUPPLYPT VOLTAGE  SNAPSHOT F1  ",
                       "SUPPLYPT CURRENT  SNAPSHOT F1  ",
                       "TRANSFOR CURRENT1 SNAPSHOT TN  ",
                       "TRANSFOR CURRENT2 SNAPSHOT TN  ",
                       "NODE     VOLTAGE  SNAPSHOT N2  ",
                       // the power averages
                       "SUPPLYPT MW-IMP   AVERAGE  F1  ",
                       "SUPPLYPT MW-EXP   AVERAGE  F1  ",
                       "SUPPLYPT MVAR-IMP AVERAGE  F1  ",
                       "SUPPLYPT MVAR-EXP AVERAGE  F1  ",
                       // the snapshot transformer table
                       "TRANSFOR CURRENT1 SNAPSHOT TN  ",
                       "TRANSFOR CURRENT2 SNAPSHOT TN  ",
                   }));
}

TEST_F(Increments, HistoriesKeepTheFirstRowsAndTheListingGetsTheBoxOnce) {
  openUnit(UNIT_LST);
  addNode("N1", 1, {25000.0f, 0.0f});
  addBranch("B1", 1, 1, 1);
  st->opt.NBRST = 1;
  st->opt.BRSTID(1) = "B1  /S";
  // Runs two increments past MAXINC, storing current n at increment n, so a stored value names its
  // row.
  for (int n = 1; n <= MAXINC + 2; ++n) {
    nextFlows();
    st->inc.CBRNS(1) = {static_cast<float>(n), 0.0f};
    increment(n);
    // Up to MAXINC the listing holds no warning.
    if (n == MAXINC) {
      EXPECT_TRUE(lines(UNIT_LST).empty());
    }
  }
  EXPECT_EQ(st->per.NINC, MAXINC + 2);
  // The stored history keeps rows 1 to MAXINC only, while BSMAX still sees the last value, MAXINC
  // + 2.
  EXPECT_EQ(test::readBRSTORE(SettleColumns(*st), 1, 1), 1.0f);
  EXPECT_EQ(test::readBRSTORE(SettleColumns(*st), 1, MAXINC), static_cast<float>(MAXINC));
  EXPECT_EQ(test::readBRSTORE(SettleColumns(*st), 1, MAXINC + 1), 0.0f);  // no row after the last held
  EXPECT_EQ(SettledAccumulators(*st).BSMAX(1), static_cast<float>(MAXINC + 2));
  const std::string box(52, '*');
  // The box is written once, although two increments passed the limit.
  EXPECT_EQ(lines(UNIT_LST), (std::vector<std::string>{
                                         "",
                                         " " + box,
                                         " *   WARNING - NUMBER OF INCREMENTS STORED >25000.  *",
                                         " *   IF A) BRANCH ROLLING AVERAGES AND RMS CURRENTS *",
                                         " *   OR B) FEEDER MAXIMUM ROLLING AVERAGE CURRENTS  *",
                                         " *   OR C) FEEDER MAXIMUM PERSISTENT CURRENTS       *",
                                         " *   ARE REQUESTED, THE ROLLING WILL ONLY BE BASED  *",
                                         " *   ON THE FIRST25000 INCREMENTS IN THE INPUT DATA *",
                                         " " + box,
                                         "",
                                     }));
}

}  // namespace
}  // namespace zelk::increment_test
