// The file table's input: text lines read from a text file, records read
// from a binary file, and a binary file's size.

#include <sys/stat.h>
#include <unistd.h>

#include "textio/file_entry.hpp"
#include "textio/files.hpp"

namespace zelk::textio {

int Files::readLine(int unit, std::span<char> var) {
  FileEntry* f = find(unit);
  if (!f) return ST_NOT_FOUND;
  if (!f->input) return ST_READ_ERROR;
  if (f->input->ended()) return ST_EOF;
  // A file last written has its buffered lines flushed first, and reading restarts at the
  // descriptor's current offset, since the writes moved it; a failed lseek restarts reading from
  // offset 0.
  if (f->writing) {
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    f->input->restart(at < 0 ? 0 : static_cast<std::uint64_t>(at));
    f->writing = false;
  }
  const int st = f->input->readLine(f->fd, var);
  // On a positive status, the run ends here instead if a signal has asked it to stop.
  if (st > 0) stopIfInterrupted();
  return st;
}

// ---------------------------------------------------------------- binary input

int Files::readRecord(int unit, Record& rec, std::size_t want) {
  FileEntry* f = find(unit);
  if (!f) return ST_NOT_FOUND;
  if (!f->records) return ST_READ_ERROR;
  const int st = f->records->read(rec, want);
  if (st > 0) stopIfInterrupted();
  return st;
}

bool Files::readFailed(int unit) {
  const RecordInput* in = recordInput(unit);
  return in && in->readFailed();
}

RecordInput* Files::recordInput(int unit) {
  FileEntry* f = find(unit);
  return f && f->records ? &*f->records : nullptr;
}

void Files::readRecordOrFail(int unit, Record& rec, std::size_t want) {
  int st = readRecord(unit, rec, want);
  // A missing record is reported as end of file during a read. fail() always throws, so the next
  // line sees only other statuses.
  if (st == ST_EOF) fail(ST_EOF_DURING_READ, unit);
  if (st != ST_OK) fail(st, unit);
}

std::uint64_t Files::binarySize(int unit) const {
  FileEntry* f = find(unit);
  // An unknown unit, a file without record input and a failed fstat all give 0, the same as an
  // empty file.
  if (!f || !f->records) return 0;
  struct stat sb {};
  return ::fstat(f->fd, &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
}

}  // namespace zelk::textio
