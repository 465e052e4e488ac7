// The file table: every file of a run by its number, opened, closed,
// rewound and ended where it stands, and the path a diagnostic names it by.
// The rest of the table's work has a file for each part: text output
// (files_output.cpp), input (files_input.cpp), names as entries and locks
// (entries.cpp), the status line (files_status.cpp) and the endings of a
// run (files_endings.cpp).

#include "textio/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "textio/block_stage.hpp"
#include "textio/file_entry.hpp"
#include "textio/names.hpp"

namespace zelk::textio {

namespace {
// A deleted file of this size or more is closed by the writer (closeDelete).
constexpr off_t kReleasedByWriter = 1 << 20;
}  // namespace

Files::Files() : Files(std::cout, std::cerr) {}
Files::Files(std::ostream& out, std::ostream& err, SystemCalls& sys)
    : out_(&out), err_(&err), sys_(&sys), writer_(std::make_unique<OutputWriter>(sys)) {}
Files::~Files() { closeAllUnreported(); }

FileEntry* Files::find(int unit) const {
  auto it = open_.find(unit);
  return it == open_.end() ? nullptr : it->second.get();
}

int Files::open(int unit, std::string_view rawName, OpenMode mode, FileKind kind) {
  sendQueued();
  if (unit == UNIT_STDOUT || unit == UNIT_STDERR) return ST_OPEN_FAILURE;
  std::string_view trimmed = trimName(rawName);
  if (trimmed.empty()) return ST_NOT_FOUND;
  if (trimmed.find('\0') != std::string_view::npos) return ST_NAME_ERROR;
  if (find(unit)) close(unit);
  std::string name(trimmed);

  // A file opened as existing is an input: it is only read, so a pipe
  // holds no write end of this run's own and reaches its end. A file read as
  // records is read twice and must be a regular file; it is opened without
  // waiting for a pipe's writer, so that a pipe is refused at once.
  // A pipe or socket that an output opened or created is written to is
  // opened for writing only and without waiting: only a reader that is
  // there takes the lines (a socket can never be opened, and a pipe with no
  // reader fails with 42), and the run is never its own reader.
  int flags = O_CLOEXEC;
  bool toPipe = false;
  if (mode == OpenMode::Existing) {
    flags |= O_RDONLY;
    if (kind == FileKind::Binary) flags |= O_NONBLOCK;
  } else if (struct stat at {}; mode == OpenMode::OpenOrCreate && ::stat(name.c_str(), &at) == 0 &&
                                 (S_ISFIFO(at.st_mode) || S_ISSOCK(at.st_mode))) {
    toPipe = true;
    flags |= O_WRONLY | O_NONBLOCK;
  } else {
    flags |= O_RDWR | O_CREAT;
    if (mode == OpenMode::New) flags |= O_EXCL;
  }
  int fd = sys_->open(name.c_str(), flags, 0666);
  if (fd < 0) {
    const int e = errno;
    stopIfInterrupted();  // (a pipe's open waits for its other end)
    return statusOfErrno(e);
  }
  // Written as to a device from here on: a slow reader is waited for.
  if (toPipe && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    sys_->closeUnwritten(fd);
    return ST_OPEN_FAILURE;
  }
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode) || (kind == FileKind::Binary && !S_ISREG(sb.st_mode))) {
    sys_->closeUnwritten(fd);
    return ST_OPEN_FAILURE;
  }

  auto f = std::make_unique<FileEntry>();
  f->unit = unit;
  f->name = name;
  f->path = absolutePath(name);
  f->fd = fd;
  f->sys = sys_;
  f->regular = S_ISREG(sb.st_mode);
  f->output = mode != OpenMode::Existing;
  if (kind == FileKind::Text) {
    f->text.emplace(*writer_, fd);
    f->input.emplace();
  } else {
    f->records.emplace(*sys_, fd);
  }
  open_[unit] = std::move(f);
  return ST_OK;
}

void Files::close(int unit) {
  sendQueued();
  auto it = open_.find(unit);
  if (it == open_.end()) return;  // standard output and error stay open
  bool ok = it->second->release();
  if (!ok) {
    std::string path = it->second->path;
    open_.erase(it);
    diagnostic("severe", ST_WRITE_ERROR, unit, path);
    flushConsole();
    throw RunEnd{ST_WRITE_ERROR};
  }
  open_.erase(it);
}

int Files::closeDelete(int unit) {
  sendQueued();
  auto it = open_.find(unit);
  if (it == open_.end()) return ST_OK;
  FileEntry& f = *it->second;
  // The name goes first, while the file is still open: its storage goes
  // at its last close, which for a large file takes long (the system
  // frees every page of it), so that close is the writer's, ahead of every
  // buffer the run writes after it. Nothing was written through it.
  const int s = sys_->unlink(f.name.c_str()) != 0 ? statusOfErrno(errno) : ST_OK;
  struct stat sb {};
  if (s == ST_OK && f.fd >= 0 && f.regular && !f.output && !f.text && !f.records && ::fstat(f.fd, &sb) == 0 &&
      sb.st_size >= kReleasedByWriter) {
    writer_->release(f.fd);
    f.fd = -1;
  }
  f.releaseUnheard();
  open_.erase(it);
  return s;
}

bool Files::exists(std::string_view rawName) const {
  std::string_view trimmed = trimName(rawName);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return false;
  struct stat sb {};
  std::string name(trimmed);
  return ::stat(name.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode);
}

bool Files::isOpen(int unit) const { return unit == UNIT_STDOUT || unit == UNIT_STDERR || find(unit) != nullptr; }

void Files::rewind(int unit) {
  sendQueued();
  FileEntry* f = find(unit);
  if (!f) return;
  if (f->records) {
    // Read anew from the file: it may have changed since.
    f->records->rewind();
    return;
  }
  if (!f->text) return;
  if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  if (::lseek(f->fd, 0, SEEK_SET) < 0 && f->regular) fail(ST_READ_ERROR, unit);
  f->writing = false;
  f->input->restart(0);
}

void Files::endfile(int unit) {
  sendQueued();
  FileEntry* f = find(unit);
  if (!f || !f->text) return;
  if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  if (!f->regular) return;
  off_t at = f->writing ? ::lseek(f->fd, 0, SEEK_CUR) : static_cast<off_t>(f->input->offset());
  if (at < 0 || retryWrite([&] { return ::ftruncate(f->fd, at); }) != 0) fail(ST_WRITE_ERROR, unit);
}

void Files::closeAllUnreported() noexcept {
  try {
    sendQueued();
  } catch (...) {
  }
  for (auto& [unit, f] : open_) f->releaseUnheard();
  open_.clear();
  eraseStatus();
  flushConsole();
}

void Files::closeAllBut(std::initializer_list<int> kept) {
  sendQueued();
  bool lost = false;
  for (auto it = open_.begin(); it != open_.end();) {
    if (std::find(kept.begin(), kept.end(), it->first) != kept.end()) {
      ++it;
      continue;
    }
    const int unit = it->first;
    const bool ok = it->second->release();
    const std::string path = it->second->path;
    it = open_.erase(it);
    if (ok) continue;
    diagnostic("severe", ST_WRITE_ERROR, unit, path);
    lost = true;
  }
  if (lost) {
    flushConsole();
    throw RunEnd{ST_WRITE_ERROR};
  }
}

std::string Files::pathOf(int unit) const {
  if (unit == UNIT_STDOUT) return "/dev/stdout";
  if (unit == UNIT_STDERR) return "/dev/stderr";
  if (unit == UNIT_INTERNAL) return "(internal)";
  FileEntry* f = find(unit);
  return f ? f->path : std::string();
}

}  // namespace zelk::textio
