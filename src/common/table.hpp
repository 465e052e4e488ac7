#pragma once
// Fixed-capacity tables with subscripts from 1, as the program's data names
// are used throughout: MODN(i) for i = 1 to NIDNOD. Element storage is
// contiguous in subscript order (the first subscript varies fastest in a
// two-dimensional table, the order in which the file and the history rows
// hold them). Builds with ZELK_CHECK_BOUNDS check every subscript.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <span>

namespace zelk {

#if defined(ZELK_CHECK_BOUNDS)
inline void checkSubscript(long i, long lo, long hi) {
  if (i < lo || i > hi) std::abort();
}
#else
inline void checkSubscript(long, long, long) {}
#endif

template <class T, std::size_t N>
struct Table {
  std::array<T, N> v{};

  static constexpr int capacity() { return static_cast<int>(N); }
  T& operator()(int i) { checkSubscript(i, 1, N); return v[static_cast<std::size_t>(i - 1)]; }
  const T& operator()(int i) const { checkSubscript(i, 1, N); return v[static_cast<std::size_t>(i - 1)]; }
  // Elements 1 to n (n clipped to the capacity).
  std::span<T> first(int n) { return std::span<T>(v.data(), n < 0 ? 0 : (static_cast<std::size_t>(n) > N ? N : static_cast<std::size_t>(n))); }
  std::span<const T> first(int n) const { return std::span<const T>(v.data(), n < 0 ? 0 : (static_cast<std::size_t>(n) > N ? N : static_cast<std::size_t>(n))); }
  std::span<T> all() { return v; }
  void fill(const T& x) { v.fill(x); }
  // Is i a valid subscript?
  static constexpr bool inside(long i) { return i >= 1 && i <= static_cast<long>(N); }
};

// Two subscripts (i, j), i from 1 to N1 varying fastest, j from 1 to N2.
template <class T, std::size_t N1, std::size_t N2>
struct Table2 {
  std::array<T, N1 * N2> v{};

  T& operator()(int i, int j) {
    checkSubscript(i, 1, N1); checkSubscript(j, 1, N2);
    return v[static_cast<std::size_t>(i - 1) + N1 * static_cast<std::size_t>(j - 1)];
  }
  const T& operator()(int i, int j) const {
    checkSubscript(i, 1, N1); checkSubscript(j, 1, N2);
    return v[static_cast<std::size_t>(i - 1) + N1 * static_cast<std::size_t>(j - 1)];
  }
  // Column j: elements (1..N1, j).
  std::span<T> column(int j) { checkSubscript(j, 1, N2); return std::span<T>(v.data() + N1 * static_cast<std::size_t>(j - 1), N1); }
  std::span<T> all() { return v; }
  void fill(const T& x) { v.fill(x); }
};

}  // namespace zelk
