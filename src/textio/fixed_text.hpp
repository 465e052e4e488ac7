#pragma once
// Fixed-length texts: assignment fills with blanks or cuts, comparison ignores
// trailing blanks. A text that nothing has been assigned to holds NUL bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zelk {

// The text without its trailing blanks.
inline std::string_view trimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Equality of two fixed-length texts: trailing blanks are ignored.
inline bool textEqual(std::string_view a, std::string_view b) { return trimRight(a) == trimRight(b); }

// Copies `src` into `dst`, cut to its length or filled with blanks.
inline void assignText(std::span<char> dst, std::string_view src) {
  std::size_t n = std::min(dst.size(), src.size());
  std::copy_n(src.data(), n, dst.data());
  std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), ' ');
}

template <std::size_t N>
struct Text {
  std::array<char, N> c{};  // NUL until assigned

  static constexpr std::size_t size() { return N; }
  Text() = default;
  Text(std::string_view s) { assign(s); }  // NOLINT: assignment semantics wanted
  Text& operator=(std::string_view s) { assign(s); return *this; }
  void assign(std::string_view s) { assignText(c, s); }
  void blank() { c.fill(' '); }

  std::string_view view() const { return {c.data(), N}; }
  std::string_view trimmed() const { return trimRight(view()); }
  std::span<char> span() { return c; }
  bool isBlank() const { return trimmed().empty(); }
  operator std::string_view() const { return view(); }  // NOLINT

  friend bool operator==(const Text& a, const Text& b) { return textEqual(a.view(), b.view()); }
  friend bool operator==(const Text& a, std::string_view b) { return textEqual(a.view(), b); }
};

}  // namespace zelk
