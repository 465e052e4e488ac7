// The plan of writing a layout: its item tree flattened into steps, small
// groups written out, TR columns and neighbouring literals merged, and a
// layout of one line of fixed-width fields laid out once as a line.

#include "textio/layout_items.hpp"

namespace zelk::textio {

namespace {

// The most steps a group's repeats are written out to.
constexpr std::size_t kUnrolled = 64;

// The most fields of a straight plan.
constexpr std::size_t kStraightFields = 256;

// The limits of an In.m field: a value fits when its digits, and the
// minimum digits, leave room for its sign.
void intLimits(Op& op) {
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

// Flattens the items into the steps of the compiled form.
void compile(const std::vector<Item>& items, std::uint32_t depth, LayoutItems& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (depth == 0 && static_cast<int>(i) == out.resume) out.resumeOp = out.ops.size();
    Op op{};
    op.kind = it.kind;
    op.repeat = it.repeat;
    op.w = it.w;
    switch (it.kind) {
      case LayoutKind::Int:
        op.m = it.m;
        intLimits(op);
        break;
      case LayoutKind::Fixed:
        op.m = it.d;
        break;
      case LayoutKind::Text:
        if (it.w == 0) op.kind = LayoutKind::TextAll;
        break;
      case LayoutKind::Literal:
        if (it.lit.empty()) continue;  // writes nothing, not even the blanks up to its column
        op.at = static_cast<std::uint32_t>(out.texts.size());
        op.len = static_cast<std::uint32_t>(it.lit.size());
        out.texts += it.lit;
        break;
      case LayoutKind::Skip:
      case LayoutKind::Slash:
      case LayoutKind::Colon:
        break;
      case LayoutKind::BN:
        continue;  // no effect on writing
      case LayoutKind::TextAll:
      case LayoutKind::Close:
        break;  // no item of a parsed layout
      case LayoutKind::Open: {
        const std::size_t open = out.ops.size();
        op.depth = depth;
        out.ops.push_back(op);
        compile(it.group, depth + 1, out);
        const std::size_t body = out.ops.size() - open - 1;
        if (it.repeat == 1 || body * static_cast<std::size_t>(it.repeat) <= kUnrolled) {
          // Its repeats written out one after another: the same steps in
          // the same order, without the jumps.
          out.ops.erase(out.ops.begin() + static_cast<std::ptrdiff_t>(open));
          for (std::size_t k = open; k < out.ops.size(); ++k)
            if (out.ops[k].kind == LayoutKind::Close) --out.ops[k].at;
          for (int r = 1; r < it.repeat; ++r)
            for (std::size_t k = 0; k < body; ++k) {
              Op copy = out.ops[open + k];
              if (copy.kind == LayoutKind::Close) copy.at += static_cast<std::uint32_t>(r * body);
              out.ops.push_back(copy);
            }
          continue;
        }
        if (out.depths < depth + 1) out.depths = depth + 1;
        op.kind = LayoutKind::Close;
        op.at = static_cast<std::uint32_t>(open);
        break;
      }
    }
    out.ops.push_back(op);
  }
}

// Moves the columns of each TR into the step after it and makes one step
// of literals next to each other. Nothing moves across the step a line
// after the layout's end starts from.
void tighten(LayoutItems& out) {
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
        skip.kind = LayoutKind::Skip;
        skip.w = static_cast<int>(pending);
        ops.push_back(skip);
      }
      pending = 0;
      mergeable = false;
    }
    at[k] = ops.size();
    if (op.kind == LayoutKind::Skip) {
      pending += static_cast<std::uint32_t>(op.w);
      continue;
    }
    if (op.kind == LayoutKind::Literal) {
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
    mergeable = op.kind == LayoutKind::Literal;
  }
  if (pending > 0) {
    Op skip{};
    skip.kind = LayoutKind::Skip;
    skip.w = static_cast<int>(pending);
    ops.push_back(skip);
  }
  at[out.ops.size()] = ops.size();
  for (Op& op : ops)
    if (op.kind == LayoutKind::Close) op.at = static_cast<std::uint32_t>(at[op.at]);
  out.resumeOp = at[out.resumeOp];
  out.ops = std::move(ops);
  out.texts = std::move(texts);
}

// Lays out a layout of one line of fixed-width steps as the straight plan.
void straighten(LayoutItems& out) {
  std::string text;
  std::vector<Op> fields;
  std::uint32_t col = 0, pending = 0;
  for (const Op& op : out.ops) {
    switch (op.kind) {
      case LayoutKind::Skip:
        pending += static_cast<std::uint32_t>(op.w);
        continue;
      case LayoutKind::Literal:
        col += op.skip + pending;
        pending = 0;
        text.resize(col, ' ');
        text.append(out.texts, op.at, op.len);
        col += op.len;
        break;
      case LayoutKind::Int:
      case LayoutKind::Fixed:
      case LayoutKind::Text:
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

}  // namespace

void planWrites(LayoutItems& li) {
  compile(li.items, 0, li);
  tighten(li);
  straighten(li);
}

}  // namespace zelk::textio
