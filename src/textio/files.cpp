// The file table: every file of a run by its number, opened and closed,
// text lines written to it and read from it, records read from it; and the
// endings of a run.

#include "textio/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <optional>
#include <ostream>

#include "textio/block_stage.hpp"
#include "textio/file_entry.hpp"
#include "textio/layout_items.hpp"
#include "textio/names.hpp"
#include "textio/worker_pool.hpp"

namespace zelk::textio {

namespace {
constexpr char kCrLf[] = "\r\n";
}  // namespace

// ---------------------------------------------------------------- the table

Files::Files() : Files(std::cout, std::cerr) {}
Files::Files(std::ostream& out, std::ostream& err, SystemCalls& sys)
    : out_(&out), err_(&err), sys_(&sys), writer_(std::make_unique<OutputWriter>(sys)) {}
Files::~Files() { closeAllUnreported(); }

namespace {
// Holds a flag raised for its scope.
struct Raised {
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;
  bool& flag_;
};
}  // namespace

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
  std::string name = it->second->name;
  it->second->releaseUnheard();
  open_.erase(it);
  if (sys_->unlink(name.c_str()) != 0) return statusOfErrno(errno);
  return ST_OK;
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

int Files::finish(int status) noexcept {
  try {
    consoleBarrier();
  } catch (...) {
  }
  bool lost = false;
  for (auto& [unit, f] : open_) {
    if (f->release()) continue;
    lost = true;
    try {
      diagnostic("severe", ST_WRITE_ERROR, unit, f->path);
    } catch (...) {
      errLost_ = true;
    }
  }
  open_.clear();
  // A stream may also throw rather than fail.
  auto flushed = [](std::ostream& os) noexcept {
    bool ok = false;
    try {
      os.flush();
      ok = static_cast<bool>(os);
    } catch (...) {
    }
    try {
      os.clear();
    } catch (...) {
    }
    return ok;
  };
  if (!flushed(*out_)) {
    lost = true;
    try {
      if (!outLost_) diagnostic("severe", ST_WRITE_ERROR, UNIT_STDOUT, pathOf(UNIT_STDOUT));
    } catch (...) {
    }
    outLost_ = true;
  }
  if (!flushed(*err_)) errLost_ = true;
  if (status == 0 && (lost || outLost_ || errLost_)) status = ST_WRITE_ERROR;
  return status;
}

int Files::finishAfterFault(int status, std::string_view text, std::string_view detail) noexcept {
  status = finish(status);
  try {
    writeSevereLine(*err_, status, text, detail);
    err_->flush();
    if (!*err_) err_->clear();
  } catch (...) {
  }
  return status;
}

void Files::flushAll() {
  consoleBarrier();
  for (auto& [unit, f] : open_)
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  try {
    out_->flush();
  } catch (...) {
  }
  if (!*out_) {
    out_->clear();
    outLost_ = true;
    fail(ST_WRITE_ERROR, UNIT_STDOUT);
  }
  // A line standard error lost cannot be reported there: the run ends with
  // 38 and no message.
  try {
    err_->flush();
  } catch (...) {
    errLost_ = true;
  }
  if (!*err_) {
    err_->clear();
    errLost_ = true;
  }
  if (errLost_) throw RunEnd{ST_WRITE_ERROR};
}

std::string Files::pathOf(int unit) const {
  if (unit == UNIT_STDOUT) return "/dev/stdout";
  if (unit == UNIT_STDERR) return "/dev/stderr";
  if (unit == UNIT_INTERNAL) return "(internal)";
  FileEntry* f = find(unit);
  return f ? f->path : std::string();
}

// ---------------------------------------------------------------- text output

namespace {

// Collects lines with their CR LF for one console write.
class StringSink : public LineSink {
 public:
  void line(std::string_view text) override {
    buf.append(text);
    buf.append(kCrLf, 2);
  }
  std::string buf;
};

}  // namespace

// Appends lines with their CR LF to a text file's buffer; a line is built
// right there, after the lines before it.
class FileSink : public LineSink {
 public:
  FileSink(Files& files, FileEntry& f) : files_(files), f_(f) {}
  void line(std::string_view text) override {
    TextBuffer& out = f_.text->buffer();
    if (text.data() == out.data() + out.size()) {
      out.commit(text.size());
    } else {
      out.append(text.data(), text.size());
    }
    std::memcpy(out.room(2, 0).data(), kCrLf, 2);
    out.commit(2);
    if (f_.text->full() && !f_.text->handOff()) files_.fail(ST_WRITE_ERROR, f_.unit);
  }
  std::span<char> room(std::size_t need, std::size_t keep) override { return f_.text->buffer().room(need, keep); }

 private:
  Files& files_;
  FileEntry& f_;
};

FileEntry& Files::textTarget(int unit) {
  if (!queuedUnits_.empty() && std::find(queuedUnits_.begin(), queuedUnits_.end(), unit) != queuedUnits_.end())
    sendQueued();
  FileEntry* f = find(unit);
  if (!f || !f->text || f->fd < 0) fail(ST_WRITE_ERROR, unit);
  if (!f->writing) {
    // The first write after opening, a rewind or reading: the file ends
    // after the lines written from here on.
    f->writing = true;
    if (f->regular) {
      const std::uint64_t from = f->input->offset();
      if (::lseek(f->fd, static_cast<off_t>(from), SEEK_SET) < 0) fail(ST_WRITE_ERROR, unit);
      // Only a file that goes on beyond is cut: a file cut to its own length
      // (a new one, to nothing) would have everything written to it sent to
      // the disk at its close, on file systems that take a cut to nothing
      // as a file being replaced.
      struct stat sb {};
      const bool longer = ::fstat(f->fd, &sb) != 0 || static_cast<std::uint64_t>(sb.st_size) > from;
      if (longer && retryWrite([&] { return ::ftruncate(f->fd, static_cast<off_t>(from)); }) != 0 &&
          errno != EINVAL && errno != EBADF)
        fail(ST_WRITE_ERROR, unit);
    }
    f->input->dropBuffered();
    f->text->prepare();
  }
  return *f;
}

void Files::consoleWrite(int unit, std::string_view bytes) {
  consoleBarrier();
  std::ostream& os = unit == UNIT_STDOUT ? *out_ : *err_;
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!os) {
    os.clear();
    if (unit == UNIT_STDOUT) outLost_ = true;
    fail(ST_WRITE_ERROR, unit);
  }
}

template <class Feed>
void Files::toUnit(int unit, Feed&& feed) {
  if (unit == UNIT_STDOUT || unit == UNIT_STDERR) {
    StringSink sink;
    feed(sink);
    consoleWrite(unit, sink.buf);
  } else {
    FileSink sink(*this, textTarget(unit));
    feed(sink);
  }
}

void Files::write(int unit, const Layout& layout, std::span<const Value> values) {
  bool overflow = false;
  toUnit(unit, [&](LineSink& sink) { overflow = formatLines(layout, values, sink) == FieldFit::TooWide; });
  if (overflow) diagnostic("error", ST_OUTPUT_CONVERSION, unit, pathOf(unit));
}

void Files::sendLines(int unit, const Formatted& fm) {
  toUnit(unit, [&](LineSink& sink) {
    for (const std::string& l : fm.lines) sink.line(l);
  });
}

void Files::writeList(int unit, std::initializer_list<std::string_view> texts) {
  Formatted fm;
  std::string line = " ";
  for (std::string_view t : texts) line.append(t);
  fm.lines.push_back(std::move(line));
  sendLines(unit, fm);
}

void Files::writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) {
  const IntoResult r = FormatInto(var, layout, values, intoLine_);
  if (r.tooWide) conversionDiagnostic(UNIT_INTERNAL);
  if (r.overflowed) fail(ST_TEXT_OVERFLOW, UNIT_INTERNAL);
}

void Files::send(const LineBlock& block) {
  std::size_t line = 0, from = 0;
  auto feed = [&](LineSink& sink, std::size_t lines) {
    for (std::size_t k = 0; k < lines; ++k) {
      const std::size_t end = block.ends_[line++];
      sink.line(std::string_view(block.text_).substr(from, end - from));
      from = end;
    }
  };
  // The text file of the writes before: nothing between two writes of a
  // block changes an entry of the table, so it is looked up once for a run
  // of writes to it.
  std::optional<FileSink> file;
  int fileUnit = 0;
  for (const LineBlock::Entry& e : block.entries_) {
    switch (e.kind) {
      case LineBlock::Kind::Lines:
        if (e.unit == UNIT_STDOUT || e.unit == UNIT_STDERR) {
          toUnit(e.unit, [&](LineSink& sink) { feed(sink, e.lines); });
        } else {
          if (!file || fileUnit != e.unit) {
            file.emplace(*this, textTarget(e.unit));
            fileUnit = e.unit;
          }
          feed(*file, e.lines);
        }
        if (e.tooWide) conversionDiagnostic(e.unit);
        break;
      case LineBlock::Kind::IntoTooWide:
        conversionDiagnostic(UNIT_INTERNAL);
        break;
      case LineBlock::Kind::IntoOverflow:
        fail(ST_TEXT_OVERFLOW, UNIT_INTERNAL);
    }
  }
}

void Files::writeInOrder(std::size_t n, const std::function<void(std::size_t, LineWriter&)>& make,
                         const std::function<void(std::size_t)>& after) {
  if (!blocks_) blocks_ = std::make_unique<BlockStage>(*sys_);
  sendQueued();
  if (blocks_->inLine()) {
    for (std::size_t i = 0; i < n; ++i) {
      make(i, *this);
      after(i);
    }
    return;
  }
  // The run's blocks are taken here, not by a write on the way, and what
  // is owed from behind the program comes before them.
  settleBehind();
  const Raised sending(sendingQueued_);
  blocks_->run(n, make, [&](std::size_t i, LineBlock& b) {
    send(b);
    after(i);
  });
}

void Files::writeLater(std::initializer_list<int> units, std::size_t n, std::shared_ptr<const BlockMake> make) {
  if (!blocks_) blocks_ = std::make_unique<BlockStage>(*sys_);
  if (blocks_->inLine()) {
    for (std::size_t i = 0; i < n; ++i) (*make)(i, *this);
    return;
  }
  // The blocks made so far go out, and the lines owed from behind the
  // program before this point are written, so that every line of these
  // blocks comes after them.
  sendQueued(false);
  settleBehind();
  for (const int unit : units)
    if (std::find(queuedUnits_.begin(), queuedUnits_.end(), unit) == queuedUnits_.end()) queuedUnits_.push_back(unit);
  blocks_->queue(n, std::move(make));
}

void Files::sendQueued(bool wait) {
  if (!blocks_ || !blocks_->queued() || sendingQueued_) return;
  const Raised sending(sendingQueued_);
  try {
    blocks_->takeQueued(
        [this](std::size_t, LineBlock& b) {
          for (const LineBlock::Entry& e : b.entries_)
            if (e.kind == LineBlock::Kind::Lines && e.unit != UNIT_STDOUT && e.unit != UNIT_STDERR &&
                std::find(queuedUnits_.begin(), queuedUnits_.end(), e.unit) == queuedUnits_.end())
              throw std::logic_error("a block handed over for later writes to a file it did not name");
          send(b);
        },
        wait);
  } catch (...) {
    queuedUnits_.clear();  // the stage dropped every block queued
    throw;
  }
  if (!blocks_->queued()) queuedUnits_.clear();
}

void Files::conversionDiagnostic(int unit) { diagnostic("error", ST_OUTPUT_CONVERSION, unit, pathOf(unit)); }

void Files::writeEach(std::span<const int> units, const Layout& layout, std::span<const Value> values) {
  eachLines_.clear();
  eachEnds_.clear();
  KeptLines keep(eachLines_, eachEnds_, eachLine_);
  if (formatLines(layout, values, keep) == FieldFit::TooWide) {
    for (int unit : units) write(unit, layout, values);
    return;
  }
  for (int unit : units)
    toUnit(unit, [this](LineSink& sink) {
      std::size_t from = 0;
      for (std::size_t end : eachEnds_) {
        sink.line(std::string_view(eachLines_).substr(from, end - from));
        from = end;
      }
    });
}

// ---------------------------------------------------------------- text input

int Files::readLine(int unit, std::span<char> var) {
  FileEntry* f = find(unit);
  if (!f) return ST_NOT_FOUND;
  if (!f->input) return ST_READ_ERROR;
  if (f->input->ended()) return ST_EOF;
  if (f->writing) {
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    f->input->restart(at < 0 ? 0 : static_cast<std::uint64_t>(at));
    f->writing = false;
  }
  const int st = f->input->readLine(f->fd, var);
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
  if (st == ST_EOF) fail(ST_EOF_DURING_READ, unit);
  if (st != ST_OK) fail(st, unit);
}

// ---------------------------------------------------------------- the status line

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

std::uint64_t Files::binarySize(int unit) const {
  FileEntry* f = find(unit);
  if (!f || !f->records) return 0;
  struct stat sb {};
  return ::fstat(f->fd, &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
}

// ---------------------------------------------------------------- endings

void Files::flushConsole() noexcept {
  try {
    out_->flush();
    err_->flush();
  } catch (...) {
  }
}

void Files::errWrite(std::string_view bytes) noexcept {
  try {
    err_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*err_) {
      err_->clear();
      errLost_ = true;
    }
  } catch (...) {
    errLost_ = true;
  }
}

void Files::consoleBarrier() {
  eraseStatus();
  sendQueued();
  // What is owed from behind the program up to the place of the blocks
  // being sent was written when they were handed over; what it owes now
  // comes after them.
  if (!sendingQueued_) settleBehind();
}

void Files::settleBehind() {
  if (!workers_ || inBarrier_) return;
  inBarrier_ = true;
  try {
    for (int n = workers_->settle(); n > 0; --n) conversionDiagnostic(UNIT_INTERNAL);
  } catch (...) {
    inBarrier_ = false;
    throw;
  }
  inBarrier_ = false;
}

void Files::diagnostic(std::string_view severity, int status, int unit, const std::string& path) {
  consoleBarrier();
  std::string line = "zelk: ";
  line.append(severity);
  line += " (" + std::to_string(status) + "): ";
  line.append(statusText(status));
  line += ", unit " + std::to_string(unit) + ", file " + path + kCrLf;
  errWrite(line);
}

void Files::stop() {
  sendQueued();
  flushConsole();
  throw RunEnd{0};
}

void Files::stop(int code) {
  consoleBarrier();
  errWrite(std::to_string(code) + kCrLf);
  flushConsole();
  throw RunEnd{code};
}

void Files::exitRun(int status) {
  sendQueued();
  flushConsole();
  throw RunEnd{status};
}

void Files::stopIfInterrupted() {
  if (!stopForSignals_) return;
  if (const int signal = sys_->interrupted()) [[unlikely]] {
    stopForSignals_ = false;
    throw RunEnd{128 + signal, signal};
  }
}

void Files::fail(int status, int unit) {
  diagnostic(status == ST_OUTPUT_CONVERSION ? "error" : "severe", status, unit, pathOf(unit));
  flushConsole();
  // A run asked to stop ends so, its failure reported all the same.
  stopIfInterrupted();
  throw RunEnd{status};
}

}  // namespace zelk::textio
