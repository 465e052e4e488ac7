// The file table's status line on a terminal: drawn in place at the start
// of standard error's line, and erased before any other byte.

#include <algorithm>
#include <ostream>
#include <string>

#include "textio/files.hpp"

namespace zelk::textio {

void Files::statusWrite(std::string_view bytes) noexcept {
  try {
    err_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    err_->flush();
  } catch (...) {
  }
  try {
    if (!*err_) err_->clear();
  } catch (...) {
  }
}

void Files::drawStatus(std::string_view text) noexcept {
  try {
    std::string bytes = "\r";
    bytes.append(text);
    if (statusShown_ > text.size()) bytes.append(statusShown_ - text.size(), ' ');
    statusShown_ = std::max(statusShown_, std::max<std::size_t>(text.size(), 1));
    statusWrite(bytes);
  } catch (...) {
  }
}

void Files::eraseStatus() noexcept {
  if (statusShown_ == 0) return;
  try {
    std::string bytes = "\r";
    bytes.append(statusShown_, ' ');
    bytes.append("\r");
    statusShown_ = 0;
    statusWrite(bytes);
  } catch (...) {
    statusShown_ = 0;
  }
}

}  // namespace zelk::textio
