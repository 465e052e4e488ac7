// The increment histories, stored by rows: values read as written across
// the row blocks and through a widening of the rows, series copies of any
// slots and rows, and the clear of the control data reader.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/accumulators.hpp"
#include "pipeline/pipeline.hpp"
#include "support/history_values.hpp"

namespace zelk {
namespace {

constexpr int B = IncrementHistories::kBlockRows;

// A value of its own for each history, slot and row.
float Value(int history, int d, int slot, int n) {
  return static_cast<float>(history * 1000000 + d * 100000 + slot * 1000 + n % 1000) + 0.5f;
}

// Rows written sparsely around the block boundaries, with the widths the
// run's row walk gives (feeders 3, combinations 2 and 1, branch ends 2),
// into the histories of a run state, whose column work settles them.
std::unique_ptr<RunState> Filled() {
  auto st = std::make_unique<RunState>();
  const SettledColumns settled = SettleColumns(*st);
  IncrementHistories* h = &st->hist;
  h->widen(HistoryWidths{.feeders = 3, .combinations = {2, 1}, .branchEnds = 2});
  for (int n : {1, B - 1, B, B + 1, 2 * B + 7}) {
    IncrementHistories::Row row = h->row(n);
    for (int d = 1; d <= 2; ++d)
      for (int k = 1; k <= 3; ++k) row.setFDSTORE(settled, d, k, Value(1, d, k, n));
    row.addFCMBSUM(settled, 1, 2, Complex(Value(2, 1, 2, n), -1.0f));
    row.addFCMBSUM(settled, 2, 1, Complex(Value(2, 2, 1, n), 2.0f));
    row.setBRSTORE(settled, 2, Value(3, 0, 2, n));
  }
  return st;
}

bool Written(int n) { return n == 1 || n == B - 1 || n == B || n == B + 1 || n == 2 * B + 7; }

// What Filled wrote at each slot and row; 0 elsewhere.
float FeederWritten(int d, int k, int n) { return Written(n) && k >= 1 && k <= 3 ? Value(1, d, k, n) : 0.0f; }
Complex SumWritten(int d, int m, int n) {
  if (!Written(n)) return {};
  if (d == 1 && m == 2) return {Value(2, 1, 2, n), -1.0f};
  if (d == 2 && m == 1) return {Value(2, 2, 1, n), 2.0f};
  return {};
}
float EndWritten(int m, int n) { return Written(n) && m == 2 ? Value(3, 0, 2, n) : 0.0f; }

// Every value of rows 0 to `last` against the ones written by Filled.
void ExpectFilled(RunState& st, int last) {
  const SettledColumns settled = SettleColumns(st);
  for (int n = 0; n <= last; ++n) {
    SCOPED_TRACE(n);
    for (int d = 1; d <= 2; ++d) {
      for (int k = 1; k <= 4; ++k) ASSERT_EQ(test::readFDSTORE(settled, d, k, n), FeederWritten(d, k, n));  // 4: beyond the widths
      for (int m = 1; m <= 2; ++m) ASSERT_EQ(test::readFCMBSUM(settled, d, m, n), SumWritten(d, m, n));
    }
    for (int m = 1; m <= 2; ++m) ASSERT_EQ(test::readBRSTORE(settled, m, n), EndWritten(m, n));
  }
}

TEST(IncrementHistories, RowsReadAsWrittenAndKeepTheirValuesWhenWidened) {
  const auto st = Filled();
  const SettledColumns settled = SettleColumns(*st);
  ExpectFilled(*st, 3 * B);
  EXPECT_EQ(test::readFDSTORE(settled, 1, 1, MAXINC + 1), 0.0f);

  // Every history wider, as a slot beyond the widths is written: the rows
  // held are laid out anew and keep every value.
  test::writeFDSTORE(*st, 2, 5, B, 7.0f);
  test::addToFCMBSUM(*st, 1, 3, 2, Complex(1.0f, 1.0f));
  test::addToFCMBSUM(*st, 1, 3, 2, Complex(1.0f, 1.0f));  // sums as it is added to
  test::writeBRSTORE(*st, 4, 2 * B + 7, 9.0f);
  ExpectFilled(*st, 3 * B);
  EXPECT_EQ(test::readFDSTORE(settled, 2, 5, B), 7.0f);
  EXPECT_EQ(test::readFDSTORE(settled, 1, 5, B), 0.0f);
  EXPECT_EQ(test::readFCMBSUM(settled, 1, 3, 2), Complex(2.0f, 2.0f));
  EXPECT_EQ(test::readBRSTORE(settled, 4, 2 * B + 7), 9.0f);

  RunState last;
  test::writeBRSTORE(last, 1, MAXINC, 3.0f);
  EXPECT_EQ(test::readBRSTORE(SettleColumns(last), 1, MAXINC), 3.0f);
  EXPECT_EQ(test::readBRSTORE(SettleColumns(last), 1, MAXINC - 1), 0.0f);
}

// The widths of a large network: its blocks are mappings of their own, and a
// widening moves the rows from blocks of the heap into them.
TEST(IncrementHistories, RowsOfAWideRunReadAsWrittenAcrossMappedBlocks) {
  constexpr int kFeeders = 300;  // 600 floats a row: 600 KB a block
  RunState st;
  IncrementHistories& h = st.hist;
  const SettledColumns settled = SettleColumns(st);
  test::writeFDSTORE(st, 1, 2, B + 2, 4.0f);  // a narrow row first
  h.widen(HistoryWidths{.feeders = kFeeders, .combinations = {1, 0}, .branchEnds = 0});
  for (int n : {1, B, 2 * B + 1, 3 * B})
    for (int k : {1, kFeeders / 2, kFeeders}) test::writeFDSTORE(st, 2, k, n, Value(1, 2, k, n));
  for (int n : {1, 2, B, B + 1, B + 2, 2 * B + 1, 3 * B, 3 * B + 1}) {
    SCOPED_TRACE(n);
    for (int k : {1, 2, kFeeders / 2, kFeeders - 1, kFeeders}) {
      const bool written = (n == 1 || n == B || n == 2 * B + 1 || n == 3 * B) &&
                           (k == 1 || k == kFeeders / 2 || k == kFeeders);
      EXPECT_EQ(test::readFDSTORE(settled, 2, k, n), written ? Value(1, 2, k, n) : 0.0f);
      EXPECT_EQ(test::readFDSTORE(settled, 1, k, n), n == B + 2 && k == 2 ? 4.0f : 0.0f);
    }
  }
  h.clearFeederSeries();
  EXPECT_EQ(test::readFDSTORE(settled, 2, 1, 1), 0.0f);
  test::writeFDSTORE(st, 1, kFeeders, 2 * B, 1.5f);
  EXPECT_EQ(test::readFDSTORE(settled, 1, kFeeders, 2 * B), 1.5f);
  EXPECT_EQ(test::readFDSTORE(settled, 2, kFeeders, 3 * B), 0.0f);
}

TEST(IncrementHistories, CopiedSeriesHoldTheValuesWrittenAndZeroElsewhere) {
  const auto st = Filled();
  const SettledColumns settled = SettleColumns(*st);
  const IncrementHistories* h = &st->hist;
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
      h->copyFDSTORE(settled, d, c.slots, c.rows, feeders);
      h->copyFCMBSUM(settled, d, c.slots, c.rows, sums);
      h->copyBRSTORE(settled, c.slots, c.rows, ends);
      for (std::size_t s = 0; s < c.slots.size(); ++s) {
        const int slot = c.slots[s];
        for (int n = 1; n <= c.rows; ++n) {
          const std::size_t i = s * static_cast<std::size_t>(c.rows) + static_cast<std::size_t>(n - 1);
          ASSERT_EQ(feeders[i], FeederWritten(d, slot, n)) << "slot " << slot << " row " << n;
          ASSERT_EQ(sums[i], SumWritten(d, slot, n)) << "slot " << slot << " row " << n;
          ASSERT_EQ(ends[i], EndWritten(slot, n)) << "slot " << slot << " row " << n;
        }
      }
    }
  }
}

TEST(IncrementHistories, ClearingTheFeederSeriesKeepsBRSTOREAndReleasesTheRowsWithTheLast) {
  const auto st = Filled();
  IncrementHistories* h = &st->hist;
  const SettledColumns settled = SettleColumns(*st);
  // The control data reader clears the feeder series; BRSTORE stays.
  test::addToFCMBSUM(*st, 2, 1, 4, Complex(1.0f, 0.0f));
  h->clearFeederSeries();
  EXPECT_TRUE(h->empty(History::FDSTORE));
  EXPECT_TRUE(h->empty(History::FCMBSUM));
  EXPECT_FALSE(h->empty(History::BRSTORE));
  EXPECT_EQ(test::readFDSTORE(settled, 2, 3, B), 0.0f);
  EXPECT_EQ(test::readFCMBSUM(settled, 2, 1, 4), Complex());
  EXPECT_EQ(test::readBRSTORE(settled, 2, B), Value(3, 0, 2, B));

  // Written again after the clear: the earlier values do not come back.
  test::writeFDSTORE(*st, 2, 3, B + 1, 1.0f);
  EXPECT_EQ(test::readFDSTORE(settled, 2, 3, B), 0.0f);
  EXPECT_EQ(test::readFDSTORE(settled, 1, 3, B + 1), 0.0f);

  // With no history left the rows go.
  RunState only;
  test::writeFDSTORE(only, 1, 2, B + 3, 5.0f);
  only.hist.clearFeederSeries();
  EXPECT_TRUE(only.hist.empty(History::FDSTORE));
  EXPECT_EQ(test::readFDSTORE(SettleColumns(only), 1, 2, B + 3), 0.0f);
  test::writeFDSTORE(only, 1, 2, 2, 1.0f);
  EXPECT_EQ(test::readFDSTORE(SettleColumns(only), 1, 2, 2), 1.0f);
  EXPECT_EQ(test::readFDSTORE(SettleColumns(only), 1, 2, B + 3), 0.0f);
}

}  // namespace
}  // namespace zelk
