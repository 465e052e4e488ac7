/*
 * Collects the lines formatLines gives for a layout and its values into a Formatted, with overflow
 * set when formatLines returns TooWide.
 */
#include "support/layout_format.hpp"

#include "textio/layout_items.hpp"

namespace zelk::textio {

namespace {

class CollectSink : public LineSink {
 public:
  explicit CollectSink(std::vector<std::string>& lines) : lines_(lines) {}
  void line(std::string_view text) override { lines_.emplace_back(text); }

 private:
  std::vector<std::string>& lines_;
};

}  // namespace

Formatted format(const Layout& layout, std::span<const Value> values) {
  Formatted f;
  CollectSink sink(f.lines);
  f.overflow = formatLines(layout, values, sink) == FieldFit::TooWide;
  return f;
}

}  // namespace zelk::textio
