#pragma once
// Number conversions shared by the whole program.

#include <cstdint>
#include <limits>

namespace zelk {

// A real truncated toward zero to a 32-bit integer; NaN or a value outside
// the 32-bit range gives -2147483648.
inline std::int32_t TruncToInt32(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// 32-bit sums and products that wrap (two's complement) instead of
// overflowing: the run's time sums, whatever the file's values.
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A count from the electrical output file or the keycards, limited to 0 ..
// the capacity of the table it counts (a damaged file must not lead a loop
// outside its table).
inline int ClipCount(long long n, int capacity) {
  return n < 0 ? 0 : (n > capacity ? capacity : static_cast<int>(n));
}

// A count of the electrical output file or of the keycards as it was given,
// with its trusted form n(): the count limited to 0 .. Capacity, the size of
// the table it counts, worked out once when the count is set. raw() is the
// count as given (listings, warnings and the size checks show it so); every
// walk over its table takes n(). Neither is taken by itself: each use names
// the one it means.
template <int Capacity, class Raw = std::int32_t>
class Count {
 public:
  using raw_type = Raw;
  static constexpr int capacity = Capacity;

  constexpr Count() = default;
  constexpr Count(Raw raw) : raw_(raw), n_(ClipCount(raw, Capacity)) {}
  constexpr Raw raw() const { return raw_; }
  constexpr int n() const { return n_; }
  constexpr Count& operator++() { return *this = static_cast<Raw>(raw_ + 1); }

 private:
  Raw raw_ = 0;
  int n_ = 0;
};

}  // namespace zelk
