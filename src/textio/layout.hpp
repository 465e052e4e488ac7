#pragma once
// Fixed-column record layouts: a layout text such as
//   (/, /, "Input keycard listing ", 12("----"), /)
// is checked when compiling, parsed once at run time, and applied to the
// values of each write.

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "textio/layout_grammar.hpp"

namespace zelk {

using Complex = std::complex<float>;

namespace textio {

// Four whole numbers that a write takes as four consecutive values (the day,
// hour, minute and second of a clock time).
using Int4 = std::array<std::int32_t, 4>;

// One value of a write. A complex value supplies two consecutive values (real
// part, then imaginary part), an Int4 four. Texts are referred to, not copied:
// a Value lives only as long as the write it is part of.
struct Value {
  enum class Kind : std::uint8_t { Int32, Int16, Real32, Real64, Text, Complex, Int4 };
  Kind kind;
  // The member of the kind (an Int16 is held in i, a Real32 exactly in d).
  union {
    std::int32_t i;
    double d;
    struct {
      float re, im;
    };
    std::string_view s;
    Int4 four;
  };

  Value(std::int32_t v) : kind(Kind::Int32), i(v) {}
  Value(std::int16_t v) : kind(Kind::Int16), i(v) {}
  Value(float v) : kind(Kind::Real32), d(v) {}
  Value(double v) : kind(Kind::Real64), d(v) {}
  Value(std::string_view v) : kind(Kind::Text), s(v) {}
  Value(const char* v) : kind(Kind::Text), s(v) {}
  Value(const std::string& v) : kind(Kind::Text), s(v) {}
  Value(Complex v) : kind(Kind::Complex), re(v.real()), im(v.imag()) {}
  Value(const Int4& v) : kind(Kind::Int4), four(v) {}
};
static_assert(sizeof(Value) <= 24 && std::is_trivially_copyable_v<Value>);

using Values = std::vector<Value>;

// One variable of a read from a text.
struct Target {
  enum class Kind : std::uint8_t { Int32, Real32, Real64, Text };
  Kind kind;
  void* p;
  std::size_t len = 0;  // Text: the variable's length

  Target(std::int32_t& v) : kind(Kind::Int32), p(&v) {}
  Target(float& v) : kind(Kind::Real32), p(&v) {}
  Target(double& v) : kind(Kind::Real64), p(&v) {}
  Target(std::span<char> v) : kind(Kind::Text), p(v.data()), len(v.size()) {}
};

// A layout text of the program, checked against the layout grammar when
// compiling: a text with a syntax error, an unknown edit descriptor or
// unbalanced parentheses does not compile (the compiler names the text and
// the fault). Made of string literals, `constexpr` texts, or `joined(...)`
// of those.
class LayoutText {
 public:
  consteval LayoutText(const char* text) : LayoutText(std::string_view(text)) {}  // NOLINT: a literal is a layout
  consteval LayoutText(std::string_view text) : chars_(text) { check(); }         // NOLINT

  constexpr const LayoutChars& chars() const { return chars_; }

 private:
  consteval LayoutText() = default;
  consteval void check() const {
    LayoutCheckOnly take;
    LayoutGrammar<LayoutCheckOnly> grammar(chars_, take);
    // A fault stops the compiling inside read(), where it is named.
    if (!grammar.read()) return;
  }

  template <class... Pieces>
  friend consteval LayoutText joined(Pieces... pieces);

  LayoutChars chars_;
};

// A layout text made of pieces that read as one (a head and a shared tail).
template <class... Pieces>
consteval LayoutText joined(Pieces... pieces) {
  static_assert(sizeof...(pieces) <= LayoutChars::kMaxPieces, "too many pieces for one layout text");
  LayoutText t;
  (t.chars_.add(std::string_view(pieces)), ...);
  t.check();
  return t;
}

struct LayoutItems;  // the parsed form

class Layout {
 public:
  // Parses a layout text of the program once (its grammar was checked when
  // compiling).
  explicit Layout(const LayoutText& text);
  // A layout from a text put together while running, for tests and tools
  // that make layouts (the program's own are LayoutTexts, checked when
  // compiling): a text that breaks the grammar throws std::invalid_argument
  // naming the fault and its column. (Its result type comes last so that
  // the declaration does not read as a layout of the program.)
  static auto fromRunTimeText(std::string_view text) -> Layout;
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  const LayoutItems& items() const { return *items_; }

 private:
  explicit Layout(std::unique_ptr<LayoutItems> items);
  std::unique_ptr<LayoutItems> items_;
};

// The lines of one write (without line ends). `overflow` is set when a number
// did not fit its field and was written as asterisks.
struct Formatted {
  std::vector<std::string> lines;
  bool overflow = false;
};

// Whether a number written in a fixed-point field Fw.d keeps its digits or
// comes out as asterisks, decided without formatting it: the field's limits
// are worked out once, and each test is a comparison or two. A finite value
// fits when, rounded to d decimals, its digits, point and sign (a leading
// zero may be left out) take at most w columns; not-a-number and the
// infinities fit when their words do ("NaN", "Inf", "-Inf" at the least).
// Fields of 1 to 16 columns (others throw std::invalid_argument).
class FixedFit {
 public:
  FixedFit(int w, int d);
  bool operator()(double v) const {
    if (v < positive_ && v > lowest_) return true;  // the common case, one range test
    if (v >= 0.0) return v < positive_ || (std::isinf(v) && w_ >= 3);
    if (v < 0.0) return -v < negative_ || (std::isinf(v) && w_ >= 4);
    return w_ >= 3;  // not a number
  }

 private:
  int w_;
  double positive_;  // the smallest magnitude that does not fit, without a sign
  double negative_;  // the same with a minus sign in front
  double lowest_;    // -negative_
};

// Reads the variables from one line of text with the layout's input items
// (In, Fw.d, A, An, TRn, BN, groups). Returns 0, or 64 when a numeric field
// holds a character it does not allow: that variable is left zero and the
// ones after it are not read.
[[nodiscard]] int readFromText(std::string_view text, const Layout& layout, std::span<const Target> targets);
[[nodiscard]] inline int readFromText(std::string_view text, const Layout& layout, std::initializer_list<Target> targets) {
  return readFromText(text, layout, std::span<const Target>(targets.begin(), targets.size()));
}

}  // namespace textio
}  // namespace zelk
