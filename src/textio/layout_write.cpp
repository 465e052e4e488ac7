// The line writer: a layout's steps applied to the values of one write,
// each line built in the space its sink gives.

#include <cmath>
#include <cstring>
#include <vector>

#include "textio/layout.hpp"
#include "textio/layout_fields.hpp"
#include "textio/layout_items.hpp"

namespace zelk::textio {

std::span<char> LineSink::room(std::size_t need, std::size_t /*keep*/) {
  std::string& b = lineBuffer();
  // The buffer only grows: its characters beyond the line are never read,
  // and resize() keeps the line so far.
  if (b.size() < need) b.resize(need < 2 * b.size() ? 2 * b.size() : (need < 256 ? 256 : need));
  return {b.data(), b.size()};
}

namespace {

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
  [[nodiscard]] bool straight(const LayoutItems& li) {
    const std::size_t n = li.lineText.size();
    if (n > cap_) grow(n);
    std::memcpy(buf_, li.lineText.data(), n);
    for (const Op& op : li.lineFields) {
      if (!haveValue()) return false;
      char* const out = buf_ + op.col;
      switch (op.kind) {
        case LayoutKind::Int:
          intOp(op, out);
          break;
        case LayoutKind::Fixed:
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
        case LayoutKind::Int:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            intOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case LayoutKind::Fixed:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            fixedOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case LayoutKind::Text:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            textOp(op, put(static_cast<std::size_t>(op.w)));
          }
          break;
        case LayoutKind::TextAll:
          for (int r = 0; r < op.repeat; ++r) {
            if (!haveValue()) return false;
            textAllOp();
          }
          break;
        case LayoutKind::Literal:
          copy(put(op.len), texts_ + op.at, op.len);
          break;
        case LayoutKind::Skip:
          col_ += static_cast<std::size_t>(op.w);
          break;
        case LayoutKind::Slash:
          for (int r = 0; r < op.repeat; ++r) endLine();
          break;
        case LayoutKind::Colon:
          if (!haveValue()) return false;
          break;
        case LayoutKind::Open:
          counters_[op.depth] = op.repeat;
          break;
        case LayoutKind::Close:
          if (--counters_[op.depth] > 0) k = op.at;  // again from the group's first step
          break;
        case LayoutKind::BN:
          break;  // no step of writing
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
      overflow_ |= intField(out, op, i) == FieldFit::TooWide;
    } else if (k == Num::Real && std::isfinite(d) && std::fabs(d) < 9.2e18) {
      overflow_ |= intField(out, op, static_cast<std::int64_t>(d)) == FieldFit::TooWide;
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
      overflow_ |= intField(out, op, v) == FieldFit::TooWide;
    }
  }

  void fixedOp(const Op& op, char* out) {
    const Value& v = values_[vi_];
    if (v.kind == Value::Kind::Real32 || v.kind == Value::Kind::Real64) {
      ++vi_;
      overflow_ |= fixedField(out, op.w, op.m, v.d) == FieldFit::TooWide;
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
      overflow_ |= fixedField(out, op.w, op.m, k == Num::Int ? static_cast<double>(i) : d) == FieldFit::TooWide;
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
  [[nodiscard]] bool nextText(std::string_view& s) {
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

}  // namespace

FieldFit formatLines(const Layout& layout, std::span<const Value> values, LineSink& sink) {
  const LayoutItems& li = layout.items();
  Writer w(li, values, sink);
  if (!li.straight || !w.straight(li)) {
    w.restart();
    w.run(li);
  }
  return w.overflow() ? FieldFit::TooWide : FieldFit::Fitted;
}

}  // namespace zelk::textio
