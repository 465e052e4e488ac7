#pragma once
// Identifier and complex helpers shared by every subsystem, and the
// floating-point mode of the run. (Clock times: common/time_parts.hpp.)

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

// 1-based position of the first of entries 1..n equal to `id` (all four
// characters), 0 when there is none or n < 1.
int FindId(std::string_view id, std::span<const Text<4>> list, int n);

// Magnitude and phase in degrees (-180 excluded to 180 included).
void ComplexToPolar(Complex c, float& magnitude, float& phase);

// Magnitude as ComplexToPolar forms it (square root of the double-precision
// sum of squares, rounded to single precision), without the phase.
inline float Magnitude(Complex c) {
  const double re = c.real(), im = c.imag();
  return static_cast<float>(std::sqrt(re * re + im * im));
}

// Whether Magnitude(c) may lie above `max`: false only where the sum of
// squares it takes the root of is at most max squared (exact in double
// precision for a single-precision max of 0 or more), so that its root,
// rounded either way, is at most max too. A NaN or a negative max: true.
inline bool MayExceed(Complex c, float max) {
  const double re = c.real(), im = c.imag(), m = max;
  return !(max >= 0.0f) || !(re * re + im * im <= m * m);
}

// Magnitude of two values at once, each exactly as Magnitude gives it (a
// packed square root is as exact as two single ones).
inline void Magnitudes(Complex a, Complex b, float& ma, float& mb) {
#if defined(__SSE2__)
  using Pair = double __attribute__((vector_size(16)));
  const Pair re = {a.real(), b.real()}, im = {a.imag(), b.imag()};
  const Pair m = __builtin_ia32_sqrtpd(re * re + im * im);
  ma = static_cast<float>(m[0]);
  mb = static_cast<float>(m[1]);
#else
  ma = Magnitude(a);
  mb = Magnitude(b);
#endif
}

// Switches on flush-to-zero and denormals-are-zero for the rest of the
// process: a single or double value too small to be normal counts as zero,
// as an input and as a result.
void SetFlushToZero();

}  // namespace zelk
