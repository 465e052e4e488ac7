// The increment histories, stored by rows: values read as written across
// the row blocks and through a widening of the rows, series copies equal
// to the values read one by one, and the clears of the control data reader
// and of the first increment.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/accumulators.hpp"

namespace zelk {
namespace {

constexpr int B = IncrementHistories::kBlockRows;

// A value of its own for each history, slot and row.
float Value(int history, int d, int slot, int n) {
  return static_cast<float>(history * 1000000 + d * 100000 + slot * 1000 + n % 1000) + 0.5f;
}

// Rows written sparsely around the block boundaries, with the widths the
// run's row walk gives (feeders 3, combinations 2 and 1, branch ends 2).
std::unique_ptr<IncrementHistories> Filled() {
  auto h = std::make_unique<IncrementHistories>();
  h->widen(HistoryWidths{.feeders = 3, .combinations = {2, 1}, .branchEnds = 2});
  for (int n : {1, B - 1, B, B + 1, 2 * B + 7}) {
    IncrementHistories::Row row = h->row(n);
    for (int d = 1; d <= 2; ++d)
      for (int k = 1; k <= 3; ++k) row.setFDSTORE(d, k, Value(1, d, k, n));
    row.addFCMBSUM(1, 2, Complex(Value(2, 1, 2, n), -1.0f));
    row.addFCMBSUM(2, 1, Complex(Value(2, 2, 1, n), 2.0f));
    row.setBRSTORE(2, Value(3, 0, 2, n));
  }
  return h;
}

bool Written(int n) { return n == 1 || n == B - 1 || n == B || n == B + 1 || n == 2 * B + 7; }

// Every value of rows 0 to `last` against the ones written by Filled.
void ExpectFilled(const IncrementHistories& h, int last) {
  for (int n = 0; n <= last; ++n) {
    SCOPED_TRACE(n);
    const bool w = Written(n);
    for (int d = 1; d <= 2; ++d) {
      for (int k = 1; k <= 3; ++k) ASSERT_EQ(h.FDSTORE(d, k, n), w ? Value(1, d, k, n) : 0.0f);
      ASSERT_EQ(h.FDSTORE(d, 4, n), 0.0f);  // beyond the widths
    }
    ASSERT_EQ(h.FCMBSUM(1, 1, n), Complex());
    ASSERT_EQ(h.FCMBSUM(1, 2, n), w ? Complex(Value(2, 1, 2, n), -1.0f) : Complex());
    ASSERT_EQ(h.FCMBSUM(2, 1, n), w ? Complex(Value(2, 2, 1, n), 2.0f) : Complex());
    ASSERT_EQ(h.FCMBSUM(2, 2, n), Complex());
    ASSERT_EQ(h.BRSTORE(1, n), 0.0f);
    ASSERT_EQ(h.BRSTORE(2, n), w ? Value(3, 0, 2, n) : 0.0f);
  }
}

TEST(IncrementHistories, RowsReadAsWrittenAndKeepTheirValuesWhenWidened) {
  auto h = Filled();
  EXPECT_EQ(h->rows(), static_cast<std::size_t>(2 * B + 7));
  ExpectFilled(*h, 3 * B);
  EXPECT_EQ(h->FDSTORE(1, 1, MAXINC + 1), 0.0f);

  // Every history wider, as a slot beyond the widths is written: the rows
  // held are laid out anew and keep every value.
  h->setFDSTORE(2, 5, B, 7.0f);
  h->addFCMBSUM(1, 3, 2, Complex(1.0f, 1.0f));
  h->addFCMBSUM(1, 3, 2, Complex(1.0f, 1.0f));  // sums as it is added to
  h->setBRSTORE(4, 2 * B + 7, 9.0f);
  EXPECT_EQ(h->widths().feeders, 5);
  EXPECT_EQ(h->widths().combinations[0], 3);
  EXPECT_EQ(h->widths().combinations[1], 1);
  EXPECT_EQ(h->widths().branchEnds, 4);
  ExpectFilled(*h, 3 * B);
  EXPECT_EQ(h->FDSTORE(2, 5, B), 7.0f);
  EXPECT_EQ(h->FDSTORE(1, 5, B), 0.0f);
  EXPECT_EQ(h->FCMBSUM(1, 3, 2), Complex(2.0f, 2.0f));
  EXPECT_EQ(h->BRSTORE(4, 2 * B + 7), 9.0f);

  IncrementHistories last;
  last.setBRSTORE(1, MAXINC, 3.0f);
  EXPECT_EQ(last.BRSTORE(1, MAXINC), 3.0f);
  EXPECT_EQ(last.BRSTORE(1, MAXINC - 1), 0.0f);
  EXPECT_EQ(last.rows(), static_cast<std::size_t>(MAXINC));
}

TEST(IncrementHistories, CopiedSeriesEqualTheValuesReadOneByOne) {
  const auto h = Filled();
  struct Case {
    std::vector<int> slots;
    int rows;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2 * B + 7},  // every held row
      {{3, 1}, B + 1},         // a part, in another order
      {{2, 4, 0}, 3 * B + 5},  // slots beyond the widths and rows past the held ones give 0
      {{2, 2}, 1},
      {{1}, 0},
      {{}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots.size() << " slots, " << c.rows << " rows");
    const std::size_t size = c.slots.size() * static_cast<std::size_t>(c.rows);
    for (int d = 1; d <= 2; ++d) {
      std::vector<float> feeders(size, 99.0f), ends(size, 99.0f);
      std::vector<Complex> sums(size, Complex(99.0f, 99.0f));
      h->copyFDSTORE(d, c.slots, c.rows, feeders);
      h->copyFCMBSUM(d, c.slots, c.rows, sums);
      h->copyBRSTORE(c.slots, c.rows, ends);
      for (std::size_t s = 0; s < c.slots.size(); ++s) {
        const int slot = c.slots[s];
        for (int n = 1; n <= c.rows; ++n) {
          const std::size_t i = s * static_cast<std::size_t>(c.rows) + static_cast<std::size_t>(n - 1);
          const bool inside = slot >= 1;
          ASSERT_EQ(feeders[i], inside ? h->FDSTORE(d, slot, n) : 0.0f) << "slot " << slot << " row " << n;
          ASSERT_EQ(sums[i], inside ? h->FCMBSUM(d, slot, n) : Complex()) << "slot " << slot << " row " << n;
          ASSERT_EQ(ends[i], inside ? h->BRSTORE(slot, n) : 0.0f) << "slot " << slot << " row " << n;
        }
      }
    }
  }
}

TEST(IncrementHistories, ClearsEmptyTheirHistoriesAndReleaseTheRowsWithTheLast) {
  auto h = Filled();
  // The first increment clears the combination sums only.
  h->clearCombinationSums();
  EXPECT_TRUE(h->empty(History::FCMBSUM));
  EXPECT_FALSE(h->empty(History::FDSTORE));
  EXPECT_EQ(h->FCMBSUM(1, 2, B), Complex());
  EXPECT_EQ(h->FDSTORE(2, 3, B), Value(1, 2, 3, B));

  // The control data reader clears the feeder series; BRSTORE stays.
  h->addFCMBSUM(2, 1, 4, Complex(1.0f, 0.0f));
  h->clearFeederSeries();
  EXPECT_TRUE(h->empty(History::FDSTORE));
  EXPECT_TRUE(h->empty(History::FCMBSUM));
  EXPECT_FALSE(h->empty(History::BRSTORE));
  EXPECT_EQ(h->FDSTORE(2, 3, B), 0.0f);
  EXPECT_EQ(h->FCMBSUM(2, 1, 4), Complex());
  EXPECT_EQ(h->BRSTORE(2, B), Value(3, 0, 2, B));
  EXPECT_EQ(h->rows(), static_cast<std::size_t>(2 * B + 7));

  // Written again after the clear: the earlier values do not come back.
  h->setFDSTORE(2, 3, B + 1, 1.0f);
  EXPECT_EQ(h->FDSTORE(2, 3, B), 0.0f);
  EXPECT_EQ(h->FDSTORE(1, 3, B + 1), 0.0f);

  // With no history left the rows go.
  IncrementHistories only;
  only.setFDSTORE(1, 2, B + 3, 5.0f);
  only.clearFeederSeries();
  EXPECT_EQ(only.rows(), 0u);
  EXPECT_EQ(only.FDSTORE(1, 2, B + 3), 0.0f);
  only.setFDSTORE(1, 2, 2, 1.0f);
  EXPECT_EQ(only.FDSTORE(1, 2, B + 3), 0.0f);
  EXPECT_EQ(only.rows(), 2u);
}

}  // namespace
}  // namespace zelk
