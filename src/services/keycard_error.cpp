/*
 * Writes the listing's ERROR block: the text, trailing blanks trimmed, between two lines of 100
 * dashes.
 */
#include "services/keycard_error.hpp"

#include "common/helpers.hpp"

namespace zelk {

void KeycardError(RunState& st, std::string_view text) {
  static const textio::Layout L(R"~((10("----------"), /, "ERROR: ", A, /, 10("----------")))~");
  st.files.write(UNIT_LST, L, {trimRight(text)});
}

}  // namespace zelk
