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
    compile(out.items, 0, out);
    tighten(out);
    straighten(out);
    return out;
  }

 private:
  // Flattens the items into the steps of the compiled form.
  static void compile(const std::vector<Item>& items, std::uint32_t depth, LayoutItems& out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      if (depth == 0 && static_cast<int>(i) == out.resume) out.resumeOp = out.ops.size();
      Op op{};
      op.repeat = it.repeat;
      op.w = it.w;
      switch (it.kind) {
        case Item::Kind::Int:
          op.kind = Op::Kind::Int;
          op.m = it.m;
          intLimits(op);
          break;
        case Item::Kind::Fixed:
          op.kind = Op::Kind::Fixed;
          op.m = it.d;
          break;
        case Item::Kind::Text:
          op.kind = it.w > 0 ? Op::Kind::Text : Op::Kind::TextAll;
          break;
        case Item::Kind::Literal:
          if (it.lit.empty()) continue;  // writes nothing, not even the blanks up to its column
          op.kind = Op::Kind::Literal;
          op.at = static_cast<std::uint32_t>(out.texts.size());
          op.len = static_cast<std::uint32_t>(it.lit.size());
          out.texts += it.lit;
          break;
        case Item::Kind::Skip:
          op.kind = Op::Kind::Skip;
          break;
        case Item::Kind::Slash:
          op.kind = Op::Kind::Slash;
          break;
        case Item::Kind::Colon:
          op.kind = Op::Kind::Colon;
          break;
        case Item::Kind::BN:
          continue;  // no effect on writing
        case Item::Kind::Group: {
          const std::size_t open = out.ops.size();
          op.kind = Op::Kind::Open;
          op.depth = depth;
          out.ops.push_back(op);
          compile(it.group, depth + 1, out);
          const std::size_t body = out.ops.size() - open - 1;
          if (it.repeat == 1 || body * static_cast<std::size_t>(it.repeat) <= kUnrolled) {
            // Its repeats written out one after another: the same steps in
            // the same order, without the jumps.
            out.ops.erase(out.ops.begin() + static_cast<std::ptrdiff_t>(open));
            for (std::size_t k = open; k < out.ops.size(); ++k)
              if (out.ops[k].kind == Op::Kind::Close) --out.ops[k].at;
            for (int r = 1; r < it.repeat; ++r)
              for (std::size_t k = 0; k < body; ++k) {
                Op copy = out.ops[open + k];
                if (copy.kind == Op::Kind::Close) copy.at += static_cast<std::uint32_t>(r * body);
                out.ops.push_back(copy);
              }
            continue;
          }
          if (out.depths < depth + 1) out.depths = depth + 1;
          op.kind = Op::Kind::Close;
          op.at = static_cast<std::uint32_t>(open);
          break;
        }
      }
      out.ops.push_back(op);
    }
  }

  // The most steps a group's repeats are written out to.
  static constexpr std::size_t kUnrolled = 64;

  // The limits of an In.m field: a value fits when its digits, and the
  // minimum digits, leave room for its sign.
  static void intLimits(Op& op) {
    const int m = op.m < 1 ? 1 : op.m;
    auto limit = [&](int room) -> std::uint64_t {
      if (m > room) return 0;
      if (room >= 19) return ~std::uint64_t{0};  // every magnitude of a 64-bit value
      std::uint64_t p = 1;
      for (int k = 0; k < room; ++k) p *= 10;
      return p;
    };
    op.posLimit = limit(op.w);
    op.negLimit = limit(op.w - 1);
    if (op.w == 1 && op.m != 0) op.form = Op::Form::Digit;
    if (op.w == 2 && op.m == 2) op.form = Op::Form::Pair;
  }

  // Moves the columns of each TR into the step after it and makes one step
  // of literals next to each other. Nothing moves across the step a line
  // after the layout's end starts from.
  static void tighten(LayoutItems& out) {
    std::vector<Op> ops;
    std::string texts;
    std::vector<std::size_t> at(out.ops.size() + 1, 0);
    std::uint32_t pending = 0;
    bool mergeable = false;  // the last step is a literal the next one may join
    for (std::size_t k = 0; k < out.ops.size(); ++k) {
      Op op = out.ops[k];
      if (k == out.resumeOp) {
        if (pending > 0) {
          Op skip{};
          skip.kind = Op::Kind::Skip;
          skip.w = static_cast<int>(pending);
          ops.push_back(skip);
        }
        pending = 0;
        mergeable = false;
      }
      at[k] = ops.size();
      if (op.kind == Op::Kind::Skip) {
        pending += static_cast<std::uint32_t>(op.w);
        continue;
      }
      if (op.kind == Op::Kind::Literal) {
        const std::string_view text(out.texts.data() + op.at, op.len);
        if (mergeable) {
          Op& last = ops.back();
          texts.append(pending, ' ');
          texts.append(text);
          last.len = static_cast<std::uint32_t>(texts.size() - last.at);
          pending = 0;
          continue;
        }
        op.at = static_cast<std::uint32_t>(texts.size());
        texts.append(text);
      }
      op.skip = pending;
      pending = 0;
      ops.push_back(op);
      mergeable = op.kind == Op::Kind::Literal;
    }
    if (pending > 0) {
      Op skip{};
      skip.kind = Op::Kind::Skip;
      skip.w = static_cast<int>(pending);
      ops.push_back(skip);
    }
    at[out.ops.size()] = ops.size();
    for (Op& op : ops)
      if (op.kind == Op::Kind::Close) op.at = static_cast<std::uint32_t>(at[op.at]);
    out.resumeOp = at[out.resumeOp];
    out.ops = std::move(ops);
    out.texts = std::move(texts);
  }

  // Lays out a layout of one line of fixed-width steps as the straight plan.
  static void straighten(LayoutItems& out) {
    std::string text;
    std::vector<Op> fields;
    std::uint32_t col = 0, pending = 0;
    for (const Op& op : out.ops) {
      switch (op.kind) {
        case Op::Kind::Skip:
          pending += static_cast<std::uint32_t>(op.w);
          continue;
        case Op::Kind::Literal:
          col += op.skip + pending;
          pending = 0;
          text.resize(col, ' ');
          text.append(out.texts, op.at, op.len);
          col += op.len;
          break;
        case Op::Kind::Int:
        case Op::Kind::Fixed:
        case Op::Kind::Text:
          for (int r = 0; r < op.repeat; ++r) {
            if (fields.size() == kStraightFields) return;
            Op field = op;
            field.repeat = 1;
            col += (r == 0 ? op.skip : 0) + pending;
            pending = 0;
            field.col = col;
            col += static_cast<std::uint32_t>(op.w);
            fields.push_back(field);
          }
          text.resize(col, ' ');
          break;
        default:
          return;  // groups, line ends, colons, texts without a width
      }
    }
    out.lineText = std::move(text);
    out.lineFields = std::move(fields);
    out.straight = true;
  }

  // The most fields of a straight plan.
  static constexpr std::size_t kStraightFields = 256;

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

std::span<char> LineSink::room(std::size_t need, std::size_t /*keep*/) {
  std::string& b = lineBuffer();
  // The buffer only grows: its characters beyond the line are never read,
  // and resize() keeps the line so far.
  if (b.size() < need) b.resize(need < 2 * b.size() ? 2 * b.size() : (need < 256 ? 256 : need));
  return {b.data(), b.size()};
}

namespace {

constexpr char kBlanks[] = "                                ";  // 32 blanks
constexpr std::size_t kShort = sizeof kBlanks - 1;

// Copies n characters; the short copies of fields are done with two
// overlapping moves of a fixed size instead of a library call.
template <std::size_t K>
inline void move2(char* dst, const char* src, std::size_t n) {
  char a[K], b[K];
  std::memcpy(a, src, K);
  std::memcpy(b, src + n - K, K);
  std::memcpy(dst, a, K);
  std::memcpy(dst + n - K, b, K);
}
inline void copy(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    if (n >= 16) {
      if (n <= 32)
        move2<16>(dst, src, n);
      else
        std::memcpy(dst, src, n);
    } else {
      move2<8>(dst, src, n);
    }
  } else if (n >= 4) {
    move2<4>(dst, src, n);
  } else if (n >= 2) {
    move2<2>(dst, src, n);
  } else if (n == 1) {
    *dst = *src;
  }
}

inline void blanks(char* out, std::size_t n) {
  if (n <= kShort)
    copy(out, kBlanks, n);
  else
    std::memset(out, ' ', n);
}

constexpr char kZeros[] = "00000000000000000000000000000000";  // 32 zeros
static_assert(sizeof kZeros == sizeof kBlanks);

// The leading zeros of an In.m field.
inline void zeros(char* out, std::size_t n) {
  if (n <= kShort)
    copy(out, kZeros, n);
  else
    std::memset(out, '0', n);
}

// Fills out[0..w) with the field text right-justified; `len` characters of
// `text` are used (len <= w).
inline void rightJustify(char* out, int w, const char* text, int len) {
  blanks(out, static_cast<std::size_t>(w - len));
  copy(out + (w - len), text, static_cast<std::size_t>(len));
}

inline void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v so that they end just before `end`;
// returns where they start.
inline char* digitsBefore(char* end, std::uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Writes exactly n decimal digits of v (v < 10^n) ending just before `end`.
inline char* digitsBefore(char* end, std::uint64_t v, int n) {
  for (; n >= 2; n -= 2) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (n == 1) *--end = static_cast<char>('0' + v);
  return end;
}

// Integer field In.m: returns true on overflow (asterisks written). The
// digits are written backwards into place once the limits of the step say
// that they fit.
inline bool intField(char* out, const Op& op, std::int64_t v) {
  const int w = op.w;
  if (op.m == 0 && v == 0) {  // In.0 writes a zero as blanks
    blanks(out, static_cast<std::size_t>(w));
    return false;
  }
  const bool neg = v < 0;
  const std::uint64_t mag = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  if (mag >= (neg ? op.negLimit : op.posLimit)) {
    stars(out, w);
    return true;
  }
  char* const end = out + w;
  if (op.m >= w) {  // as many digits as columns (a clock field I2.2)
    digitsBefore(end, mag, w);
    return false;
  }
  if (w == 1) {
    *out = static_cast<char>('0' + mag);
    return false;
  }
  char* p = digitsBefore(end, mag);
  if (op.m > 1) {
    char* const first = end - op.m;
    if (p > first) {
      zeros(first, static_cast<std::size_t>(p - first));
      p = first;
    }
  }
  if (neg) *--p = '-';
  if (p > out) blanks(out, static_cast<std::size_t>(p - out));
  return false;
}

// The most decimals of the exact path below, and the powers of ten it uses
// (the whole ones up to 10^16 also count the digits of a whole part).
constexpr int kExactDecimals = 12;
constexpr std::array<double, kExactDecimals + 1> kPow10 = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,
                                                           1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr std::array<std::uint64_t, kExactDecimals + 5> kPow10Int = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,         100000ull,
    1000000ull,     10000000ull,     100000000ull,     1000000000ull,     10000000000ull,   100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull};

// |v| x 10^d rounded to an integer, ties to even, when that is exact: v
// holds a float's value (at most 24 significant bits), d <= 12 (10^d is 2^d
// times 5^d, and 5^12 < 2^28), so v x 10^d needs at most 52 bits and is
// computed without rounding; its rounding is then the correctly rounded
// decimal text. False for a value not of that kind.
inline bool exactScaled(double v, int d, std::uint64_t& n) {
  if (d > kExactDecimals) return false;
  const double a = std::fabs(v);
  const double p10 = kPow10[static_cast<std::size_t>(d)];
  // A value not held exactly by a float (a double's value, one beyond the
  // float range, a float subnormal under flush-to-zero), NaN or infinity
  // fails this test; the bound keeps the scaled value below 2^52.
  if (!(a < 4.0e15 / p10) || static_cast<double>(static_cast<float>(a)) != a) return false;
  // Adding and removing 2^52 rounds to an integer, ties to even.
  constexpr double kTwo52 = 4503599627370496.0;
  n = static_cast<std::uint64_t>((a * p10 + kTwo52) - kTwo52);
  return true;
}

}  // namespace

// The digits of |v| with d decimals ("12.50", "0.05", "3." for d = 0) from
// the scaled value when that is exact (see exactScaled). Returns false
// (nothing written) when the value is not of that kind; buf must hold 40
// characters.
bool exactFixedDigits(double v, int d, char* buf, int& len) {
  std::uint64_t n = 0;
  if (!exactScaled(v, d, n)) return false;
  const std::uint64_t p10 = kPow10Int[static_cast<std::size_t>(d)];
  char tmp[40];
  char* const end = tmp + sizeof tmp;
  char* p = end;
  p = digitsBefore(p, n % p10, d);
  *--p = '.';
  p = digitsBefore(p, n / p10);
  len = static_cast<int>(end - p);
  copy(buf, p, static_cast<std::size_t>(len));
  return true;
}

// The same digits through the general conversion.
int generalFixedDigits(double v, int d, char* buf, std::size_t size) {
  auto r = std::to_chars(buf, buf + size, std::fabs(v), std::chars_format::fixed, d);
  char* e = r.ptr;
  if (d == 0) *e++ = '.';
  return static_cast<int>(e - buf);
}

namespace {

bool otherFixedField(char* out, int w, int d, double v);

// Fixed-point field Fw.d: returns true on overflow (asterisks written).
inline bool fixedField(char* out, int w, int d, double v) {
  // A value a float holds, with at most 12 decimals: its rounded digits
  // (see exactScaled) are written backwards into place.
  {
    std::uint64_t n = 0;
    if (exactScaled(v, d, n)) {
      const std::uint64_t scale = kPow10Int[static_cast<std::size_t>(d)];
      const std::uint64_t whole = n / scale;
      int wholeDigits = 1;
      while (wholeDigits < kExactDecimals + 4 && whole >= kPow10Int[static_cast<std::size_t>(wholeDigits)])
        ++wholeDigits;
      const bool neg = std::signbit(v) && v != 0.0;  // a negative zero has no sign
      int len = wholeDigits + 1 + d + (neg ? 1 : 0);
      const bool leadingZero = whole != 0 || d == 0 || len <= w;  // a zero before the point is left out if need be
      if (!leadingZero) --len;
      if (len > w) {
        stars(out, w);
        return true;
      }
      char* const end = out + w;
      char* p = digitsBefore(end, n - whole * scale, d);
      *--p = '.';
      if (leadingZero) p = digitsBefore(p, whole);
      if (neg) *--p = '-';
      if (p > out) blanks(out, static_cast<std::size_t>(p - out));
      return false;
    }
  }
  return otherFixedField(out, w, d, v);
}

// Any other value of a fixed-point field.
[[gnu::noinline]] bool otherFixedField(char* out, int w, int d, double v) {
  // Room for the sign in front, 309 integer digits, the point and up to
  // kMaxDecimals decimals.
  std::array<char, 2 + 320 + kMaxDecimals> buf;
  char* b = buf.data() + 1;
  if (std::isnan(v)) {
    if (w < 3) {
      stars(out, w);
      return true;
    }
    rightJustify(out, w, "NaN", 3);
    return false;
  }
  if (std::isinf(v)) {
    const bool negInf = v < 0;
    const char* t = negInf ? "-Infinity" : "Infinity";
    int len = negInf ? 9 : 8;
    if (len > w) {
      t = negInf ? "-Inf" : "Inf";
      len = negInf ? 4 : 3;
    }
    if (len > w) {
      stars(out, w);
      return true;
    }
    rightJustify(out, w, t, len);
    return false;
  }
  const int digits = generalFixedDigits(v, d, b, buf.size() - 1);
  const bool neg = std::signbit(v) && v != 0.0;  // a negative zero has no sign
  char* e = b + digits;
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
  Writer(const LayoutItems& li, std::span<const Value> values, LineSink& sink)
      : ops_(li.ops.data()), nops_(li.ops.size()), texts_(li.texts.data()), values_(values), sink_(sink) {
    if (li.depths > kSmallDepths) {
      deep_.resize(li.depths);
      counters_ = deep_.data();
    }
    std::span<char> r = sink_.room(0, 0);
    buf_ = r.data();
    cap_ = r.size();
  }

  void run(const LayoutItems& li) {
    bool more = walk(0);
    while (more && haveValue()) {
      // The layout's end with values left: a new line, from the last outermost
      // group (or the start). A layout without value fields would never use
      // them up: the write ends instead.
      std::size_t before = consumed();
      endLine();
      more = walk(li.resumeOp);
      if (consumed() == before) break;
    }
    endLine();
  }

  // The straight plan: the line copied, then each field filled. False
  // (nothing sent) when the values do not match the fields one for one:
  // the write is then made again by the steps.
  bool straight(const LayoutItems& li) {
    const std::size_t n = li.lineText.size();
    if (n > cap_) grow(n);
    std::memcpy(buf_, li.lineText.data(), n);
    for (const Op& op : li.lineFields) {
      if (!haveValue()) return false;
      char* const out = buf_ + op.col;
      switch (op.kind) {
        case Op::Kind::Int:
          intOp(op, out);
          break;
        case Op::Kind::Fixed:
          fixedOp(op, out);
          break;
        default:  // a text of fixed width
          textOp(op, out);
          break;
      }
    }
    if (haveValue()) return false;
    len_ = col_ = n;
    endLine();
    return true;
  }

  // Back to the first value and an empty line.
  void restart() {
    vi_ = sub_ = 0;
    len_ = col_ = 0;
    overflow_ = false;
  }

  bool overflow() const { return overflow_; }

 private:
  static constexpr std::size_t kSmallDepths = 16;

  // Walks the steps from `from` to the end; false when the write has ended.
  bool walk(std::size_t from) {
    for (std::size_t k = from; k < nops_; ++k) {
      const Op& op = ops_[k];
      col_ += op.skip;
      switch (op.kind) {
        case Op::Kind::Int:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            intOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case Op::Kind::Fixed:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            fixedOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case Op::Kind::Text:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            textOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case Op::Kind::TextAll:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            textAllOp();
          }
          break;
        case Op::Kind::Literal:
          copy(put(op.len), texts_ + op.at, op.len);
          break;
        case Op::Kind::Skip:
          col_ += static_cast<std::size_t>(op.w);
          break;
        case Op::Kind::Slash:
          for (int r = 0; r < op.repeat; ++r) endLine();
          break;
        case Op::Kind::Colon:
          if (!haveValue()) return false;
          break;
        case Op::Kind::Open:
          counters_[op.depth] = op.repeat;
          break;
        case Op::Kind::Close:
          if (--counters_[op.depth] > 0) k = op.at;  // again from the group's first step
          break;
      }
    }
    return true;
  }

  bool haveValue() const { return vi_ < values_.size(); }
  std::size_t consumed() const { return vi_ * 4 + sub_; }

  // The next value as a number: false for a text. A complex value gives its
  // real part, then its imaginary part; an Int4 its four numbers in turn.
  enum class Num : std::uint8_t { Int, Real, Text };
  Num next(std::int64_t& i, double& d, std::string_view& s) {
    const Value& v = values_[vi_];
    switch (v.kind) {
      case Value::Kind::Int32:
      case Value::Kind::Int16:
        ++vi_;
        i = v.i;
        return Num::Int;
      case Value::Kind::Real32:
      case Value::Kind::Real64:
        ++vi_;
        d = v.d;
        return Num::Real;
      case Value::Kind::Text:
        ++vi_;
        s = v.s;
        return Num::Text;
      case Value::Kind::Complex:
        if (sub_ == 0) {
          sub_ = 1;
          d = v.re;
        } else {
          sub_ = 0;
          ++vi_;
          d = v.im;
        }
        return Num::Real;
      case Value::Kind::Int4:
        i = v.four[sub_];
        if (++sub_ == v.four.size()) {
          sub_ = 0;
          ++vi_;
        }
        return Num::Int;
    }
    return Num::Text;
  }

  // The next n characters of the line, after blanks up to the column.
  // Fields only move to the right: the line so far ends at or before the
  // column.
  char* put(std::size_t n) {
    const std::size_t end = col_ + n;
    if (end > cap_) grow(end);
    if (col_ > len_) blanks(buf_ + len_, col_ - len_);
    char* p = buf_ + col_;
    col_ = end;
    len_ = end;
    return p;
  }
  void grow(std::size_t need) {
    std::span<char> r = sink_.room(need, len_);
    buf_ = r.data();
    cap_ = r.size();
  }
  void endLine() {
    sink_.line(std::string_view(buf_, len_));
    len_ = col_ = 0;
    std::span<char> r = sink_.room(0, 0);
    buf_ = r.data();
    cap_ = r.size();
  }

  // The field handlers: each takes its value and fills the op.w columns
  // at `out`.
  void intOp(const Op& op, char* out) {
    const Value& v = values_[vi_];
    if (v.kind == Value::Kind::Int32 || v.kind == Value::Kind::Int16) {
      ++vi_;
      wholeNumber(op, out, v.i);
      return;
    }
    if (v.kind == Value::Kind::Int4) {
      const std::int32_t part = v.four[sub_];
      if (++sub_ == v.four.size()) {
        sub_ = 0;
        ++vi_;
      }
      wholeNumber(op, out, part);
      return;
    }
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
    const Num k = next(i, d, s);
    if (k == Num::Int) {
      overflow_ |= intField(out, op, i);
    } else if (k == Num::Real && std::isfinite(d) && std::fabs(d) < 9.2e18) {
      overflow_ |= intField(out, op, static_cast<std::int64_t>(d));
    } else {
      stars(out, op.w);
      overflow_ = true;
    }
  }

  // A whole number in an integer field; the fields of one column and of
  // two digits (a clock's) take their digits straight from the tables.
  void wholeNumber(const Op& op, char* out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    if (op.form == Op::Form::Pair && u < 100) {
      std::memcpy(out, kPairs + 2 * u, 2);
    } else if (op.form == Op::Form::Digit && u < 10) {
      *out = static_cast<char>('0' + u);
    } else {
      overflow_ |= intField(out, op, v);
    }
  }

  void fixedOp(const Op& op, char* out) {
    const Value& v = values_[vi_];
    if (v.kind == Value::Kind::Real32 || v.kind == Value::Kind::Real64) {
      ++vi_;
      overflow_ |= fixedField(out, op.w, op.m, v.d);
      return;
    }
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
    const Num k = next(i, d, s);
    if (k == Num::Text) {
      stars(out, op.w);
      overflow_ = true;
    } else {
      overflow_ |= fixedField(out, op.w, op.m, k == Num::Int ? static_cast<double>(i) : d);
    }
  }

  // A text of w columns: right-justified when shorter, its first w
  // characters when longer.
  void textOp(const Op& op, char* out) {
    std::string_view s;
    if (!nextText(s)) {
      stars(out, op.w);
      overflow_ = true;
      return;
    }
    const std::size_t w = static_cast<std::size_t>(op.w);
    if (s.size() >= w) {
      copy(out, s.data(), w);
    } else {
      blanks(out, w - s.size());
      copy(out + (w - s.size()), s.data(), s.size());
    }
  }

  // A text field without a width: the whole text, nothing for an empty one.
  void textAllOp() {
    std::string_view s;
    if (!nextText(s)) {
      stars(put(1), 1);
      overflow_ = true;
    } else if (!s.empty()) {
      copy(put(s.size()), s.data(), s.size());
    }
  }

  // The next value as a text; false (the value used) when it is a number.
  bool nextText(std::string_view& s) {
    if (values_[vi_].kind == Value::Kind::Text) {
      s = values_[vi_++].s;
      return true;
    }
    std::int64_t i = 0;
    double d = 0;
    return next(i, d, s) == Num::Text;
  }

  const Op* ops_;
  std::size_t nops_;
  const char* texts_;
  std::span<const Value> values_;
  std::size_t vi_ = 0;
  std::size_t sub_ = 0;  // parts of the current complex or Int4 value already used
  LineSink& sink_;
  char* buf_ = nullptr;  // the line being built, with room for cap_ characters
  std::size_t cap_ = 0;
  std::size_t len_ = 0;  // characters of the line so far
  std::size_t col_ = 0;  // where the next field starts
  bool overflow_ = false;
  int small_[kSmallDepths];  // repeats left of the groups being walked, by depth
  std::vector<int> deep_;
  int* counters_ = small_;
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
  const LayoutItems& li = layout.items();
  Writer w(li, values, sink);
  if (!li.straight || !w.straight(li)) {
    w.restart();
    w.run(li);
  }
  return w.overflow();
}

Formatted format(const Layout& layout, std::span<const Value> values) {
  Formatted f;
  CollectSink sink(f.lines);
  f.overflow = formatLines(layout, values, sink);
  return f;
}

namespace {

// The least double that does not fit a field of `room` integer digits and d
// decimals: the least double at or above 10^room - 0.5 x 10^-d, where the
// rounding to d decimals reaches 10^room (a value exactly halfway goes to the
// even digit, which is the carry). With N = 2 x 10^(room+d) - 1 and
// D = 2 x 10^d that edge is N / D; both are exact doubles, the division is
// rounded to the nearest, and the fused product c x D - N, rounded once,
// keeps the sign of c - N / D.
double firstOverflow(int room, int d) {
  auto pow10 = [](int n) {
    double p = 1.0;  // exact up to 10^22
    for (int k = 0; k < n; ++k) p *= 10.0;
    return p;
  };
  const double D = 2.0 * pow10(d);
  const double N = 2.0 * pow10(room + d) - 1.0;
  const double c = N / D;
  return std::fma(c, D, -N) >= 0.0 ? c : std::nextafter(c, std::numeric_limits<double>::infinity());
}

}  // namespace

FixedFit::FixedFit(int w, int d) : w_(w) {
  if (w < 1 || w > 16 || d < 0) throw std::invalid_argument("FixedFit: not a field of 1 to 16 columns");
  // Integer digits the field has room for beside the point and the
  // decimals; with decimals an integer part of zero may show no digit.
  auto limit = [&](int room) { return room < (d == 0 ? 1 : 0) ? 0.0 : firstOverflow(room, d); };
  positive_ = limit(w - 1 - d);
  negative_ = limit(w - 2 - d);
  lowest_ = -negative_;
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
    // An exponent needs digits, unless the whole field has none (it then
    // reads as zero below).
    if (p == s.size() && sawDigit) return kBad;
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
