#pragma once
// The status numbers of file operations, their diagnostic texts, and the
// "zelk: severe" line of an ending.

#include <iosfwd>
#include <string_view>

namespace zelk::textio {

enum : int {
  ST_OK = 0,
  ST_EOF = -1,
  ST_ACCESS = 9,
  ST_EXISTS = 10,
  ST_EOF_DURING_READ = 24,
  ST_NOT_FOUND = 29,
  ST_OPEN_FAILURE = 30,
  ST_WRITE_ERROR = 38,
  ST_READ_ERROR = 39,
  ST_NO_DEVICE = 42,
  ST_NAME_ERROR = 43,
  ST_OUTPUT_CONVERSION = 63,
  ST_INPUT_CONVERSION = 64,
  ST_TEXT_OVERFLOW = 66,
  ST_SHORT_RECORD = 67,
};

// The diagnostic text of a status ("file not found", ...).
std::string_view statusText(int status);

// The status of a failed open, create or delete from the platform's errno.
[[nodiscard]] int statusOfErrno(int e);

// One line "zelk: severe (N): TEXT" (TEXT and DETAIL back to back) on `err`.
void writeSevereLine(std::ostream& err, int status, std::string_view text, std::string_view detail = {}) noexcept;

}  // namespace zelk::textio
