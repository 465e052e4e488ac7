// Increments read from an electrical output file, processed as the main
// loop does: the histories and accumulators follow the file's values.

#include <gtest/gtest.h>

#include <cmath>

#include "increment/increment.hpp"
#include "results_fixture.hpp"
#include "support/history_values.hpp"
#include "simfile/simfile.hpp"
#include "support/network_open.hpp"
#include "support/yaf_writer.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::increment_test {
namespace {

class YafIncrements : public ResultsFixture {};

TEST_F(YafIncrements, HistoriesAndExtremesFollowTheFile) {
  yaf::Scenario s = test::smallScenario(4);
  s.increments[2].CFEED = {{-310.0f, 45.0f}};  // the third increment flows in reverse
  test::writeYaf(dir / "run.yaf", s);
  ASSERT_EQ(0, test::openYafAndListing(*st, dir.path(), "run"));
  RunOptions& opt = st->opt;
  // Two branch stores and, for each direction d, one feeder combination holding F1, so the
  // feeder's magnitude and complex sum are kept per direction.
  opt.NBRST = 2;
  opt.BRSTID(1) = "B1  /S";
  opt.BRSTID(2) = "B2  /E";
  for (int d = 1; d <= 2; ++d) {
    opt.NFCMB(d) = 1;
    opt.FCMBID(d)(1, 1) = "F1";
  }
  opt.LOWOPT = 1;
  opt.VLOW = 24800;

  // Row matches are built from the network and the options, so both must be set first; the loop
  // then mirrors the main loop, adding 1 to RMSWT (seeded at -0.5) before each increment.
  ReadNetwork(*st);
  PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);
  while (ReadIncrement(*st)) {
    st->per.RMSWT += 1.0f;
    ProcessIncrement(*st, st->inc.INCSEC);
  }

  const float feeder = std::sqrt(310.0f * 310.0f + 45.0f * 45.0f);
  ASSERT_EQ(st->per.NINC, 4);
  const SettledColumns settled = SettleColumns(*st);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(test::readBRSTORE(settled, 1, n), std::sqrt(300.0f * 300.0f + 40.0f * 40.0f));
    EXPECT_EQ(test::readBRSTORE(settled, 2, n), std::sqrt(118.0f * 118.0f + 9.0f * 9.0f));
    // Increment 3 flows in reverse, so its values land in direction 2 and the others in direction
    // 1; the unused direction stays zero.
    const int d = n == 3 ? 2 : 1;
    EXPECT_EQ(test::readFDSTORE(settled, d, 1, n), feeder);
    EXPECT_EQ(test::readFDSTORE(settled, 3 - d, 1, n), 0.0f);
    EXPECT_EQ(test::readFCMBSUM(settled, d, 1, n), n == 3 ? Complex(-310.0f, 45.0f) : Complex(310.0f, -45.0f));
    EXPECT_EQ(test::readFCMBSUM(settled, 3 - d, 1, n), Complex());
  }
  const Accumulators& acc = st->acc;
  const StationAccumulators& stations = SettledStations(*st);
  // The reversed flow counts as a negative magnitude: the maximum comes from the first increment
  // at 3600 s, the minimum from the third at 3620 s.
  EXPECT_EQ(stations.FIMAX(1), feeder);
  EXPECT_EQ(stations.FIMAXT(1), 3600);
  EXPECT_EQ(stations.FIMIN(1), -feeder);
  EXPECT_EQ(stations.FIMINT(1), 3620);
  EXPECT_EQ(SettledAccumulators(*st).NVMAX(1), std::sqrt(25000.0f * 25000.0f + 100.0f * 100.0f));
  EXPECT_EQ(SettledAccumulators(*st).NVMAXT(1), 3600);
  EXPECT_EQ(acc.TVCNT(1, 1), 4);  // moving at 25 ft/s
  EXPECT_EQ(acc.TVCNT(2, 1), 0);  // at half power
  EXPECT_EQ(acc.TLOWT(1), 40);    // 24700 V < VLOW for four increments of 10 s
}

}  // namespace
}  // namespace zelk::increment_test
