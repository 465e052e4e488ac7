// Lines built from layouts: field rules, line building and resumption.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>

#include "support/layout_format.hpp"
#include "textio/layout.hpp"

namespace zelk::textio {
namespace {

std::vector<std::string> lines(std::string_view layout, std::initializer_list<Value> values) {
  const Layout l = Layout::fromRunTimeText(layout);
  return format(l, std::span<const Value>(values.begin(), values.size())).lines;
}

std::string one(std::string_view layout, Value v) {
  auto ls = lines(layout, {v});
  EXPECT_EQ(ls.size(), 1u) << layout;
  return ls.empty() ? std::string() : ls[0];
}

using L = std::vector<std::string>;

TEST(LayoutWrite, LineBuilding) {
  EXPECT_EQ(lines(R"x((I4, "/", A4, I9))x", {7, "AB  ", -12}), L{"   7/AB        -12"});
  EXPECT_EQ(lines("(TR2, A6, TR1)", {"AB"}), L{"      AB"});
  EXPECT_EQ(lines("(TR25)", {}), L{""});
  EXPECT_EQ(lines(R"x((" "))x", {}), L{" "});
  EXPECT_EQ(lines(R"x((/, /, "Run completed."))x", {}), (L{"", "", "Run completed."}));
  EXPECT_EQ(lines("(A, /, /, 4(A, /), /)", {"t1", "t2", "t3", "t4", "t5"}),
            (L{"t1", "", "t2", "t3", "t4", "t5", "", ""}));
  EXPECT_EQ(lines(R"x(("a""b", A, ""))x", {""}), L{"a\"b"});
}

TEST(LayoutWrite, StopPointAndRunningOutOfValues) {
  const char* syn = R"x(("Syntax error in """, A, """ card above", :, " (keycard ", I2, ")"))x";
  EXPECT_EQ(lines(syn, {"POWER"}), L{"Syntax error in \"POWER\" card above"});
  EXPECT_EQ(lines(syn, {"POWER", 7}), L{"Syntax error in \"POWER\" card above (keycard  7)"});
  EXPECT_EQ(lines(R"x((5("  (", F8.3, ")")))x", {1.0, 2.0}), L{"  (   1.000)  (   2.000)  ("});
  // No group: resumes at the start; the second line ends after its literals.
  EXPECT_EQ(lines(R"x(("x=", I2, " y=", I2, "."))x", {1, 2, 3, 4, 5}),
            (L{"x= 1 y= 2.", "x= 3 y= 4.", "x= 5 y="}));
  // Resumes at the last outermost group with its repeat count.
  EXPECT_EQ(lines(R"x(("H", I2, 2(" [", I1, "]")))x", {1, 2, 3, 4, 5, 6}),
            (L{"H 1 [2] [3]", " [4] [5]", " [6] ["}));
}

// The steps a layout is compiled to: TR columns carried by the step after
// them, literals joined, small groups written out, a line of fixed-width
// fields laid out once; none of it may move across the point a new line
// resumes from, nor change where a write with fewer or more values ends.
TEST(LayoutWrite, CompiledStepsKeepResumptionAndEnds) {
  // The TR before the resumed group is not part of it.
  EXPECT_EQ(lines(R"x((I1, TR2, 2(TR1, I1), "|"))x", {1, 2, 3, 4, 5}), (L{"1   2 3|", " 4 5|"}));
  // Nor is the literal before it.
  EXPECT_EQ(lines(R"x(("a", TR1, "b", 2("c", I1), "d"))x", {1, 2, 3}), (L{"a bc1c2d", "c3c"}));
  // One line of fixed-width fields: exactly its values, fewer, more.
  const char* row = R"x((A2, TR1, I3, "x", I1, 3I2.2, TR1, F4.1))x";
  EXPECT_EQ(lines(row, {"ab", 5, Int4{1, 2, 3, 4}, 2.5f}), L{"ab   5x1020304  2.5"});
  EXPECT_EQ(lines(row, {"ab", 5, 9}), L{"ab   5x9"});
  EXPECT_EQ(lines(row, {"ab"}), L{"ab"});
  EXPECT_EQ(lines(row, {"ab", 5, Int4{1, 2, 3, 4}, 2.5f, "cd"}), (L{"ab   5x1020304  2.5", "cd"}));
  // A group kept as a loop inside one written out: each copy loops over its own steps.
  Layout nested(R"x((2("<", 33(I1, "."), ">")))x");
  std::vector<Value> values;
  std::string want = "<";
  for (int k = 0; k < 66; ++k) {
    values.emplace_back(k % 10);
    want += std::to_string(k % 10) + "." + (k == 32 ? "><" : k == 65 ? ">" : "");
  }
  EXPECT_EQ(format(nested, values).lines, L{want});
}

// A complex value fills two fields, an Int4 four, in turn, also when the
// layout ends in the middle of one and the write resumes on a new line.
TEST(LayoutWrite, ValuesOfSeveralParts) {
  EXPECT_EQ(lines("(I2, I3, 3I2.2)", {Int4{1, 2, 3, 4}, 5}), L{" 1  2030405"});
  EXPECT_EQ(lines("(I3, F5.1)", {Int4{1, 2, 3, 4}}), (L{"  1  2.0", "  3  4.0"}));
  EXPECT_EQ(lines("(2I3)", {Int4{1, 2, 3, 4}, 5}), (L{"  1  2", "  3  4", "  5"}));
  EXPECT_EQ(lines("(3F4.1)", {Complex(1, 2), Complex(3, 4)}), (L{" 1.0 2.0 3.0", " 4.0"}));
}

struct FieldCase {
  const char* layout;
  double v;
  const char* want;
};

TEST(LayoutWrite, FixedPointFields) {
  const FieldCase cases[] = {
      {"(F5.2)", 0.125, " 0.12"},     {"(F5.2)", 0.375, " 0.38"},     {"(F4.3)", 0.5, ".500"},
      {"(F6.3)", 0.5, " 0.500"},      {"(F6.2)", -0.004, " -0.00"},   {"(F7.2)", -0.004, "  -0.00"},
      {"(F7.2)", -0.0, "   0.00"},    {"(F6.2)", 1000.0, "******"},   {"(F6.3)", 999.999, "******"},
      {"(F6.3)", 999999, "******"},   {"(F12.1)", 12345678.25, "  12345678.2"},
      {"(F5.0)", 2.5, "   2."},       {"(F5.0)", 3.5, "   4."},       {"(F3.0)", 0.2, " 0."},
      {"(F2.0)", 0.2, "0."},          {"(F4.2)", -0.5, "-.50"},       {"(F5.2)", -0.5, "-0.50"},
      {"(F3.1)", -0.04, "-.0"},       {"(F8.3)", 1e10, "********"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(c.layout, c.v), c.want) << c.layout << " " << c.v;
  EXPECT_EQ(one("(F5.1)", 2.25f), "  2.2");
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const FieldCase special[] = {
      {"(F10.2)", inf, "  Infinity"}, {"(F8.2)", inf, "Infinity"}, {"(F7.2)", inf, "    Inf"},
      {"(F2.0)", inf, "**"},           {"(F9.1)", -inf, "-Infinity"}, {"(F8.1)", -inf, "    -Inf"},
      {"(F3.1)", -inf, "***"},         {"(F6.2)", nan, "   NaN"},      {"(F3.0)", nan, "NaN"},
      {"(F2.0)", nan, "**"},
  };
  for (const auto& c : special) EXPECT_EQ(one(c.layout, c.v), c.want) << c.layout << " " << c.v;
}

TEST(LayoutWrite, IntegerAndTextFields) {
  EXPECT_EQ(one("(I2.2)", 5), "05");
  EXPECT_EQ(one("(I4.2)", -5), " -05");
  EXPECT_EQ(one("(I2)", 123), "**");
  EXPECT_EQ(one("(I1)", 12), "*");
  EXPECT_EQ(one("(I1)", 10), "*");
  EXPECT_EQ(one("(I3)", 0), "  0");
  EXPECT_EQ(one("(I11)", std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(one("(I6)", std::int16_t{-32768}), "-32768");
  EXPECT_EQ(one("(A4)", "AB"), "  AB");
  EXPECT_EQ(one("(A4)", "ABCDEF"), "ABCD");
  EXPECT_EQ(one("(A)", "AB  "), "AB  ");
  EXPECT_EQ(lines("(2F6.1)", {Complex(1.5f, -2.0f)}), L{"   1.5  -2.0"});
  EXPECT_TRUE(format(Layout("(I1)"), std::vector<Value>{Value(10)}).overflow);
  EXPECT_FALSE(format(Layout("(I2)"), std::vector<Value>{Value(10)}).overflow);
}

// A fixed-point field gives the correctly rounded digits (as the general
// conversion gives them) for every value, whether it is a float's value,
// which takes the exact path for up to 12 decimals, or a double's, which
// does not: ties, powers of ten, huge, tiny and subnormal values, negative
// zero, random bit patterns, and decimals beyond the exact path's.
TEST(LayoutWrite, FixedFieldsGiveTheCorrectlyRoundedDigits) {
  std::vector<float> floats = {0.0f, -0.0f, 0.5f, 0.125f, 2.5f, 0.005f, 1.005f, 999.9995f, 1e-45f, 1e-40f,
                               1.17549435e-38f, 3.4e38f, 16777216.0f, 8388608.5f, 4.0e15f, 1e15f};
  for (int e = -12; e <= 15; ++e) floats.push_back(std::pow(10.0f, static_cast<float>(e)));
  for (int k = 1; k < 4000; ++k) floats.push_back(static_cast<float>(k) / 8.0f + 0.0625f);  // ties
  std::mt19937 rng(7);
  for (int k = 0; k < 200000; ++k) {
    std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, 4);
    if (std::isfinite(f)) floats.push_back(f);
  }
  std::vector<Value> values(floats.begin(), floats.end());
  for (double v : {0.1, -0.125, 2.675, 1e15 + 0.5, 123456789.987654321, 1e-300}) values.push_back(Value(v));
  constexpr int kWidth = 60;
  for (int d = 0; d <= 14; ++d) {
    const Layout layout = Layout::fromRunTimeText("(F" + std::to_string(kWidth) + "." + std::to_string(d) + ")");
    const std::vector<std::string> got = format(layout, values).lines;
    ASSERT_EQ(got.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double v = values[k].d;
      char digits[400];
      char* e = std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::fixed, d).ptr;
      std::string want = (std::signbit(v) && v != 0.0 ? "-" : "") + std::string(digits, e) + (d == 0 ? "." : "");
      want.insert(0, static_cast<std::size_t>(kWidth) - want.size(), ' ');
      ASSERT_EQ(got[k], want) << std::setprecision(17) << v << " d=" << d;
    }
  }
}

// FixedFit must say "fits" exactly when formatting the value in its field
// keeps the digits. Per field: the values at and next to each edge (the
// rounding carry to a new digit, with and without a sign, in double and in
// single precision), the leading zero that may be left out, not-a-number, the
// infinities and zeros, and a sweep of random values of every size.
TEST(LayoutWrite, FixedFitAgreesWithFormatting) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Field {
    int w, d;
  };
  const Field fields[] = {{8, 3}, {8, 1}, {8, 2}, {1, 0}, {2, 0}, {3, 0}, {4, 3}, {5, 3}, {3, 2},
                          {2, 1}, {6, 2}, {10, 2}, {16, 0}, {16, 1}, {9, 4}, {7, 7}};
  std::mt19937 rng(11);
  for (const Field& f : fields) {
    const Layout layout = Layout::fromRunTimeText("(F" + std::to_string(f.w) + "." + std::to_string(f.d) + ")");
    const FixedFit fit(f.w, f.d);
    std::vector<double> vals = {0.0, -0.0, 1e-300, -1e-300, 0.5, -0.5, 1.0, -1.0, inf, -inf,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(), 1e20, -1e20};
    // The edges: 10^room less half a unit of the last decimal, for the
    // integer digits a field has room for with and without a sign.
    for (int room = 0; room <= f.w; ++room) {
      const std::string edge = std::string(static_cast<std::size_t>(room), '9') + "." +
                               std::string(static_cast<std::size_t>(f.d), '9') + "5";
      const double c = std::strtod(edge.c_str(), nullptr);
      for (double e : {c, std::nextafter(c, 0.0), std::nextafter(c, inf)}) {
        const float ef = static_cast<float>(e);
        for (double v : {e, static_cast<double>(ef), static_cast<double>(std::nextafter(ef, 0.0f)),
                         static_cast<double>(std::nextafter(ef, 1e30f)), std::pow(10.0, room)}) {
          vals.push_back(v);
          vals.push_back(-v);
        }
      }
    }
    for (int k = 0; k < 20000; ++k) {
      const double m = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
      vals.push_back(m * std::pow(10.0, std::uniform_int_distribution<int>(-4, f.w + 1)(rng)));
    }
    for (double v : vals) {
      const bool overflow = format(layout, std::vector<Value>{Value(v)}).overflow;
      ASSERT_EQ(fit(v), !overflow) << "F" << f.w << "." << f.d << " " << std::setprecision(17) << v << " gives "
                                   << format(layout, std::vector<Value>{Value(v)}).lines[0];
    }
  }
  EXPECT_THROW(FixedFit(20, 3), std::invalid_argument);
}

TEST(LayoutWrite, MalformedLayoutsAreRejected) {
  for (const char* bad : {"I4", "(I4", "(I4,)", "(Z3)", "(\"abc)", "(F5)", "(I0)", "(2\"x\")", "(I4) x"})
    EXPECT_THROW(Layout::fromRunTimeText(bad), std::invalid_argument) << bad;
  EXPECT_NO_THROW(Layout::fromRunTimeText("( I4 , 2 ( A4 ) ,/ , BN )"));
  try {
    Layout::fromRunTimeText("(I4, 2(Z3))");
    ADD_FAILURE() << "no fault named";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "layout (I4, 2(Z3)): unknown edit descriptor at column 8");
  }
}

}  // namespace
}  // namespace zelk::textio
