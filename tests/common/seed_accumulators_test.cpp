// The start values of the accumulators before the increment loop.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/run_state.hpp"
#include "common/seed_accumulators.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {
namespace {

// Two of each counted item; every table holds a leftover 7 before the
// seeding, so that a seeded entry and an entry past its count differ.
struct Seeding : ::testing::Test {
  std::ostringstream out, err;
  std::unique_ptr<RunState> st = std::make_unique<RunState>(out, err);

  void SetUp() override {
    NetworkDescription& net = st->net;
    net.NIDNOD = 2;
    net.I10 = 2;
    net.NLINK = 2;
    net.NFEED = 1;
    net.NMETER = 1;
    net.NTRANS = 2;
    Accumulators& acc = st->acc;
    NodeBranchAccumulators& nb = SettledAccumulators(*st);
    StationAccumulators& sa = SettledStations(*st);
    for (auto* t : {&acc.TLOWT, &acc.THIGHT}) t->fill(7);
    for (int k = 1; k <= 3; ++k) {
      nb.NVMIN(k) = nb.NVMAX(k) = nb.NVSQ(k) = 7.0f;
      nb.NVMINT(k) = nb.NVMAXT(k) = 7;
      acc.TVMIN(k) = acc.TVMAX(k) = 7.0f;
      acc.TVMINT(k) = acc.TVMAXT(k) = 7;
      nb.BSMAX(k) = nb.BEMAX(k) = nb.BSSQ(k) = nb.BESQ(k) = 7.0f;
      nb.BSMAXT(k) = nb.BEMAXT(k) = 7;
      sa.FIMAX(k) = sa.FIMIN(k) = sa.FISQ(k) = 7.0f;
      sa.FIMAXT(k) = sa.FIMINT(k) = 7;
      nb.NVSQL(k) = 7.0f;
      st->inc.IDGONS(k) = 7;
      for (int w = 1; w <= 4; ++w) acc.TRIMAX(k, w) = 7.0f;
    }
  }
};

TEST_F(Seeding, CountedEntriesTakeTheirStartValuesAndNoOthers) {
  SeedAccumulators(*st);
  const Accumulators& acc = st->acc;
  const NodeBranchAccumulators& nb = SettledAccumulators(*st);
  const StationAccumulators& sa = SettledStations(*st);
  EXPECT_EQ(acc.TLOWT(MAXTRN), 0);  // the whole table
  EXPECT_EQ(acc.THIGHT(3), 0);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(nb.NVMIN(k), 999999.0f);
    EXPECT_EQ(nb.NVMAX(k), -999999.0f);
    EXPECT_EQ(nb.NVMINT(k) + nb.NVMAXT(k), 0);
    EXPECT_EQ(nb.NVSQ(k), 0.0f);
    EXPECT_EQ(acc.TVMIN(k), 999999.0f);
    EXPECT_EQ(acc.TVMAX(k), -999999.0f);
    EXPECT_EQ(acc.TVMINT(k) + acc.TVMAXT(k) + st->inc.IDGONS(k), 0);
    EXPECT_EQ(nb.BSMAX(k), -999999.0f);
    EXPECT_EQ(nb.BEMAX(k), -999999.0f);
    EXPECT_EQ(nb.BSMAXT(k) + nb.BEMAXT(k), 0);
    EXPECT_EQ(nb.BSSQ(k) + nb.BESQ(k), 0.0f);
    // Feeder stations: the feeder and the metering point.
    EXPECT_EQ(sa.FIMAX(k), 0.0f);
    EXPECT_EQ(sa.FIMIN(k), 0.0f);
    EXPECT_EQ(sa.FISQ(k), 0.0f);
    EXPECT_EQ(sa.FIMAXT(k) + sa.FIMINT(k), 0);
    EXPECT_EQ(acc.TRIMAX(k, 1), 7.0f);  // not tracked
  }
  EXPECT_EQ(nb.NVMIN(3), 7.0f);
  EXPECT_EQ(acc.TVMAXT(3), 7);
  EXPECT_EQ(st->inc.IDGONS(3), 7);
  EXPECT_EQ(nb.BESQ(3), 7.0f);
  EXPECT_EQ(sa.FIMIN(3), 7.0f);
  EXPECT_EQ(nb.NVSQL(1), 7.0f);  // the RMS carry is left alone
  EXPECT_EQ(st->per.RMSWT, -0.5f);
}

TEST_F(Seeding, TrackedTransformerMaximaStartAtZero) {
  st->opt.MINMAXON = 1;
  SeedAccumulators(*st);
  EXPECT_EQ(st->acc.TRIMAX(2, 4), 0.0f);
  EXPECT_EQ(st->acc.TRIMAX(3, 1), 7.0f);
}

}  // namespace
}  // namespace zelk
