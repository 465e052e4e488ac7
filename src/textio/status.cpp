/*
 * Gives each file-operation status its diagnostic text, maps the errno of a failed open, create or
 * delete onto a status, and writes the severe line of an ending from both.
 */
#include "textio/status.hpp"

#include <cerrno>
#include <charconv>
#include <ostream>

namespace zelk::textio {

// A status without its own text, 0 among them, gets the general "input/output error".
std::string_view statusText(int status) {
  switch (status) {
    case ST_ACCESS: return "permission to access file denied";
    case ST_EXISTS: return "cannot overwrite existing file";
    case ST_EOF_DURING_READ: return "end-of-file during read";
    case ST_NOT_FOUND: return "file not found";
    case ST_OPEN_FAILURE: return "open failure";
    case ST_WRITE_ERROR: return "error during write";
    case ST_READ_ERROR: return "error during read";
    case ST_NO_DEVICE: return "no such device";
    case ST_NAME_ERROR: return "file name specification error";
    case ST_OUTPUT_CONVERSION: return "output conversion error";
    case ST_INPUT_CONVERSION: return "input conversion error";
    case ST_TEXT_OVERFLOW: return "output statement overflows record";
    case ST_SHORT_RECORD: return "input statement requires too much data";
    case ST_EOF: return "end-of-file";
    default: return "input/output error";
  }
}

// An errno not listed falls to the open-failure status; ENOTDIR counts as not found, like ENOENT.
int statusOfErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ST_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ST_ACCESS;
    case EEXIST:
      return ST_EXISTS;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return ST_NAME_ERROR;
    case ENXIO:
    case ENODEV:
      return ST_NO_DEVICE;
    default:
      return ST_OPEN_FAILURE;
  }
}

void writeSevereLine(std::ostream& err, int status, std::string_view text, std::string_view detail) noexcept {
  // Any exception the stream throws is dropped here, so the function keeps its noexcept.
  try {
    char digits[16];
    // Sixteen chars hold any int in decimal: the longest, with its sign, takes eleven.
    const auto r = std::to_chars(digits, digits + sizeof digits, status);
    err << "zelk: severe (" << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)) << "): " << text
        << detail << "\r\n";
  } catch (...) {
  }
}

}  // namespace zelk::textio
