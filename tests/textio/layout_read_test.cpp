// Numbers and texts read out of a line with a layout.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "textio/layout.hpp"

namespace zelk::textio {
namespace {

// One reading check: the text of a line, the layout to read it with, the status readFromText must
// return (0 when every field reads, 64 when one does not) and the value the target must hold
// afterwards.
struct IntCase {
  const char* text;
  const char* layout;
  int status;
  std::int32_t want;
};

TEST(LayoutRead, IntegerFields) {
  const IntCase cases[] = {
      {"  2 5", "(I5)", 0, 25},        {"     ", "(I5)", 0, 0},      {" 1.5 ", "(I5)", 64, 0},
      {"-12", "(I5)", 0, -12},         {"+7", "(I5)", 0, 7},         {"  -  ", "(I5)", 0, 0},
      {"+", "(I1)", 0, 0},             {"", "(I5)", 0, 0},           {"1e2", "(I5)", 64, 0},
      {"-2147483648", "(I11)", 0, std::numeric_limits<std::int32_t>::min()},
      {"2147483648", "(I11)", 64, 0},  {"99999999999999999999", "(I20)", 64, 0},
      {"--1", "(I3)", 64, 0},          {"\t1", "(I2)", 64, 0},       {"123456", "(TR2, I3)", 0, 345},
  };
  for (const auto& c : cases) {
    // Starting at 99 shows whether the read stored anything. Every failing case expects 0, so a
    // field that does not read still sets its target to zero.
    std::int32_t v = 99;
    EXPECT_EQ(readFromText(c.text, Layout::fromRunTimeText(c.layout), {v}), c.status) << '"' << c.text << '"' << c.layout;
    EXPECT_EQ(v, c.want) << '"' << c.text << '"' << c.layout;
  }
}

struct RealCase {
  const char* text;
  const char* layout;
  int status;
  double want;
};

// Digits without a point get the layout's implied decimals: "-125" with F4.2 gives -1.25. A
// written point overrides them: "1." gives 1.0. E, d, Q or a bare sign starts the exponent, so
// "15-1" with F6.1 reads 1.5 times 10^-1, which is 0.15. An exponent too large for a double gives
// an infinity of its sign, and one too small gives 0.
TEST(LayoutRead, FixedPointFields) {
  const double inf = std::numeric_limits<double>::infinity();
  const RealCase cases[] = {
      {"  25", "(F4.1)", 0, 2.5},      {"25  ", "(F4.1)", 0, 2.5},     {"2.5 ", "(F4.1)", 0, 2.5},
      {"2 5", "(F4.1)", 0, 2.5},       {"-125", "(F4.2)", 0, -1.25},   {"1.", "(F4.2)", 0, 1.0},
      {".", "(F4.2)", 0, 0.0},         {"E5", "(F4.2)", 0, 0.0},       {"-", "(F4.2)", 0, 0.0},
      {"", "(F4.2)", 0, 0.0},          {"1E2", "(F6.0)", 0, 100.0},    {"1d2", "(F6.0)", 0, 100.0},
      {"1Q+2", "(F6.0)", 0, 100.0},    {"1+2", "(F6.0)", 0, 100.0},    {"15-1", "(F6.1)", 0, 0.15},
      {"1.5E-1", "(F6.3)", 0, 0.15},   {"INF", "(F4.1)", 0, inf},      {"-Inf", "(F4.1)", 0, -inf},
      {" Infinity", "(F9.1)", 0, inf}, {"1.5x", "(F4.1)", 64, 0.0},    {"1.2.3", "(F5.1)", 64, 0.0},
      {"1E2.5", "(F6.1)", 64, 0.0},    {"INFO", "(F4.1)", 64, 0.0},    {"1E999", "(F6.1)", 0, inf},
      {"-1E999", "(F6.1)", 0, -inf},   {"1E-999", "(F6.1)", 0, 0.0},   {"00000000000000000000001", "(F23.0)", 0, 1.0},
      // An exponent without digits does not read; a field without any digit
      // reads zero whatever else it holds.
      {"250-", "(F4.1)", 64, 0.0},     {"2.5E", "(F4.1)", 64, 0.0},    {"11 E", "(F4.1)", 64, 0.0},
      {"1 d ", "(F4.1)", 64, 0.0},     {"2.Q+", "(F4.1)", 64, 0.0},    {"0E", "(F4.1)", 64, 0.0},
      {"   E", "(F4.1)", 0, 0.0},      {"  +-", "(F4.1)", 0, 0.0},     {".E- ", "(F4.1)", 0, 0.0},
  };
  for (const auto& c : cases) {
    double v = 99;
    EXPECT_EQ(readFromText(c.text, Layout::fromRunTimeText(c.layout), {v}), c.status) << '"' << c.text << '"' << c.layout;
    EXPECT_EQ(v, c.want) << '"' << c.text << '"' << c.layout;
  }
  // NaN is checked on its own because NaN never equals itself, so the EXPECT_EQ in the loop could
  // not pass for it.
  double n = 0;
  EXPECT_EQ(readFromText("NaN", Layout("(F3.0)"), {n}), 0);
  EXPECT_TRUE(std::isnan(n));
}

// Beyond single precision a real reads as an infinity of its sign; the
// largest value that rounds to a finite one still does.
TEST(LayoutRead, SinglePrecisionRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const RealCase cases[] = {
      {"9E99", "(F4.1)", 0, inf},      {"1E51", "(F4.1)", 0, inf},           {"1+90", "(F4.1)", 0, inf},
      {"1d55", "(F4.1)", 0, inf},      {"-1E51", "(F5.1)", 0, -inf},         {"1E-60", "(F5.1)", 0, 0.0},
      {"3.4028235E38", "(F12.0)", 0, std::numeric_limits<float>::max()}, {"3.5E38", "(F6.0)", 0, inf},
  };
  for (const auto& c : cases) {
    float v = 99;
    EXPECT_EQ(readFromText(c.text, Layout::fromRunTimeText(c.layout), {v}), c.status) << '"' << c.text << '"' << c.layout;
    // want is a double in RealCase, so it is narrowed to float before comparing. The target is a
    // float, so the range limits tested are single precision ones.
    EXPECT_EQ(v, static_cast<float>(c.want)) << '"' << c.text << '"' << c.layout;
  }
}

TEST(LayoutRead, SinglePrecisionIsRoundedOnceFromTheDigits) {
  // Just above the midpoint between 1 and the next float: a conversion
  // through double would land on the midpoint and round down to 1.
  float f = 0;
  EXPECT_EQ(readFromText("1.00000005960464477539062501", Layout("(F28.0)"), {f}), 0);
  // The value expected is the float just above 1, that is 1 + 2^-23.
  EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
}

// " 1x 2 3" with 3I2: the first field " 1" reads 1. The second, "x ", fails, so b is set to 0 and
// 64 is returned. The third field is never read, so c keeps its 7.
TEST(LayoutRead, AFailedFieldStopsTheRead) {
  std::int32_t a = 7, b = 7, c = 7;
  EXPECT_EQ(readFromText(" 1x 2 3", Layout("(BN, 3I2)"), {a, b, c}), 64);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 7);
}

TEST(LayoutRead, TextFieldsSkipsAndGroups) {
  // A without a width takes the width of its target, which is 4 for name and tag. A8 into tag
  // reads "abcdefgh" and keeps "efgh". Then I4 reads "  12", TR1 skips one blank and F3.1 reads
  // "3.5".
  char name[4], tag[4], wide[6];
  std::int32_t n = 0, m = 0;
  float x = 0;
  EXPECT_EQ(readFromText("NODEabcdefgh  12 3.5", Layout("(A, A8, I4, TR1, F3.1)"),
                         {std::span<char>(name), std::span<char>(tag), n, x}),
            0);
  EXPECT_EQ(std::string(name, 4), "NODE");
  EXPECT_EQ(std::string(tag, 4), "efgh");  // a wider field gives its rightmost characters
  EXPECT_EQ(n, 12);
  EXPECT_EQ(x, 3.5f);
  // Columns beyond the text read as blanks.
  EXPECT_EQ(readFromText("AB", Layout("(A4, A)"), {std::span<char>(wide), std::span<char>(name)}), 0);
  EXPECT_EQ(std::string(wide, 6), "AB    ");
  EXPECT_EQ(std::string(name, 4), "    ");
  // The group repeats twice: I2 reads " 1", TR1 passes over the "x", and I2 reads " 2", so the
  // skipped column is never read as a number.
  EXPECT_EQ(readFromText(" 1x 2", Layout("(2(I2, TR1))"), {n, m}), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(m, 2);
}

}  // namespace
}  // namespace zelk::textio
