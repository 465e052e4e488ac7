#include "textio/text_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>

#include "textio/status.hpp"
#include "textio/system_calls.hpp"

namespace zelk::textio {

namespace {
// The buffer starts small and doubles after each read that fills it, up to
// its full size: a control file of a few cards takes a few pages.
constexpr std::size_t kFirstInput = 8 * 1024;
constexpr std::size_t kInputBuffer = 256 * 1024;

// Waits until `fd` has bytes to read (or its end, or a fault, which the
// read then meets), a fifth of a second at a time: false once a signal has
// asked the run to stop, so that a pipe or terminal that sends nothing ends
// its wait within that time, also where the signal came just before it.
bool waitForInput(int fd) {
  for (;;) {
    if (pendingInterrupt() != 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 200);
    if (r > 0 || (r < 0 && errno != EINTR)) return true;
  }
}
}  // namespace

int TextInput::readLine(int fd, std::span<char> var) {
  if (ended_) return ST_EOF;
  if (in_.empty()) in_.resize(kFirstInput);

  // Keeps the line's first var.size() + 1 bytes: enough for the variable
  // and for the CR that may stand before the LF.
  std::string kept;
  const std::size_t keep = var.size() + 1;
  std::uint64_t length = 0;
  char last = '\0';
  bool any = false, gotLf = false;
  while (!gotLf) {
    if (pos_ == len_) {
      if (len_ == in_.size() && in_.size() < kInputBuffer) in_.resize(std::min(2 * in_.size(), kInputBuffer));
      if (!waitForInput(fd)) return ST_READ_ERROR;
      const ssize_t k = retryInterrupted([&] { return ::read(fd, in_.data(), in_.size()); });
      if (k < 0) return ST_READ_ERROR;
      if (k == 0) break;
      pos_ = 0;
      len_ = static_cast<std::size_t>(k);
    }
    any = true;
    const char* b = in_.data() + pos_;
    std::size_t avail = len_ - pos_;
    const void* lf = std::memchr(b, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) : avail;
    if (kept.size() < keep) kept.append(b, take < keep - kept.size() ? take : keep - kept.size());
    if (take > 0) last = b[take - 1];
    length += take;
    std::size_t used = take + (lf ? 1 : 0);
    pos_ += used;
    offset_ += used;
    gotLf = lf != nullptr;
  }
  if (!any) {
    ended_ = true;
    return ST_EOF;
  }
  if (length > 0 && last == '\r') --length;
  if (length == 1 && kept[0] == '\x1a') {
    ended_ = true;
    return ST_EOF;
  }
  std::size_t n = length < var.size() ? static_cast<std::size_t>(length) : var.size();
  std::memcpy(var.data(), kept.data(), n);
  std::fill(var.begin() + static_cast<std::ptrdiff_t>(n), var.end(), ' ');
  return ST_OK;
}

}  // namespace zelk::textio
