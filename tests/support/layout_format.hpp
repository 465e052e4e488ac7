#pragma once
// The lines a layout gives for values, collected for tests that compare
// whole lines (the program writes them to its files and streams instead).

#include <span>

#include "textio/layout.hpp"

namespace zelk::textio {

Formatted format(const Layout& layout, std::span<const Value> values);

}  // namespace zelk::textio
