#pragma once
// The parsed form of a layout (its items, and the steps and plan of writing
// them) and the line builder that applies it. Internal to the record layer:
// other subsystems use layout.hpp and files.hpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/layout.hpp"

namespace zelk::textio {

// An item of the parsed layout; a group is an Open item.
struct Item {
  LayoutKind kind;
  int repeat = 1;
  int w = 0;          // Int, Fixed, Text (0 with no width), Skip
  int m = -1;         // Int: minimum digits, -1 when not given
  int d = 0;          // Fixed: decimals
  std::string lit;    // Literal
  std::vector<Item> group;  // Open
};

// One step of the compiled form: the item tree flattened, with a group as an
// Open step (repeat count, nesting depth) and a Close step that jumps back to
// its Open while repeats remain. Small groups are written out as their
// repeats instead; the columns of a TR before a step are added to that
// step's `skip`, and literals next to each other are one step.
struct Op {
  // Int: a field of one column (digits 0 to 9 as themselves), of two
  // columns and two digits (0 to 99 as a pair), or any other.
  enum class Form : std::uint8_t { Other, Digit, Pair };
  LayoutKind kind;
  Form form = Form::Other;
  std::uint32_t depth = 0;  // Open, Close: nesting depth of the group (0 for the outermost)
  std::uint32_t skip = 0;   // columns moved before the step (the TRs before it)
  int repeat = 1;           // Int, Fixed, Text, TextAll, Slash, Open
  int w = 0;                // Int, Fixed, Text, Skip
  int m = -1;               // Int: minimum digits; Fixed: decimals
  std::uint32_t at = 0;     // Literal: offset of its text in `texts`; Close: index of its Open
  std::uint32_t len = 0;    // Literal: length of its text
  std::uint32_t col = 0;    // a field of the straight plan: its first column
  // Int: the magnitudes from which a value no longer fits, without and with
  // a minus sign (digits and minimum digits within the width).
  std::uint64_t posLimit = 0, negLimit = 0;
};

// Whether the numbers of a write, or of one field, fitted their fields; a
// number that did not is written as asterisks.
enum class FieldFit : bool { Fitted = false, TooWide = true };

struct LayoutItems {
  std::vector<Item> items;
  int resume = -1;    // index of the last group of the outermost level, -1 when none
  bool hasValueField = false;

  // The compiled form used for writing.
  std::vector<Op> ops;
  std::string texts;            // the literals' characters, back to back
  std::size_t resumeOp = 0;     // where a line after the layout's end starts
  std::size_t depths = 0;       // deepest group nesting plus one (0 without groups)

  // The straight plan, for a layout of one line of fields of fixed width
  // and literals: the line with its literals in place and blanks elsewhere,
  // and the fields, each at its column. A write with exactly as many values
  // as the line has fields copies the line and fills the fields. None for a
  // layout with groups that repeat, line ends, colons or texts without a
  // width.
  std::string lineText;
  std::vector<Op> lineFields;
  bool straight = false;
};

// Works out the steps and the straight plan of writing from the items (the
// fields of LayoutItems after `hasValueField`).
void planWrites(LayoutItems& li);

// Receives the finished lines of one write. The writer builds each line in
// the space the sink gives with room(), so that a sink may have the lines
// built where they are to end up.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(std::string_view text) = 0;
  // Space for the line being built, at least `need` characters; its first
  // `keep` characters hold the line so far. The space stays valid until the
  // next call of room() or line().
  virtual std::span<char> room(std::size_t need, std::size_t keep);
  // The buffer the default room() builds the lines in (kept by a sink that
  // lives longer than one write, so that a write allocates nothing).
  virtual std::string& lineBuffer() { return own_; }

 private:
  std::string own_;
};

// Keeps the lines it receives back to back in `lines`, each followed by
// CR LF where `withCrLf` asks for it, with where each ends (after its CR LF)
// in `ends`, building them in `buffer`.
class KeptLines : public LineSink {
 public:
  KeptLines(std::string& lines, std::vector<std::size_t>& ends, std::string& buffer, bool withCrLf = false)
      : lines_(lines), ends_(ends), buffer_(buffer), withCrLf_(withCrLf) {}
  std::string& lineBuffer() override { return buffer_; }
  void line(std::string_view text) override {
    lines_.append(text);
    if (withCrLf_) lines_.append("\r\n", 2);
    ends_.push_back(lines_.size());
  }

 private:
  std::string& lines_;
  std::vector<std::size_t>& ends_;
  std::string& buffer_;
  const bool withCrLf_;
};

// Applies the layout to the values, sending each finished line to the sink.
// TooWide when a number did not fit its field.
[[nodiscard]] FieldFit formatLines(const Layout& layout, std::span<const Value> values, LineSink& sink);

}  // namespace zelk::textio
