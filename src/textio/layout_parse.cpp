// Parsing a layout text into its items, once, with the layout grammar.

#include <stdexcept>
#include <string>

#include "textio/layout.hpp"
#include "textio/layout_items.hpp"

namespace zelk::textio {

namespace {

// Builds the item tree from the items the grammar reads: a group's items go
// into the group, until its Close.
class ItemTree {
 public:
  ItemTree(std::string_view chars, std::vector<Item>& top) : chars_(chars), open_{&top} {}

  void operator()(const LayoutToken& t) {
    if (t.kind == LayoutKind::Close) {
      open_.pop_back();
      return;
    }
    std::vector<Item>& into = *open_.back();
    Item& it = into.emplace_back();
    it.kind = t.kind;
    it.repeat = t.repeat;
    it.w = t.w;
    it.m = t.m;
    it.d = t.d;
    if (t.kind == LayoutKind::Literal) {
      for (std::size_t k = t.from; k < t.to; ++k) {
        it.lit.push_back(chars_[k]);
        if (chars_[k] == '"') ++k;  // a doubled quote
      }
    }
    if (t.kind == LayoutKind::Open) open_.push_back(&it.group);
  }

 private:
  std::string_view chars_;
  std::vector<std::vector<Item>*> open_;  // the item lists being filled, innermost last
};

bool hasValue(const std::vector<Item>& items) {
  for (const Item& it : items) {
    if (it.kind == LayoutKind::Int || it.kind == LayoutKind::Fixed || it.kind == LayoutKind::Text) return true;
    if (it.kind == LayoutKind::Open && hasValue(it.group)) return true;
  }
  return false;
}

std::unique_ptr<LayoutItems> parse(std::string_view text) {
  auto out = std::make_unique<LayoutItems>();
  ItemTree tree(text, out->items);
  LayoutGrammar<ItemTree, std::string_view> grammar(text, tree);
  if (!grammar.read())
    throw std::invalid_argument("layout " + std::string(text) + ": " + grammar.fault() + " at column " +
                                std::to_string(grammar.column()));
  for (std::size_t i = 0; i < out->items.size(); ++i)
    if (out->items[i].kind == LayoutKind::Open) out->resume = static_cast<int>(i);
  out->hasValueField = hasValue(out->items);
  planWrites(*out);
  return out;
}

// The pieces of the text put together, to be read as one.
std::string joinedText(const LayoutChars& chars) {
  std::string text;
  for (std::size_t k = 0; k < chars.pieces(); ++k) text.append(chars.piece(k));
  return text;
}

}  // namespace

Layout::Layout(const LayoutText& text) : items_(parse(joinedText(text.chars()))) {}
Layout::Layout(std::unique_ptr<LayoutItems> items) : items_(std::move(items)) {}
Layout Layout::fromRunTimeText(std::string_view text) { return Layout(parse(text)); }
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

}  // namespace zelk::textio
