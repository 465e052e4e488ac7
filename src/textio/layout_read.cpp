// The line reader: numbers and texts read out of one line of text with a
// layout's input items.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "textio/layout.hpp"
#include "textio/layout_items.hpp"

namespace zelk::textio {

namespace {

// These are the status codes of a read: readFromText returns kRead unless a numeric field failed,
// and kBad if one did.
enum : int { kRead = 0, kBad = 64 };

// Integer field: the characters with blanks removed.
[[nodiscard]] int readInt(std::string_view s, std::int64_t& out) {
  // Out is set to 0 first, so a failed read stores 0. An empty or sign-only field reads as 0.
  out = 0;
  std::size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::int64_t v = 0;
  for (; p < s.size(); ++p) {
    if (s[p] < '0' || s[p] > '9') return kBad;
    v = v * 10 + (s[p] - '0');
    // The bound 2147483648 is one past the int32 maximum. It lets -2147483648 read, while a
    // positive 2147483648 passes here and then fails the check after the sign. The bound also
    // keeps v * 10 well inside int64.
    if (v > 2147483648LL) return kBad;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return kBad;
  out = v;
  return kRead;
}

// Fixed-point field with d implied decimals: the characters with blanks
// removed. The value is converted once, from the decimal digits, to the
// variable's own precision.
template <class T>
[[nodiscard]] int readReal(std::string_view s, int d, T& out) {
  out = 0;
  std::size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::string_view rest = s.substr(p);
  // A word matches only when the whole rest of the field, upper-cased, equals it. So "INFX" falls
  // through to the digit loop and fails as kBad below.
  auto word = [&](std::string_view w) {
    if (rest.size() != w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (upperCase(rest[k]) != w[k]) return false;
    return true;
  };
  if (word("INF") || word("INFINITY")) {
    out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return kRead;
  }
  if (word("NAN")) {
    out = std::numeric_limits<T>::quiet_NaN();
    return kRead;
  }
  std::string digits;
  digits.reserve(s.size() + 8);
  bool point = false;
  bool sawDigit = false;
  long frac = 0;
  for (; p < s.size(); ++p) {
    char c = s[p];
    if (c >= '0' && c <= '9') {
      sawDigit = true;
      // Leading zeros are dropped but still counted in frac. For example, "0.050" gives digits
      // "50" with frac 3, which is 50e-3.
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long exp = 0;
  if (p < s.size()) {
    char c = upperCase(s[p]);
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++p;
    } else if (c != '+' && c != '-') {
      return kBad;
    }
    bool eneg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) eneg = s[p++] == '-';
    // An exponent needs digits, unless the whole field has none (it then
    // reads as zero below).
    if (p == s.size() && sawDigit) return kBad;
    for (; p < s.size(); ++p) {
      if (s[p] < '0' || s[p] > '9') return kBad;
      // Once exp reaches 100000 further digits stop growing it, which keeps exp and e10 inside
      // long.
      if (exp < 100000) exp = exp * 10 + (s[p] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (digits.empty()) {
    out = (neg && sawDigit) ? -T(0) : T(0);
    return kRead;
  }
  // An explicit point overrides the implied decimals. With d = 2, "123" becomes "123e-2", which is
  // 1.23, while "1.5" with frac 1 becomes "15e-1".
  long e10 = exp - (point ? frac : d);
  digits.push_back('e');
  digits += std::to_string(e10);
  T v{};
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for the variable: zero; too large: an infinity.
    long magnitude = e10 + static_cast<long>(digits.find('e'));
    v = magnitude > 0 ? std::numeric_limits<T>::infinity() : T(0);
  } else if (r.ec != std::errc()) {
    return kBad;
  }
  out = neg ? -v : v;
  return kRead;
}

class Reader {
 public:
  Reader(std::string_view text, std::span<const Target> targets) : text_(text), targets_(targets) {}

  [[nodiscard]] int status() const { return status_; }

  // false when the read has ended (targets used up or a field failed).
  bool walk(const std::vector<Item>& items) {
    // The walk follows the item tree, not the compiled steps, and reads one line only. At the
    // layout's end it stops even when targets are left.
    for (const Item& it : items) {
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case LayoutKind::Int:
          case LayoutKind::Fixed:
          case LayoutKind::Text:
            // Running out of targets ends the read without changing the status, so it does not
            // count as a failure.
            if (ti_ >= targets_.size()) return false;
            if (!field(it)) return false;
            break;
          case LayoutKind::Skip:
            col_ += static_cast<std::size_t>(it.w);
            break;
          case LayoutKind::Open:
            if (!walk(it.group)) return false;
            break;
          case LayoutKind::Colon:
            if (ti_ >= targets_.size()) return false;
            break;
          default:  // literals, line breaks and BN read nothing
            break;
        }
      }
    }
    return true;
  }

 private:
  // The next w columns, blanks beyond the text's end; with `squeeze` the
  // blanks are removed.
  std::string columns(std::size_t w, bool squeeze) {
    std::string s;
    s.reserve(w);
    for (std::size_t k = 0; k < w; ++k) {
      std::size_t c = col_ + k;
      // Columns past the text's end read as blanks, so a short line gives blank numeric fields,
      // which read as zero.
      char ch = c < text_.size() ? text_[c] : ' ';
      if (!(squeeze && ch == ' ')) s.push_back(ch);
    }
    col_ += w;
    return s;
  }

  bool field(const Item& it) {
    const Target& t = targets_[ti_++];
    if (it.kind == LayoutKind::Text) {
      std::size_t len = t.len;
      // A text field without a width uses the target's length. A wider field keeps its rightmost
      // len characters: A5 of "abcde" into three characters gives "cde". A narrower field is
      // blank-filled after its characters.
      std::size_t w = it.w > 0 ? static_cast<std::size_t>(it.w) : len;
      std::string s = columns(w, false);
      // A text field read into a numeric target still uses up the target and its columns, but
      // stores nothing.
      if (t.kind != Target::Kind::Text) return true;
      char* dst = static_cast<char*>(t.p);
      if (w >= len) {
        std::memcpy(dst, s.data() + (w - len), len);
      } else {
        std::memcpy(dst, s.data(), w);
        std::memset(dst + w, ' ', len - w);
      }
      return true;
    }
    std::string s = columns(static_cast<std::size_t>(it.w), true);
    int st = kRead;
    switch (t.kind) {
      case Target::Kind::Int32: {
        if (it.kind == LayoutKind::Int) {
          std::int64_t v;
          st = readInt(s, v);
          *static_cast<std::int32_t*>(t.p) = static_cast<std::int32_t>(v);
        } else {
          double v;
          st = readReal(s, it.d, v);
          // The cast truncates the fixed value toward zero. A value that is infinite, NaN or at
          // least 2^31 in magnitude gives kBad and stores 0.
          bool ok = st == kRead && std::isfinite(v) && std::fabs(v) < 2147483648.0;
          if (st == kRead && !ok) st = kBad;
          *static_cast<std::int32_t*>(t.p) = ok ? static_cast<std::int32_t>(v) : 0;
        }
        break;
      }
      case Target::Kind::Real32: {
        float& v = *static_cast<float*>(t.p);
        if (it.kind == LayoutKind::Int) {
          std::int64_t iv;
          st = readInt(s, iv);
          v = static_cast<float>(iv);
        } else {
          st = readReal(s, it.d, v);
        }
        break;
      }
      case Target::Kind::Real64: {
        double& v = *static_cast<double*>(t.p);
        if (it.kind == LayoutKind::Int) {
          std::int64_t iv;
          st = readInt(s, iv);
          v = static_cast<double>(iv);
        } else {
          st = readReal(s, it.d, v);
        }
        break;
      }
      case Target::Kind::Text:
        st = kBad;  // a number cannot be read into a text
        break;
    }
    status_ = st;
    return st == kRead;
  }

  std::string_view text_;
  std::span<const Target> targets_;
  std::size_t ti_ = 0;
  std::size_t col_ = 0;
  int status_ = kRead;
};

}  // namespace

int readFromText(std::string_view text, const Layout& layout, std::span<const Target> targets) {
  Reader r(text, targets);
  // The walk's result is dropped: only status_, which each numeric field sets, reaches the caller.
  r.walk(layout.items().items);
  return r.status();
}

}  // namespace zelk::textio
