#pragma once
// The input side of a text file: lines read one at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelk::textio {

// Reads a text file's lines through a buffer of its own, keeping the file
// position of the next line, so that writing can start there.
class TextInput {
 public:
  // Reads the next line into `var` (cut, or filled with blanks). Returns 0,
  // -1 at end of file (var unchanged), or 39 for a failing read (also where
  // a signal asked the run to stop while it waited for input). A line ends
  // with LF, a CR before it is dropped, and a line of one SUB character ends
  // the file.
  [[nodiscard]] int readLine(int fd, std::span<char> var);
  bool ended() const { return ended_; }
  // The file position of the next line.
  std::uint64_t offset() const { return offset_; }
  // Reading starts again at `offset`, with nothing buffered.
  void restart(std::uint64_t offset) {
    pos_ = len_ = 0;
    offset_ = offset;
    ended_ = false;
  }
  // What is buffered is no longer the file's (it is written from here on).
  void dropBuffered() { pos_ = len_ = 0; }

 private:
  std::vector<char> in_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace zelk::textio
