// Layout parsing, line building and reading numbers and texts out of a line.

#include "textio/layout.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "textio/layout_items.hpp"

namespace zelk::textio {

// ---------------------------------------------------------------- parsing

namespace {

// Largest width, repeat count or skip a layout may name, and the most
// decimals (which keeps a fixed-point field's digits inside a fixed buffer).
constexpr int kMaxNumber = 1000000;
constexpr int kMaxDecimals = 600;

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  LayoutItems parse() {
    LayoutItems out;
    skipBlanks();
    expect('(');
    out.items = list();
    expect(')');
    skipBlanks();
    if (p_ != t_.size()) bad("text after the closing parenthesis");
    for (std::size_t i = 0; i < out.items.size(); ++i)
      if (out.items[i].kind == Item::Kind::Group) out.resume = static_cast<int>(i);
    out.hasValueField = hasValue(out.items);
    return out;
  }

 private:
  static bool hasValue(const std::vector<Item>& items) {
    for (const Item& it : items) {
      if (it.kind == Item::Kind::Int || it.kind == Item::Kind::Fixed || it.kind == Item::Kind::Text) return true;
      if (it.kind == Item::Kind::Group && hasValue(it.group)) return true;
    }
    return false;
  }

  [[noreturn]] void bad(const char* what) const {
    throw std::invalid_argument("layout " + std::string(t_) + ": " + what + " at column " +
                                std::to_string(p_ + 1));
  }
  void skipBlanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }
  char peek() const { return p_ < t_.size() ? upper(t_[p_]) : '\0'; }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
  void expect(char c) {
    skipBlanks();
    if (peek() != c) bad(c == ')' ? "expected ')'" : c == '(' ? "expected '('" : "unexpected character");
    ++p_;
  }
  bool isDigit() const { return p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9'; }
  int number() {
    if (!isDigit()) bad("expected a number");
    long v = 0;
    while (isDigit()) {
      v = v * 10 + (t_[p_++] - '0');
      if (v > kMaxNumber) bad("number too large");
    }
    return static_cast<int>(v);
  }

  std::vector<Item> list() {
    std::vector<Item> items;
    bool needSep = false;
    for (;;) {
      skipBlanks();
      char c = peek();
      if (c == ')' || c == '\0') return items;
      if (c == ',') {
        if (!needSep) bad("empty item");
        ++p_;
        needSep = false;
        skipBlanks();
        if (peek() == ')') bad("empty item");
        continue;
      }
      // '/' and ':' need no separating comma, as in the usual notation.
      if (needSep && c != '/' && c != ':' && !(items.back().kind == Item::Kind::Slash ||
                                                items.back().kind == Item::Kind::Colon))
        bad("expected ','");
      items.push_back(item());
      needSep = true;
    }
  }

  Item item() {
    skipBlanks();
    int count = -1;
    if (isDigit()) {
      count = number();
      if (count == 0) bad("repeat count 0");
      skipBlanks();
    }
    Item it{};
    char c = peek();
    if (c == '(') {
      ++p_;
      it.kind = Item::Kind::Group;
      it.group = list();
      expect(')');
    } else if (c == 'I') {
      ++p_;
      it.kind = Item::Kind::Int;
      it.w = number();
      if (peek() == '.') {
        ++p_;
        it.m = number();
      }
      if (it.w == 0) bad("field width 0");
    } else if (c == 'F') {
      ++p_;
      it.kind = Item::Kind::Fixed;
      it.w = number();
      if (peek() != '.') bad("expected '.'");
      ++p_;
      it.d = number();
      if (it.w == 0) bad("field width 0");
      if (it.d > kMaxDecimals) bad("too many decimals");
    } else if (c == 'A') {
      ++p_;
      it.kind = Item::Kind::Text;
      if (isDigit()) {
        it.w = number();
        if (it.w == 0) bad("field width 0");
      }
    } else if (c == '"') {
      if (count >= 0) bad("repeat count on a literal");
      ++p_;
      it.kind = Item::Kind::Literal;
      for (;;) {
        if (p_ >= t_.size()) bad("unterminated literal");
        char ch = t_[p_++];
        if (ch == '"') {
          if (p_ < t_.size() && t_[p_] == '"') {
            it.lit.push_back('"');
            ++p_;
          } else {
            break;
          }
        } else {
          it.lit.push_back(ch);
        }
      }
    } else if (c == 'T' && p_ + 1 < t_.size() && upper(t_[p_ + 1]) == 'R') {
      if (count >= 0) bad("repeat count on TR");
      p_ += 2;
      it.kind = Item::Kind::Skip;
      it.w = number();
    } else if (c == 'B' && p_ + 1 < t_.size() && upper(t_[p_ + 1]) == 'N') {
      if (count >= 0) bad("repeat count on BN");
      p_ += 2;
      it.kind = Item::Kind::BN;
    } else if (c == '/') {
      ++p_;
      it.kind = Item::Kind::Slash;
    } else if (c == ':') {
      if (count >= 0) bad("repeat count on ':'");
      ++p_;
      it.kind = Item::Kind::Colon;
    } else {
      bad("unknown item");
    }
    it.repeat = count < 0 ? 1 : count;
    return it;
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

}  // namespace

Layout::Layout(std::string_view text) : text_(text), items_(std::make_unique<LayoutItems>(Parser(text).parse())) {}
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

// ---------------------------------------------------------------- writing

namespace {

// One value as a field sees it: a complex value gives two of these.
struct Scalar {
  enum class Kind : std::uint8_t { Int, Real, Text } kind;
  std::int64_t i = 0;
  double d = 0.0;
  std::string_view s;
};

// Fills out[0..w) with the field text right-justified; `len` characters of
// `text` are used. Returns false when the text does not fit.
inline void rightJustify(char* out, int w, const char* text, int len) {
  int pad = w - len;
  std::memset(out, ' ', static_cast<std::size_t>(pad));
  std::memcpy(out + pad, text, static_cast<std::size_t>(len));
}

inline void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Integer field In.m: returns true on overflow (asterisks written).
bool intField(char* out, int w, int m, std::int64_t v) {
  if (m == 0 && v == 0) {  // In.0 writes a zero as blanks
    std::memset(out, ' ', static_cast<std::size_t>(w));
    return false;
  }
  if (m < 1) m = 1;
  std::uint64_t mag = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, mag);
  int nd = static_cast<int>(r.ptr - digits);
  int body = nd > m ? nd : m;
  int len = body + (v < 0 ? 1 : 0);
  if (len > w) {
    stars(out, w);
    return true;
  }
  char* p = out;
  std::memset(p, ' ', static_cast<std::size_t>(w - len));
  p += w - len;
  if (v < 0) *p++ = '-';
  std::memset(p, '0', static_cast<std::size_t>(body - nd));
  p += body - nd;
  std::memcpy(p, digits, static_cast<std::size_t>(nd));
  return false;
}

// Fixed-point field Fw.d: returns true on overflow (asterisks written).
bool fixedField(char* out, int w, int d, double v) {
  if (std::isnan(v)) {
    if (w < 3) {
      stars(out, w);
      return true;
    }
    rightJustify(out, w, "NaN", 3);
    return false;
  }
  bool neg = std::signbit(v) && v != 0.0;  // a negative zero has no sign
  if (std::isinf(v)) {
    const char* t = neg ? "-Infinity" : "Infinity";
    int len = neg ? 9 : 8;
    if (len > w) {
      t = neg ? "-Inf" : "Inf";
      len = neg ? 4 : 3;
    }
    if (len > w) {
      stars(out, w);
      return true;
    }
    rightJustify(out, w, t, len);
    return false;
  }
  // 309 integer digits, the point and up to kMaxDecimals decimals.
  std::array<char, 2 + 320 + kMaxDecimals> buf;
  char* b = buf.data() + 1;  // room for the sign in front
  auto r = std::to_chars(b, buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, d);
  char* e = r.ptr;
  if (d == 0) *e++ = '.';
  char* s = b;
  if (s[0] == '0' && d > 0 && (e - s) + (neg ? 1 : 0) > w) ++s;  // leave out the leading zero
  if (neg) *--s = '-';
  int len = static_cast<int>(e - s);
  if (len > w) {
    stars(out, w);
    return true;
  }
  rightJustify(out, w, s, len);
  return false;
}

class Writer {
 public:
  Writer(std::span<const Value> values, LineSink& sink) : values_(values), sink_(sink), line_(sink.lineBuffer()) {
    line_.clear();
  }

  // Walks items[from..]; false when the write has ended.
  bool walk(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Kind::Int:
          case Item::Kind::Fixed:
          case Item::Kind::Text:
            if (!haveValue()) return false;
            field(it);
            break;
          case Item::Kind::Literal:
            store(it.lit.data(), it.lit.size());
            break;
          case Item::Kind::Skip:
            col_ += static_cast<std::size_t>(it.w);
            break;
          case Item::Kind::Slash:
            endLine();
            break;
          case Item::Kind::Colon:
            if (!haveValue()) return false;
            break;
          case Item::Kind::Group:
            if (!walk(it.group, 0)) return false;
            break;
          case Item::Kind::BN:
            break;
        }
      }
    }
    return true;
  }

  void run(const LayoutItems& li) {
    bool more = walk(li.items, 0);
    while (more && haveValue()) {
      // The layout's end with values left: a new line, from the last outermost
      // group (or the start). A layout without value fields would never use
      // them up: the write ends instead.
      std::size_t before = consumed();
      endLine();
      more = walk(li.items, li.resume < 0 ? 0 : static_cast<std::size_t>(li.resume));
      if (consumed() == before) break;
    }
    endLine();
  }

  bool overflow() const { return overflow_; }

 private:
  bool haveValue() const { return vi_ < values_.size(); }
  std::size_t consumed() const { return vi_ * 2 + sub_; }

  Scalar next() {
    const Value& v = values_[vi_];
    Scalar s{};
    switch (v.kind) {
      case Value::Kind::Int32:
      case Value::Kind::Int16:
        s.kind = Scalar::Kind::Int;
        s.i = v.i;
        break;
      case Value::Kind::Real32:
      case Value::Kind::Real64:
        s.kind = Scalar::Kind::Real;
        s.d = v.d;
        break;
      case Value::Kind::Text:
        s.kind = Scalar::Kind::Text;
        s.s = v.s;
        break;
      case Value::Kind::Complex:
        s.kind = Scalar::Kind::Real;
        s.d = sub_ == 0 ? v.re : v.im;
        if (sub_ == 0) {
          sub_ = 1;
          return s;
        }
        sub_ = 0;
        break;
    }
    ++vi_;
    return s;
  }

  char* reserve(std::size_t n) {
    if (line_.size() < col_ + n) line_.resize(col_ + n, ' ');
    char* p = line_.data() + col_;
    col_ += n;
    return p;
  }
  void store(const char* p, std::size_t n) {
    if (n == 0) return;
    std::memcpy(reserve(n), p, n);
  }
  void endLine() {
    sink_.line(line_);
    line_.clear();
    col_ = 0;
  }

  void field(const Item& it) {
    Scalar s = next();
    switch (it.kind) {
      case Item::Kind::Int: {
        char* out = reserve(static_cast<std::size_t>(it.w));
        if (s.kind == Scalar::Kind::Int) {
          overflow_ |= intField(out, it.w, it.m, s.i);
        } else if (s.kind == Scalar::Kind::Real && std::isfinite(s.d) && std::fabs(s.d) < 9.2e18) {
          overflow_ |= intField(out, it.w, it.m, static_cast<std::int64_t>(s.d));
        } else {
          stars(out, it.w);
          overflow_ = true;
        }
        break;
      }
      case Item::Kind::Fixed: {
        char* out = reserve(static_cast<std::size_t>(it.w));
        if (s.kind == Scalar::Kind::Text) {
          stars(out, it.w);
          overflow_ = true;
        } else {
          overflow_ |= fixedField(out, it.w, it.d, s.kind == Scalar::Kind::Int ? static_cast<double>(s.i) : s.d);
        }
        break;
      }
      default: {  // Text
        if (s.kind != Scalar::Kind::Text) {
          int w = it.w > 0 ? it.w : 1;
          stars(reserve(static_cast<std::size_t>(w)), w);
          overflow_ = true;
        } else if (it.w == 0) {
          store(s.s.data(), s.s.size());
        } else {
          std::size_t w = static_cast<std::size_t>(it.w);
          char* out = reserve(w);
          if (s.s.size() >= w) {
            std::memcpy(out, s.s.data(), w);
          } else {
            std::memset(out, ' ', w - s.s.size());
            std::memcpy(out + (w - s.s.size()), s.s.data(), s.s.size());
          }
        }
        break;
      }
    }
  }

  std::span<const Value> values_;
  std::size_t vi_ = 0;
  std::size_t sub_ = 0;  // 1 when the real part of a complex value has been used
  LineSink& sink_;
  std::string& line_;
  std::size_t col_ = 0;
  bool overflow_ = false;
};

class CollectSink : public LineSink {
 public:
  explicit CollectSink(std::vector<std::string>& lines) : lines_(lines) {}
  void line(std::string_view text) override { lines_.emplace_back(text); }

 private:
  std::vector<std::string>& lines_;
};

}  // namespace

bool formatLines(const Layout& layout, std::span<const Value> values, LineSink& sink) {
  Writer w(values, sink);
  w.run(layout.items());
  return w.overflow();
}

Formatted format(const Layout& layout, std::span<const Value> values) {
  Formatted f;
  CollectSink sink(f.lines);
  f.overflow = formatLines(layout, values, sink);
  return f;
}

// ---------------------------------------------------------------- reading

namespace {

enum : int { kRead = 0, kBad = 64 };

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Integer field: the characters with blanks removed.
int readInt(std::string_view s, std::int64_t& out) {
  out = 0;
  std::size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::int64_t v = 0;
  for (; p < s.size(); ++p) {
    if (s[p] < '0' || s[p] > '9') return kBad;
    v = v * 10 + (s[p] - '0');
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
int readReal(std::string_view s, int d, T& out) {
  out = 0;
  std::size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::string_view rest = s.substr(p);
  auto word = [&](std::string_view w) {
    if (rest.size() != w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (upperChar(rest[k]) != w[k]) return false;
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
    char c = upperChar(s[p]);
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++p;
    } else if (c != '+' && c != '-') {
      return kBad;
    }
    bool eneg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) eneg = s[p++] == '-';
    for (; p < s.size(); ++p) {
      if (s[p] < '0' || s[p] > '9') return kBad;
      if (exp < 100000) exp = exp * 10 + (s[p] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (digits.empty()) {
    out = (neg && sawDigit) ? -T(0) : T(0);
    return kRead;
  }
  long e10 = exp - (point ? frac : d);
  digits.push_back('e');
  digits += std::to_string(e10);
  T v{};
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small: zero. Too large for the variable: the field does not read.
    long magnitude = e10 + static_cast<long>(digits.find('e'));
    if (magnitude > 0) return kBad;
    v = 0;
  } else if (r.ec != std::errc()) {
    return kBad;
  }
  out = neg ? -v : v;
  return kRead;
}

class Reader {
 public:
  Reader(std::string_view text, std::span<const Target> targets) : text_(text), targets_(targets) {}

  int status() const { return status_; }

  // false when the read has ended (targets used up or a field failed).
  bool walk(const std::vector<Item>& items) {
    for (const Item& it : items) {
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Kind::Int:
          case Item::Kind::Fixed:
          case Item::Kind::Text:
            if (ti_ >= targets_.size()) return false;
            if (!field(it)) return false;
            break;
          case Item::Kind::Skip:
            col_ += static_cast<std::size_t>(it.w);
            break;
          case Item::Kind::Group:
            if (!walk(it.group)) return false;
            break;
          case Item::Kind::Colon:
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
      char ch = c < text_.size() ? text_[c] : ' ';
      if (!(squeeze && ch == ' ')) s.push_back(ch);
    }
    col_ += w;
    return s;
  }

  bool field(const Item& it) {
    const Target& t = targets_[ti_++];
    if (it.kind == Item::Kind::Text) {
      std::size_t len = t.len;
      std::size_t w = it.w > 0 ? static_cast<std::size_t>(it.w) : len;
      std::string s = columns(w, false);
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
        if (it.kind == Item::Kind::Int) {
          std::int64_t v;
          st = readInt(s, v);
          *static_cast<std::int32_t*>(t.p) = static_cast<std::int32_t>(v);
        } else {
          double v;
          st = readReal(s, it.d, v);
          bool ok = st == kRead && std::isfinite(v) && std::fabs(v) < 2147483648.0;
          if (st == kRead && !ok) st = kBad;
          *static_cast<std::int32_t*>(t.p) = ok ? static_cast<std::int32_t>(v) : 0;
        }
        break;
      }
      case Target::Kind::Real32: {
        float& v = *static_cast<float*>(t.p);
        if (it.kind == Item::Kind::Int) {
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
        if (it.kind == Item::Kind::Int) {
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
  r.walk(layout.items().items);
  return r.status();
}

}  // namespace zelk::textio
