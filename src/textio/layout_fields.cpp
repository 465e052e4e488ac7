// The fixed-point fields of values the exact path does not take, and the
// limits of a fixed-point field (FixedFit).

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "textio/layout.hpp"
#include "textio/layout_fields.hpp"
#include "textio/layout_grammar.hpp"

namespace zelk::textio {

namespace {

// The digits of |v| with d decimals ("12.50", "0.05", "3." for d = 0)
// through the general conversion.
[[nodiscard]] int generalFixedDigits(double v, int d, char* buf, std::size_t size) {
  auto r = std::to_chars(buf, buf + size, std::fabs(v), std::chars_format::fixed, d);
  char* e = r.ptr;
  if (d == 0) *e++ = '.';
  return static_cast<int>(e - buf);
}

// The least double that does not fit a field of `room` integer digits and d
// decimals: the least double at or above 10^room - 0.5 x 10^-d, where the
// rounding to d decimals reaches 10^room (a value exactly halfway goes to the
// even digit, which is the carry). With N = 2 x 10^(room+d) - 1 and
// D = 2 x 10^d that edge is N / D; both are exact doubles, the division is
// rounded to the nearest, and the fused product c x D - N, rounded once,
// keeps the sign of c - N / D.
double firstOverflow(int room, int d) {
  auto pow10 = [](int n) {
    double p = 1.0;  // exact up to 10^22
    for (int k = 0; k < n; ++k) p *= 10.0;
    return p;
  };
  const double D = 2.0 * pow10(d);
  const double N = 2.0 * pow10(room + d) - 1.0;
  const double c = N / D;
  return std::fma(c, D, -N) >= 0.0 ? c : std::nextafter(c, std::numeric_limits<double>::infinity());
}

}  // namespace

[[gnu::noinline]] FieldFit otherFixedField(char* out, int w, int d, double v) {
  // Room for the sign in front, 309 integer digits, the point and up to
  // kMaxDecimals decimals.
  std::array<char, 2 + 320 + kMaxDecimals> buf;
  char* b = buf.data() + 1;
  if (std::isnan(v)) {
    if (w < 3) {
      stars(out, w);
      return FieldFit::TooWide;
    }
    rightJustify(out, w, "NaN", 3);
    return FieldFit::Fitted;
  }
  if (std::isinf(v)) {
    const bool negInf = v < 0;
    const char* t = negInf ? "-Infinity" : "Infinity";
    int len = negInf ? 9 : 8;
    if (len > w) {
      t = negInf ? "-Inf" : "Inf";
      len = negInf ? 4 : 3;
    }
    if (len > w) {
      stars(out, w);
      return FieldFit::TooWide;
    }
    rightJustify(out, w, t, len);
    return FieldFit::Fitted;
  }
  const int digits = generalFixedDigits(v, d, b, buf.size() - 1);
  const bool neg = std::signbit(v) && v != 0.0;  // a negative zero has no sign
  char* e = b + digits;
  char* s = b;
  if (s[0] == '0' && d > 0 && (e - s) + (neg ? 1 : 0) > w) ++s;  // leave out the leading zero
  if (neg) *--s = '-';
  int len = static_cast<int>(e - s);
  if (len > w) {
    stars(out, w);
    return FieldFit::TooWide;
  }
  rightJustify(out, w, s, len);
  return FieldFit::Fitted;
}

FixedFit::FixedFit(int w, int d) : w_(w) {
  if (w < 1 || w > 16 || d < 0) throw std::invalid_argument("FixedFit: not a field of 1 to 16 columns");
  // Integer digits the field has room for beside the point and the
  // decimals; with decimals an integer part of zero may show no digit.
  auto limit = [&](int room) { return room < (d == 0 ? 1 : 0) ? 0.0 : firstOverflow(room, d); };
  positive_ = limit(w - 1 - d);
  negative_ = limit(w - 2 - d);
  lowest_ = -negative_;
}

}  // namespace zelk::textio
