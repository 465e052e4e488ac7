/*
 * Finds identifiers in fixed four-character lists, turns a complex value into a magnitude and a
 * phase in degrees, and sets the SSE control register so that tiny values count as zero. Only the
 * identifier search and the polar conversion take inputs; the register switch acts on the whole
 * process.
 */
#include "common/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelk {

// At most list.size() entries are searched even when n is larger: n = 10 on a four-entry list
// checks four.
int FindId(std::string_view id, std::span<const Text<4>> list, int n) {
  if (n < 1) return 0;
  const Text<4> want(id);  // a shorter identifier is compared blank-filled
  const int last = std::min<long>(n, static_cast<long>(list.size()));
  for (int k = 1; k <= last; ++k) {
    if (std::memcmp(list[static_cast<std::size_t>(k - 1)].c.data(), want.c.data(), 4) == 0) return k;
  }
  return 0;
}

void ComplexToPolar(Complex c, float& magnitude, float& phase) {
  const float re = c.real();
  const float im = c.imag();
  const double dre = re;
  const double dim = im;
  magnitude = static_cast<float>(std::sqrt(dre * dre + dim * dim));

  constexpr float k = 57.29578f;  // degrees per radian
  // A negative real part gives the second or third quadrant: re = -1, im = -1 gives q = 1, 45
  // degrees, phase -135; re = -1, im = 1 gives 135; re = -1, im = 0 gives 180.
  if (re < 0.0f) {
    const float q = im / re;
    if (im < 0.0f) {
      const float a = std::atan(q) * k;
      phase = a - 180.0f;
    } else {
      const float a = std::atan(-q) * k;
      phase = 180.0f - a;
    }
  } else if (re == 0.0f) {
    phase = im < 0.0f ? -90.0f : (im > 0.0f ? 90.0f : 0.0f);
  } else {
    const float q = im / re;
    if (im < 0.0f) {
      phase = std::atan(-q) * (-k);
    } else {
      phase = std::atan(q) * k;  // also a real part that is not a number
    }
  }
}

void SetFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned kFlushToZero = 0x8000;      // MXCSR bit 15
  constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6
  // On other processors nothing is changed.
  __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() | kFlushToZero | kDenormalsAreZero);
#endif
}

}  // namespace zelk
