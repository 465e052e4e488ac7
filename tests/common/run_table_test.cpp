// Tables held as far as the run reaches: they read as tables of their full
// capacity would, whatever storage they hold.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/numeric.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"

namespace zelk {
namespace {

TEST(RunTable, ReadsAsATableOfItsCapacity) {
  RunTable<float, 1000> t;
  const auto& c = t;
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(c(1000), 0.0f);  // never reached: the start value, nothing made
  EXPECT_EQ(t.size(), 0);
  t(3) = 3.5f;
  t(700) = 7.5f;  // beyond what doubling gives: reached at once
  EXPECT_GE(t.size(), 700);
  EXPECT_EQ(c(3), 3.5f);
  EXPECT_EQ(c(700), 7.5f);
  EXPECT_EQ(c(699), 0.0f);
  EXPECT_EQ(c(1000), 0.0f);
  t.reach(1000);
  EXPECT_EQ(c(3), 3.5f);  // growing keeps what was written
  EXPECT_EQ(c(1000), 0.0f);
  t.clear();
  EXPECT_EQ(c(700), 0.0f);
  t.fill(2.0f);  // to the capacity, as a whole table
  EXPECT_EQ(c(1000), 2.0f);

  // Texts never reached hold NUL characters, not blanks.
  RunTable<Text<8>, 30000> names;
  names.first(2)[1] = "TRAIN002";
  EXPECT_EQ(std::as_const(names)(2).view(), "TRAIN002");
  EXPECT_EQ(std::as_const(names)(29999).view(), std::string(8, '\0'));
}

TEST(RunTable, EqualByEntriesNotByStorage) {
  RunTable<int, 50> a, b;
  a(1) = 4;
  b.reach(50);
  b(1) = 4;
  EXPECT_TRUE(a == b);  // a holds 1 entry, b 50
  b(50) = 1;
  EXPECT_FALSE(a == b);
  RunTable<int, 50> copy = b;
  EXPECT_TRUE(copy == b);
}

TEST(RunTable2, GrowingEitherSubscriptKeepsEveryEntry) {
  // The train slot first (PRVTRC) and the slot second (TVSUM).
  RunTable2<Complex, 30000, 4> slotFirst;
  RunTable2<double, 4, 30000> slotSecond;
  for (int s = 1; s <= 40; ++s)
    for (int j = 1; j <= 4; ++j) {
      slotFirst(s, j) = Complex(static_cast<float>(s), static_cast<float>(j));
      slotSecond(j, s) = 10.0 * s + j;
    }
  slotFirst(2000, 4) = Complex(1, 1);
  slotSecond(4, 2000) = 1.0;
  const auto& f = slotFirst;
  const auto& g = slotSecond;
  for (int s = 1; s <= 40; ++s)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(f(s, j), Complex(static_cast<float>(s), static_cast<float>(j))) << s << " " << j;
      EXPECT_EQ(g(j, s), 10.0 * s + j) << s << " " << j;
    }
  EXPECT_EQ(f(41, 1), Complex());
  EXPECT_EQ(f(30000, 4), Complex());
  EXPECT_EQ(g(1, 30000), 0.0);
  slotSecond.clear();
  EXPECT_EQ(g(4, 2000), 0.0);
}

}  // namespace
}  // namespace zelk
