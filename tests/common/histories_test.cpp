// The increment histories grow by rows as they are written.

#include <gtest/gtest.h>

#include <memory>

#include "common/accumulators.hpp"

namespace zelk {
namespace {

TEST(IncrementHistories, RowsNotWrittenReadZeroAndTakeNoMemory) {
  auto h = std::make_unique<IncrementHistories>();
  EXPECT_TRUE(h->FDSTORE.empty());
  EXPECT_EQ(h->FDSTORE(2, MAXFDSLOT, MAXINC), 0.0f);
  EXPECT_EQ(h->FDSTORE(1, 1, MAXINC + 1), 0.0f);  // beyond the kept rows

  h->FDSTORE.at(2, 1005, 3) = 5.0f;
  EXPECT_EQ(h->FDSTORE(2, 1005, 3), 5.0f);
  EXPECT_EQ(h->FDSTORE(2, 1005, 2), 0.0f);
  EXPECT_EQ(h->FDSTORE(2, 1005, 4), 0.0f);
  EXPECT_EQ(h->FDSTORE(1, 1005, 3), 0.0f);
  EXPECT_EQ(h->FDSTORE.series(2, 1005).size(), 3u);
  EXPECT_EQ(h->FDSTORE.series(1, 1005).size(), 0u);  // other slots hold nothing

  h->BRSTORE.at(10, 2) = 1.5f;
  h->FCMBSUM.at(1, 20, 1) += Complex(1.0f, 2.0f);
  h->FCMBSUM.at(1, 20, 1) += Complex(1.0f, 2.0f);
  EXPECT_EQ(h->FCMBSUM(1, 20, 1), Complex(2.0f, 4.0f));

  // The control data reader clears the feeder series; BRSTORE stays.
  h->clearFeederSeries();
  EXPECT_TRUE(h->FDSTORE.empty());
  EXPECT_TRUE(h->FCMBSUM.empty());
  EXPECT_EQ(h->FDSTORE(2, 1005, 3), 0.0f);
  EXPECT_EQ(h->FCMBSUM(1, 20, 1), Complex());
  EXPECT_EQ(h->BRSTORE(10, 2), 1.5f);

  // Written again after the clear: the earlier values do not come back.
  h->FDSTORE.at(2, 1005, 4) = 1.0f;
  EXPECT_EQ(h->FDSTORE(2, 1005, 3), 0.0f);
}

}  // namespace
}  // namespace zelk
