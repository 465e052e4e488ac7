#pragma once
// Tables with subscripts from 1, as the program's data names are used
// throughout: MODN(i) for i = 1 to NIDNOD. Element storage is contiguous in
// subscript order (the first subscript varies fastest in a two-dimensional
// table, the order in which the file and the history rows hold them). Builds
// with ZELK_CHECK_BOUNDS check every subscript.
//
// Table and Table2 hold their whole capacity. RunTable and RunTable2, for
// the tables a run fills only as far as its network goes (the train slots,
// the cross references), hold only the entries the run has reached: they
// read as a table of their capacity would, an entry never reached as T{}
// (0, or NUL characters), and grow as they are written.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Capacity N, storage for entries 1 to size(). A subscript is checked
// against the capacity, as a Table's; a read beyond the size gives T{}, a
// write beyond it grows the storage first. Made empty: nothing is allocated
// until the run reaches an entry.
template <class T, std::size_t N>
class RunTable {
 public:
  RunTable() = default;
  RunTable(const RunTable& o) { *this = o; }
  RunTable& operator=(const RunTable& o) {
    if (this != &o) {
      p_.reset();
      n_ = 0;
      reach(o.n_);
      std::copy(o.p_.get(), o.p_.get() + o.n_, p_.get());
    }
    return *this;
  }

  static constexpr int capacity() { return static_cast<int>(N); }
  static constexpr bool inside(long i) { return i >= 1 && i <= static_cast<long>(N); }
  // Entries held: those beyond read T{}.
  int size() const { return n_; }
  // Holds at least entries 1 to n (clipped to the capacity); the entries it
  // adds are T{}.
  void reach(long n) {
    const int want = static_cast<int>(std::clamp<long>(n, 0, static_cast<long>(N)));
    if (want <= n_) return;
    std::unique_ptr<T[]> p(new T[static_cast<std::size_t>(want)]());
    std::copy(p_.get(), p_.get() + n_, p.get());
    p_ = std::move(p);
    n_ = want;
  }

  T& operator()(int i) {
    checkSubscript(i, 1, N);
    if (i > n_) grow(i);
    return p_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    checkSubscript(i, 1, N);
    return i <= n_ ? p_[static_cast<std::size_t>(i - 1)] : kUnreached;
  }
  // Elements 1 to n (n clipped to the capacity), reached.
  std::span<T> first(int n) {
    reach(n);
    return std::span<T>(p_.get(), static_cast<std::size_t>(std::clamp(n, 0, n_)));
  }
  // Every element to the capacity holds x.
  void fill(const T& x) {
    reach(static_cast<long>(N));
    std::fill(p_.get(), p_.get() + n_, x);
  }
  // Every element T{}, as at the start.
  void clear() { std::fill(p_.get(), p_.get() + n_, T{}); }
  // The same bytes in every entry to the capacity, however much each holds.
  friend bool operator==(const RunTable& a, const RunTable& b) {
    for (int i = 1; i <= capacity(); ++i)
      if (std::memcmp(&a(i), &b(i), sizeof(T)) != 0) return false;
    return true;
  }

 private:
  // Sequential writes grow it by doubling, not entry by entry.
  void grow(int i) { reach(std::max<long>(i, std::min<long>(2L * n_, static_cast<long>(N)))); }
  static inline const T kUnreached{};
  std::unique_ptr<T[]> p_;
  int n_ = 0;
};

// Two subscripts (i, j), i from 1 to N1 varying fastest, j from 1 to N2,
// with storage for (1..size1(), 1..size2()): a RunTable of two subscripts.
// A write beyond either size lays the entries held out anew.
template <class T, std::size_t N1, std::size_t N2>
class RunTable2 {
 public:
  RunTable2() = default;
  RunTable2(const RunTable2& o) { *this = o; }
  RunTable2& operator=(const RunTable2& o) {
    if (this != &o) {
      p_.reset();
      n1_ = n2_ = 0;
      reach(o.n1_, o.n2_);
      std::copy(o.p_.get(), o.p_.get() + static_cast<std::size_t>(n1_) * static_cast<std::size_t>(n2_), p_.get());
    }
    return *this;
  }

  int size1() const { return n1_; }
  int size2() const { return n2_; }
  // Holds at least (1..n1, 1..n2), each clipped to its capacity.
  void reach(long n1, long n2) {
    const int w1 = static_cast<int>(std::clamp<long>(n1, 0, static_cast<long>(N1)));
    const int w2 = static_cast<int>(std::clamp<long>(n2, 0, static_cast<long>(N2)));
    if (w1 <= n1_ && w2 <= n2_) return;
    const int m1 = std::max(w1, n1_), m2 = std::max(w2, n2_);
    std::unique_ptr<T[]> p(new T[static_cast<std::size_t>(m1) * static_cast<std::size_t>(m2)]());
    for (int j = 0; j < n2_; ++j)
      std::copy(p_.get() + static_cast<std::size_t>(n1_) * j, p_.get() + static_cast<std::size_t>(n1_) * (j + 1),
                p.get() + static_cast<std::size_t>(m1) * j);
    p_ = std::move(p);
    n1_ = m1;
    n2_ = m2;
  }

  T& operator()(int i, int j) {
    checkSubscript(i, 1, N1); checkSubscript(j, 1, N2);
    if (i > n1_ || j > n2_) grow(i, j);
    return p_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(n1_) * static_cast<std::size_t>(j - 1)];
  }
  const T& operator()(int i, int j) const {
    checkSubscript(i, 1, N1); checkSubscript(j, 1, N2);
    if (i > n1_ || j > n2_) return kUnreached;
    return p_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(n1_) * static_cast<std::size_t>(j - 1)];
  }
  // Every element T{}, as at the start.
  void clear() { std::fill(p_.get(), p_.get() + static_cast<std::size_t>(n1_) * static_cast<std::size_t>(n2_), T{}); }
  // The same bytes in every entry to the capacities.
  friend bool operator==(const RunTable2& a, const RunTable2& b) {
    for (int j = 1; j <= static_cast<int>(N2); ++j)
      for (int i = 1; i <= static_cast<int>(N1); ++i)
        if (std::memcmp(&a(i, j), &b(i, j), sizeof(T)) != 0) return false;
    return true;
  }

 private:
  // A subscript of a few values is held whole at once.
  void grow(int i, int j) {
    auto doubled = [](int want, int held, std::size_t cap) {
      if (cap <= 8) return static_cast<long>(cap);
      return std::max<long>(want, std::min<long>(2L * held, static_cast<long>(cap)));
    };
    reach(i > n1_ ? doubled(i, n1_, N1) : n1_, j > n2_ ? doubled(j, n2_, N2) : n2_);
  }
  static inline const T kUnreached{};
  std::unique_ptr<T[]> p_;
  int n1_ = 0;
  int n2_ = 0;
};

}  // namespace zelk
