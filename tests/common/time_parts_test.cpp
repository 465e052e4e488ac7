#include "common/time_parts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/layout_format.hpp"
#include "textio/layout.hpp"

namespace zelk {
namespace {

struct SplitCase {
  std::int32_t time;
  TimeParts parts;
};

TEST(TimeParts, SplitsByTruncatingQuotients) {
  const SplitCase cases[] = {
      {0, {0, 0, 0, 0}},
      {86400 + 3600 + 60 + 1, {1, 1, 1, 1}},
      {86399, {0, 23, 59, 59}},
      {10 * 86400 + 7, {10, 0, 0, 7}},  // a day of two digits stays as it is
      {-3661, {0, -1, -1, -1}},         // a negative time gives negative parts
      {-86401, {-1, 0, 0, -1}},
      {std::numeric_limits<std::int32_t>::min(), {-24855, -3, -14, -8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitTime(c.time), c.parts) << "time " << c.time;
  }
}

TEST(TimeParts, JoinsPartsAsTheyAre) {
  const SplitCase cases[] = {
      {86400 + 2 * 3600 + 3 * 60 + 4, {1, 2, 3, 4}},
      {90000, {0, 25, 0, 0}},  // out-of-range parts are not checked
      {-3661, {0, -1, -1, -1}},
      {-2147408896, {24856, 0, 0, 0}},  // beyond the 32-bit range the sum wraps
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinTime(c.parts), c.time);
  }
}

TEST(TimeParts, IsWrittenAsFourIntegers) {
  const textio::Layout L(R"~((I3, I2, ":", I2.2, 2(".", I2.2), I4))~");
  const TimeParts t = SplitTime(2 * 86400 + 3 * 3600 + 4 * 60 + 5);
  const textio::Value values[] = {7, t, 8};
  EXPECT_EQ(textio::format(L, values).lines, std::vector<std::string>{"  7 2:03.04.05   8"});
}

}  // namespace
}  // namespace zelk
