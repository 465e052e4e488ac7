#pragma once
// Lines written apart from the file table: a block of writes formatted where
// its values are, on any thread, and sent to the table later, in order, as
// the same writes made there would have sent them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "textio/layout.hpp"

namespace zelk::textio {

// What a writer of lines uses: a write of a layout to a unit, and a line
// made into a text variable. The file table does each at once; a LineBlock
// keeps them for Files::send.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual void write(int unit, const Layout& layout, std::span<const Value> values) = 0;
  // One line into a text variable (first set to blanks).
  virtual void writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) = 0;
  void write(int unit, const Layout& layout, std::initializer_list<Value> values = {}) {
    write(unit, layout, std::span<const Value>(values.begin(), values.size()));
  }
  void writeInto(std::span<char> var, const Layout& layout, std::initializer_list<Value> values) {
    writeInto(var, layout, std::span<const Value>(values.begin(), values.size()));
  }
};

// How a line made into a text variable went: a number too wide for its
// field (asterisks written), a line longer than the variable or a second
// line (the variable holds the first line's start).
struct IntoResult {
  bool tooWide = false;
  bool overflowed = false;
};
// The line made into `var` as the file table makes it; `buffer` is where a
// line longer than the variable is built.
IntoResult FormatInto(std::span<char> var, const Layout& layout, std::span<const Value> values, std::string& buffer);

// The writes of a block, each kept as the lines it made and whether a
// number was too wide; a line made into a variable is made at once, and
// what the file table would report of it is kept in its place. After a
// line longer than its variable (which ends the run when the block is
// sent) nothing more is kept.
class LineBlock final : public LineWriter {
 public:
  using LineWriter::write;
  using LineWriter::writeInto;
  void write(int unit, const Layout& layout, std::span<const Value> values) override;
  void writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) override;
  // Empty again, keeping its room.
  void clear();
  bool empty() const { return entries_.empty(); }

 private:
  friend class Files;
  enum class Kind : std::uint8_t { Lines, IntoTooWide, IntoOverflow };
  struct Entry {
    Kind kind;
    bool tooWide;       // Lines: a number did not fit its field
    int unit;           // Lines: the unit written to
    std::size_t lines;  // Lines: how many of the block's lines it made, after those before
  };
  std::vector<Entry> entries_;
  std::string text_;               // the lines, back to back, each with its CR LF
  std::vector<std::size_t> ends_;  // where each line ends in text_, after its CR LF
  std::string line_;               // where a line is built
  std::string into_;               // where a line too long for its variable is built
  bool ended_ = false;             // an IntoOverflow is kept: nothing after it is
};

}  // namespace zelk::textio
