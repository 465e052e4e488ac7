/*
 * Formats writes either into one fixed-size character variable or into a LineBlock's kept lines,
 * and records an entry for each write. FormatInto builds the first line in the variable itself
 * when it fits, and reports fields that were too wide and lines that overflowed. Once a write into
 * a variable overflows, the block ignores further writes until clear.
 */
#include "textio/line_block.hpp"

#include <algorithm>
#include <cstring>

#include "textio/layout_items.hpp"

namespace zelk::textio {

IntoResult FormatInto(std::span<char> var, const Layout& layout, std::span<const Value> values, std::string& buffer) {
  // The first line is built straight in the variable, and the rest of the
  // variable set to blanks; a longer one or a second line is an overflow of
  // the variable.
  class VariableSink : public LineSink {
   public:
    VariableSink(std::span<char> var, std::string& buffer) : var_(var), buffer_(buffer) {}
    std::string& lineBuffer() override { return buffer_; }
    std::span<char> room(std::size_t need, std::size_t keep) override {
      // The first line is built in place while it fits. After the first line every request goes to
      // the buffer, so later lines never touch the variable.
      if (lines_ == 0 && need <= var_.size()) return var_;
      std::span<char> r = LineSink::room(need, keep);
      // When building moves from the variable to the buffer mid-line, the keep characters already
      // built in the variable are copied across.
      if (lines_ == 0 && keep > 0 && r.data() != var_.data()) std::memcpy(r.data(), var_.data(), keep);
      return r;
    }
    void line(std::string_view text) override {
      if (lines_++ > 0) return;
      const std::size_t n = text.size() < var_.size() ? text.size() : var_.size();
      // A line built in place is already there, so only the blanks after it are written.
      if (text.data() != var_.data()) std::memcpy(var_.data(), text.data(), n);
      std::fill(var_.begin() + static_cast<std::ptrdiff_t>(n), var_.end(), ' ');
      tooLong_ = text.size() > var_.size();
    }
    bool overflowed() const { return tooLong_ || lines_ > 1; }

   private:
    std::span<char> var_;
    std::string& buffer_;
    std::size_t lines_ = 0;
    bool tooLong_ = false;
  } sink(var, buffer);
  IntoResult r;
  r.tooWide = formatLines(layout, values, sink) == FieldFit::TooWide;
  r.overflowed = sink.overflowed();
  return r;
}

void LineBlock::write(int unit, const Layout& layout, std::span<const Value> values) {
  if (ended_) return;
  const std::size_t before = ends_.size();
  KeptLines sink(text_, ends_, line_, true);
  const bool tooWide = formatLines(layout, values, sink) == FieldFit::TooWide;
  // The entry records how many line ends this write added.
  entries_.push_back(Entry{Kind::Lines, tooWide, unit, ends_.size() - before});
}

void LineBlock::writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) {
  if (ended_) return;
  const IntoResult r = FormatInto(var, layout, values, into_);
  if (r.tooWide) entries_.push_back(Entry{Kind::IntoTooWide, false, 0, 0});
  if (r.overflowed) {
    entries_.push_back(Entry{Kind::IntoOverflow, false, 0, 0});
    ended_ = true;
  }
}

void LineBlock::clear() {
  entries_.clear();
  text_.clear();
  ends_.clear();
  ended_ = false;
}

}  // namespace zelk::textio
