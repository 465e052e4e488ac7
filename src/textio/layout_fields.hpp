#pragma once
// The number and text fields of a line being built: the characters of a
// field written in place (right-justified, blank-filled, asterisks when a
// number does not fit), whole numbers In.m and fixed-point numbers Fw.d.
// Internal to the line writer.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/layout_items.hpp"

namespace zelk::textio {

inline constexpr char kBlanks[] = "                                ";  // 32 blanks
inline constexpr std::size_t kShort = sizeof kBlanks - 1;

// Copies n characters; the short copies of fields are done with two
// overlapping moves of a fixed size instead of a library call.
template <std::size_t K>
inline void move2(char* dst, const char* src, std::size_t n) {
  char a[K], b[K];
  std::memcpy(a, src, K);
  std::memcpy(b, src + n - K, K);
  std::memcpy(dst, a, K);
  std::memcpy(dst + n - K, b, K);
}
inline void copy(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    if (n >= 16) {
      if (n <= 32)
        move2<16>(dst, src, n);
      else
        std::memcpy(dst, src, n);
    } else {
      move2<8>(dst, src, n);
    }
  } else if (n >= 4) {
    move2<4>(dst, src, n);
  } else if (n >= 2) {
    move2<2>(dst, src, n);
  } else if (n == 1) {
    *dst = *src;
  }
}

inline void blanks(char* out, std::size_t n) {
  if (n <= kShort)
    copy(out, kBlanks, n);
  else
    std::memset(out, ' ', n);
}

inline constexpr char kZeros[] = "00000000000000000000000000000000";  // 32 zeros
static_assert(sizeof kZeros == sizeof kBlanks);

// The leading zeros of an In.m field.
inline void zeros(char* out, std::size_t n) {
  if (n <= kShort)
    copy(out, kZeros, n);
  else
    std::memset(out, '0', n);
}

// Fills out[0..w) with the field text right-justified; `len` characters of
// `text` are used (len <= w).
inline void rightJustify(char* out, int w, const char* text, int len) {
  blanks(out, static_cast<std::size_t>(w - len));
  copy(out + (w - len), text, static_cast<std::size_t>(len));
}

inline void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v so that they end just before `end`;
// returns where they start.
inline char* digitsBefore(char* end, std::uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Writes exactly n decimal digits of v (v < 10^n) ending just before `end`.
inline char* digitsBefore(char* end, std::uint64_t v, int n) {
  for (; n >= 2; n -= 2) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (n == 1) *--end = static_cast<char>('0' + v);
  return end;
}

// Integer field In.m: TooWide when the value did not fit (asterisks
// written). The digits are written backwards into place once the limits of
// the step say that they fit.
[[nodiscard]] inline FieldFit intField(char* out, const Op& op, std::int64_t v) {
  const int w = op.w;
  if (op.m == 0 && v == 0) {  // In.0 writes a zero as blanks
    blanks(out, static_cast<std::size_t>(w));
    return FieldFit::Fitted;
  }
  const bool neg = v < 0;
  const std::uint64_t mag = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  if (mag >= (neg ? op.negLimit : op.posLimit)) {
    stars(out, w);
    return FieldFit::TooWide;
  }
  char* const end = out + w;
  if (op.m >= w) {  // as many digits as columns (a clock field I2.2)
    digitsBefore(end, mag, w);
    return FieldFit::Fitted;
  }
  if (w == 1) {
    *out = static_cast<char>('0' + mag);
    return FieldFit::Fitted;
  }
  char* p = digitsBefore(end, mag);
  if (op.m > 1) {
    char* const first = end - op.m;
    if (p > first) {
      zeros(first, static_cast<std::size_t>(p - first));
      p = first;
    }
  }
  if (neg) *--p = '-';
  if (p > out) blanks(out, static_cast<std::size_t>(p - out));
  return FieldFit::Fitted;
}

// The most decimals of the exact path below, and the powers of ten it uses
// (the whole ones up to 10^16 also count the digits of a whole part).
inline constexpr int kExactDecimals = 12;
inline constexpr std::array<double, kExactDecimals + 1> kPow10 = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,
                                                                  1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
inline constexpr std::array<std::uint64_t, kExactDecimals + 5> kPow10Int = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,         100000ull,
    1000000ull,     10000000ull,     100000000ull,     1000000000ull,     10000000000ull,   100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull};

// |v| x 10^d rounded to an integer, ties to even, when that is exact: v
// holds a float's value (at most 24 significant bits), d <= 12 (10^d is 2^d
// times 5^d, and 5^12 < 2^28), so v x 10^d needs at most 52 bits and is
// computed without rounding; its rounding is then the correctly rounded
// decimal text. False for a value not of that kind.
[[nodiscard]] inline bool exactScaled(double v, int d, std::uint64_t& n) {
  if (d > kExactDecimals) return false;
  const double a = std::fabs(v);
  const double p10 = kPow10[static_cast<std::size_t>(d)];
  // A value not held exactly by a float (a double's value, one beyond the
  // float range, a float subnormal under flush-to-zero), NaN or infinity
  // fails this test; the bound keeps the scaled value below 2^52.
  if (!(a < 4.0e15 / p10) || static_cast<double>(static_cast<float>(a)) != a) return false;
  // Adding and removing 2^52 rounds to an integer, ties to even.
  constexpr double kTwo52 = 4503599627370496.0;
  n = static_cast<std::uint64_t>((a * p10 + kTwo52) - kTwo52);
  return true;
}

// Any value of a fixed-point field that exactScaled does not take: TooWide
// when it did not fit (asterisks written).
[[nodiscard]] FieldFit otherFixedField(char* out, int w, int d, double v);

// Fixed-point field Fw.d: TooWide when the value did not fit (asterisks
// written).
[[nodiscard]] inline FieldFit fixedField(char* out, int w, int d, double v) {
  // A value a float holds, with at most 12 decimals: its rounded digits
  // (see exactScaled) are written backwards into place.
  {
    std::uint64_t n = 0;
    if (exactScaled(v, d, n)) {
      const std::uint64_t scale = kPow10Int[static_cast<std::size_t>(d)];
      const std::uint64_t whole = n / scale;
      int wholeDigits = 1;
      while (wholeDigits < kExactDecimals + 4 && whole >= kPow10Int[static_cast<std::size_t>(wholeDigits)])
        ++wholeDigits;
      const bool neg = std::signbit(v) && v != 0.0;  // a negative zero has no sign
      int len = wholeDigits + 1 + d + (neg ? 1 : 0);
      const bool leadingZero = whole != 0 || d == 0 || len <= w;  // a zero before the point is left out if need be
      if (!leadingZero) --len;
      if (len > w) {
        stars(out, w);
        return FieldFit::TooWide;
      }
      char* const end = out + w;
      char* p = digitsBefore(end, n - whole * scale, d);
      *--p = '.';
      if (leadingZero) p = digitsBefore(p, whole);
      if (neg) *--p = '-';
      if (p > out) blanks(out, static_cast<std::size_t>(p - out));
      return FieldFit::Fitted;
    }
  }
  return otherFixedField(out, w, d, v);
}

}  // namespace zelk::textio
