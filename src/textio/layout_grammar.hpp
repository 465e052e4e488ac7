#pragma once
// The grammar of the layout notation, as one reader of a layout text that
// runs both when compiling (to check the program's layouts, allocating
// nothing) and at run time (to build the parsed form). The reader hands each
// item it has read to a callable; it stops at the first fault and names it.
//
//   layout  = "(" list ")"
//   list    = [ item { [","] item } ]    a comma between items, except around "/" and ":"
//   item    = [n] "(" list ")" | [n] "I" w ["." m] | [n] "F" w "." d | [n] "A" [w]
//           | '"' chars '"'  (a doubled quote for a quote) | "TR" n | "BN" | [n] "/" | ":"
//
// Blanks may stand between items; letters may be small; n and w are not 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace zelk::textio {

// Largest width, repeat count or skip a layout may name, and the most
// decimals (which keeps a fixed-point field's digits inside a fixed buffer).
inline constexpr int kMaxNumber = 1000000;
inline constexpr int kMaxDecimals = 600;

// The letter in capitals; other characters as they are.
constexpr char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The characters of a layout text, which may be given in pieces (a head and
// a shared tail) that read as one text.
class LayoutChars {
 public:
  static constexpr std::size_t kMaxPieces = 4;

  constexpr LayoutChars() = default;
  constexpr explicit LayoutChars(std::string_view text) { add(text); }

  constexpr void add(std::string_view piece) {
    pieces_[count_++] = piece;  // beyond kMaxPieces: not a constant expression
    size_ += piece.size();
  }
  constexpr std::size_t size() const { return size_; }
  constexpr char operator[](std::size_t i) const {
    for (std::size_t k = 0; k < count_; ++k) {
      if (i < pieces_[k].size()) return pieces_[k][i];
      i -= pieces_[k].size();
    }
    return '\0';
  }
  constexpr std::size_t pieces() const { return count_; }
  constexpr std::string_view piece(std::size_t k) const { return pieces_[k]; }

 private:
  std::array<std::string_view, kMaxPieces> pieces_{};
  std::size_t count_ = 0;
  std::size_t size_ = 0;
};

// What an item of a layout is, in each form the layout takes: as the grammar
// reads it (a group is an Open item, its items and a Close item), parsed (a
// group is one Open item holding its items) and as a step of writing (a
// group is an Open and a Close step; a text field without a width is a
// TextAll step; BN is no step).
enum class LayoutKind : std::uint8_t { Int, Fixed, Text, TextAll, Literal, Skip, Slash, Colon, BN, Open, Close };

// One item of a layout as the grammar reads it.
struct LayoutToken {
  LayoutKind kind = LayoutKind::Int;
  int repeat = 1;
  int w = 0;            // Int, Fixed, Text (0 with no width); Skip: the columns
  int m = -1;           // Int: minimum digits, -1 when not given
  int d = 0;            // Fixed: decimals
  std::size_t from = 0;  // Literal: its characters between the quotes, doubled
  std::size_t to = 0;    // quotes still doubled
};

// Called where a layout text of the program's sources breaks the grammar: it
// is not a constant expression, so the compiler stops there and shows the
// text and the fault. It does nothing at run time.
inline void layoutTextBreaksTheGrammar(const char* /*fault*/) {}

// Takes the items of a text that is only checked.
struct LayoutCheckOnly {
  constexpr void operator()(const LayoutToken&) const {}
};

// Reads a text held as Chars (LayoutChars when compiling; one string_view at
// run time, the pieces put together first).
template <class Take, class Chars = LayoutChars>
class LayoutGrammar {
 public:
  constexpr LayoutGrammar(const Chars& t, Take& take) : t_(t), take_(take) {}

  // Reads the whole text; false at the first fault (see fault() and column()).
  [[nodiscard]] constexpr bool read() {
    skipBlanks();
    if (!expect('(') || !list() || !expect(')')) return false;
    skipBlanks();
    return p_ == t_.size() || bad("text after the closing parenthesis");
  }

  constexpr const char* fault() const { return fault_; }
  constexpr std::size_t column() const { return p_ + 1; }

 private:
  [[nodiscard]] constexpr bool bad(const char* fault) {
    if (std::is_constant_evaluated()) layoutTextBreaksTheGrammar(fault);
    fault_ = fault;
    return false;
  }
  constexpr void skipBlanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }
  constexpr char peek() const { return p_ < t_.size() ? upperCase(t_[p_]) : '\0'; }
  constexpr char after() const { return p_ + 1 < t_.size() ? upperCase(t_[p_ + 1]) : '\0'; }
  [[nodiscard]] constexpr bool expect(char paren) {
    skipBlanks();
    if (peek() == paren) {
      ++p_;
      return true;
    }
    if (paren == ')') return bad("unbalanced parentheses: a closing parenthesis expected");
    return bad("an opening parenthesis expected");
  }
  constexpr bool isDigit() const { return p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9'; }
  [[nodiscard]] constexpr bool number(int& out) {
    if (!isDigit()) return bad("a number expected");
    long v = 0;
    while (isDigit()) {
      v = v * 10 + (t_[p_++] - '0');
      if (v > kMaxNumber) return bad("number too large");
    }
    out = static_cast<int>(v);
    return true;
  }

  [[nodiscard]] constexpr bool list() {
    bool needSep = false;
    bool lastEndsLine = false;  // the item before was '/' or ':', which need no comma
    for (;;) {
      skipBlanks();
      const char c = peek();
      if (c == ')' || c == '\0') return true;
      if (c == ',') {
        if (!needSep) return bad("empty item");
        ++p_;
        needSep = false;
        skipBlanks();
        if (peek() == ')') return bad("empty item");
        continue;
      }
      if (needSep && c != '/' && c != ':' && !lastEndsLine) return bad("a comma expected between items");
      if (!item(lastEndsLine)) return false;
      needSep = true;
    }
  }

  [[nodiscard]] constexpr bool item(bool& endsLine) {
    skipBlanks();
    int count = -1;
    if (isDigit()) {
      if (!number(count)) return false;
      if (count == 0) return bad("repeat count 0");
      skipBlanks();
    }
    LayoutToken it{};
    it.repeat = count < 0 ? 1 : count;
    const char c = peek();
    endsLine = c == '/' || c == ':';
    if (c == '(') {
      ++p_;
      it.kind = LayoutKind::Open;
      take_(it);
      if (!list() || !expect(')')) return false;
      it.kind = LayoutKind::Close;
    } else if (c == 'I') {
      ++p_;
      it.kind = LayoutKind::Int;
      if (!number(it.w)) return false;
      if (peek() == '.') {
        ++p_;
        if (!number(it.m)) return false;
      }
      if (it.w == 0) return bad("field width 0");
    } else if (c == 'F') {
      ++p_;
      it.kind = LayoutKind::Fixed;
      if (!number(it.w)) return false;
      if (peek() != '.') return bad("a point expected");
      ++p_;
      if (!number(it.d)) return false;
      if (it.w == 0) return bad("field width 0");
      if (it.d > kMaxDecimals) return bad("too many decimals");
    } else if (c == 'A') {
      ++p_;
      it.kind = LayoutKind::Text;
      if (isDigit()) {
        if (!number(it.w)) return false;
        if (it.w == 0) return bad("field width 0");
      }
    } else if (c == '"') {
      if (count >= 0) return bad("repeat count on a literal");
      ++p_;
      it.kind = LayoutKind::Literal;
      it.from = p_;
      for (;;) {
        if (p_ >= t_.size()) return bad("unterminated literal");
        if (t_[p_++] != '"') continue;
        if (p_ < t_.size() && t_[p_] == '"') {
          ++p_;
          continue;
        }
        break;
      }
      it.to = p_ - 1;
    } else if (c == 'T' && after() == 'R') {
      if (count >= 0) return bad("repeat count on TR");
      p_ += 2;
      it.kind = LayoutKind::Skip;
      if (!number(it.w)) return false;
    } else if (c == 'B' && after() == 'N') {
      if (count >= 0) return bad("repeat count on BN");
      p_ += 2;
      it.kind = LayoutKind::BN;
    } else if (c == '/') {
      ++p_;
      it.kind = LayoutKind::Slash;
    } else if (c == ':') {
      if (count >= 0) return bad("repeat count on a colon");
      ++p_;
      it.kind = LayoutKind::Colon;
    } else {
      return bad("unknown edit descriptor");
    }
    take_(it);
    return true;
  }

  const Chars& t_;
  Take& take_;
  std::size_t p_ = 0;
  const char* fault_ = nullptr;
};

}  // namespace zelk::textio
