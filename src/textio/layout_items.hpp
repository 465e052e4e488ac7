#pragma once
// The parsed form of a layout and the line builder that applies it. Internal
// to the record layer: other subsystems use layout.hpp and files.hpp.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textio/layout.hpp"

namespace zelk::textio {

struct Item {
  enum class Kind : std::uint8_t { Int, Fixed, Text, Literal, Skip, Slash, Colon, Group, BN };
  Kind kind;
  int repeat = 1;
  int w = 0;          // Int, Fixed, Text (0 with no width), Skip
  int m = -1;         // Int: minimum digits, -1 when not given
  int d = 0;          // Fixed: decimals
  std::string lit;    // Literal
  std::vector<Item> group;
};

struct LayoutItems {
  std::vector<Item> items;
  int resume = -1;    // index of the last group of the outermost level, -1 when none
  bool hasValueField = false;
};

// Receives the finished lines of one write.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(std::string_view text) = 0;
  // The buffer the lines are built in (kept by a sink that lives longer
  // than one write, so that a write allocates nothing).
  virtual std::string& lineBuffer() { return own_; }

 private:
  std::string own_;
};

// Applies the layout to the values, sending each finished line to the sink.
// Returns true when a number did not fit its field.
bool formatLines(const Layout& layout, std::span<const Value> values, LineSink& sink);

}  // namespace zelk::textio
