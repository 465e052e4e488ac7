#pragma once
// An entry of the file table, and the end of each line the table writes.

#include <optional>
#include <string>

#include "textio/record_input.hpp"
#include "textio/system_calls.hpp"
#include "textio/text_input.hpp"
#include "textio/text_output.hpp"

namespace zelk::textio {

inline constexpr char kCrLf[] = "\r\n";

// One open file: its name, its descriptor, and the state of each way it is
// used (text written, text read, records read).
struct FileEntry {
  int unit = 0;
  std::string name;  // as opened, trimmed
  std::string path;  // absolute and normalised, for diagnostics
  int fd = -1;
  SystemCalls* sys = &platformCalls();  // how it is closed
  bool regular = false;
  bool output = false;  // opened for writing: only an output can lose bytes at its close
  // A text file is written (from the position of its next line, where it
  // is cut) or read; a rewind, or a read after writing, switches.
  bool writing = false;
  std::optional<TextOutput> text;     // a text file
  std::optional<TextInput> input;     // a text file
  std::optional<RecordInput> records;  // a binary file

  // Sends what is buffered; false when a write of the file failed.
  [[nodiscard]] bool flush() { return !text || text->flush(); }
  // Flushes and closes the file; false when a byte written to it did not
  // reach the system. A failed close of an input is no lost byte.
  [[nodiscard]] bool release() {
    bool ok = flush();
    records.reset();  // (its reading ahead ends before the file is closed)
    if (fd >= 0 && !sys->close(fd) && output) ok = false;
    fd = -1;
    return ok;
  }
  // release() where no one is left to hear of a failure: a file about to be
  // deleted, or the files of a table that is going away.
  void releaseUnheard() { static_cast<void>(release()); }
};

}  // namespace zelk::textio
