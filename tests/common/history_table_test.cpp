// The history tables hold their rows in blocks: reads and copies across the
// block boundaries give the rows as written, 0 for rows never written.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/accumulators.hpp"

namespace zelk {
namespace {

using Hist = HistoryTable<float, 2, 3>;
constexpr int B = Hist::kBlockRows;

// Rows written sparsely around the block boundaries and at the last row.
std::unique_ptr<Hist> Filled() {
  auto h = std::make_unique<Hist>();
  for (int n : {1, B - 1, B, B + 1, 2 * B + 7}) h->at(2, 3, n) = static_cast<float>(n);
  return h;
}

TEST(HistoryTable, RowsAcrossBlocksReadAsWritten) {
  const auto h = Filled();
  EXPECT_EQ(h->series(2, 3).size(), static_cast<std::size_t>(2 * B + 7));
  for (int n = 0; n <= 3 * B + 1; ++n) {
    const bool written = n == 1 || n == B - 1 || n == B || n == B + 1 || n == 2 * B + 7;
    ASSERT_EQ((*h)(2, 3, n), written ? static_cast<float>(n) : 0.0f) << "row " << n;
  }
  EXPECT_TRUE(h->series(1, 3).empty());
  EXPECT_EQ((*h)(1, 3, B), 0.0f);

  // A later write into an existing block leaves its neighbours alone.
  h->at(2, 3, B + 2) = -1.0f;
  EXPECT_EQ((*h)(2, 3, B + 1), static_cast<float>(B + 1));
  EXPECT_EQ((*h)(2, 3, B + 2), -1.0f);
  EXPECT_EQ(h->series(2, 3).size(), static_cast<std::size_t>(2 * B + 7));

  Hist last;
  last.at(1, 1, MAXINC) = 3.0f;
  EXPECT_EQ(last(1, 1, MAXINC), 3.0f);
  EXPECT_EQ(last(1, 1, MAXINC - 1), 0.0f);
  EXPECT_EQ(last.series(1, 1).size(), static_cast<std::size_t>(MAXINC));
}

TEST(HistoryTable, CopiedRowsEqualTheRowsReadOneByOne) {
  const auto h = Filled();
  struct Case {
    std::size_t first, count;
  };
  const Case cases[] = {
      {0, 3},              // from row 0, which reads 0
      {1, 1},
      {B - 2, 5},          // over the first boundary
      {1, 2 * B + 7},      // every held row
      {B + 1, 3 * B},      // past the held rows: zero-padded
      {2 * B + 8, 10},     // rows after the held ones only
      {5, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.count, 99.0f);
    h->series(2, 3).copyRows(c.first, out);
    for (std::size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(out[i], (*h)(2, 3, static_cast<int>(c.first + i))) << "first " << c.first << " row " << c.first + i;
  }
  std::vector<float> none(4, 99.0f);
  h->series(1, 1).copyRows(1, none);
  EXPECT_EQ(none, std::vector<float>(4, 0.0f));
}

TEST(HistoryTable, ClearReleasesEveryRow) {
  const auto h = Filled();
  h->clear();
  EXPECT_TRUE(h->empty());
  EXPECT_TRUE(h->series(2, 3).empty());
  EXPECT_EQ((*h)(2, 3, B), 0.0f);
  h->at(2, 3, 2) = 1.0f;
  EXPECT_EQ((*h)(2, 3, 1), 0.0f);
  EXPECT_EQ((*h)(2, 3, B + 1), 0.0f);
  EXPECT_EQ(h->series(2, 3).size(), 2u);
}

}  // namespace
}  // namespace zelk
