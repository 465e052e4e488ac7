// Compiled on its own by the LayoutText tests (not part of a test program):
// PROBE picks one layout written as the program writes its layouts, and only
// the well-formed ones may compile.

#include <string>
#include <string_view>

#include "textio/layout.hpp"

using zelk::textio::joined;
using zelk::textio::Layout;

const Layout& probe() {
#if PROBE == 1
  static const Layout L(R"~(("SUPPLY ", I4 A4))~");  // two items without a comma
#elif PROBE == 2
  static const Layout L(R"~(("SUPPLY ", I4, Q6))~");  // no edit descriptor Q
#elif PROBE == 3
  static const Layout L(R"~(("SUPPLY ", 2(I4, F8.2))~");  // a group not closed
#elif PROBE == 4
  static constexpr std::string_view kTail = R"~(, F8.2))~";
  static const Layout L(joined(R"~(("SUPPLY ", 2(I4)~", kTail));  // a group not closed, in the joined text
#elif PROBE == 5
  const std::string text = "(I4)";
  static const Layout L(text);  // a text made while running
#elif PROBE == 6
  const std::string made = "(I4)";
  const std::string_view text = made;
  static const Layout L(text);  // a view of a text made while running
#else
  static constexpr std::string_view kTail = R"~(, F8.2), A4))~";
  static const Layout L(joined(R"~(("SUPPLY ", 2(I4)~", kTail));
#endif
  return L;
}
