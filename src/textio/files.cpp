// The file table: opening and closing by file number, buffered text output,
// text input, length-framed binary records read through a window, and the
// endings of a run.

#include "textio/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "textio/layout_items.hpp"

namespace zelk::textio {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// A binary file is read in pieces of at least this size (more where one
// record needs more).
constexpr std::size_t kRefill = 64 * 1024;
constexpr char kCrLf[] = "\r\n";

// The name without leading blanks and without trailing blanks and NULs.
std::string_view trimName(std::string_view name) {
  std::size_t b = 0;
  while (b < name.size() && name[b] == ' ') ++b;
  std::size_t e = name.size();
  while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\0')) --e;
  return name.substr(b, e - b);
}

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

std::string absolutePath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  if (ec) return name;
  return p.lexically_normal().string();
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// A text file's output buffer: characters beyond its size are room for the
// line being built there, never filled in advance.
class TextBuffer {
 public:
  bool empty() const { return size_ == 0; }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  void clear() { size_ = 0; }
  // At least n characters in all; the first `keep` characters after the
  // size are kept too.
  void reserve(std::size_t n, std::size_t keep = 0) {
    if (n <= cap_) return;
    std::unique_ptr<char[]> d(new char[n]);
    if (size_ + keep > 0) std::memcpy(d.get(), data_.get(), size_ + keep);
    data_ = std::move(d);
    cap_ = n;
  }
  // The room after the size, at least `need` characters.
  std::span<char> room(std::size_t need, std::size_t keep) {
    if (cap_ - size_ < need) reserve(size_ + (need > cap_ ? need : cap_), keep);
    return {data_.get() + size_, cap_ - size_};
  }
  // Makes n characters after the size (built in the room) part of it.
  void commit(std::size_t n) { size_ += n; }
  void append(const char* p, std::size_t n) {
    std::memcpy(room(n, 0).data(), p, n);
    size_ += n;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, cap_ = 0;
};

}  // namespace

// Writes the full output buffers of the text files on a thread of its own,
// in the order they are handed over, so that the copies into the system
// overlap the work. A file has at most kInFlight buffers in flight, numbered
// in turn: a hand-over first waits for the write of the buffer kInFlight
// before it, and every point that needs the file's bytes in place for all of
// them; a failed write is reported by the first such wait that covers it, so
// always at the same point of a run. Nothing after a failed write of a file
// is written to it. The thread starts with the first hand-over.
class OutputWriter {
 public:
  static constexpr std::size_t kInFlight = 3;
  OutputWriter() = default;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();
  // Writes the buffer numbered f.sent (in its slot of f.flight).
  void post(FileEntry& f);
  // Waits until the buffers of f numbered below `until` are written; false
  // when one of them failed and no wait has said so yet.
  bool wait(FileEntry& f, std::uint64_t until);

 private:
  void run();
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::pair<FileEntry*, std::uint64_t>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// Reads a binary file ahead of the program on a thread of its own, once a
// read goes on from the one before: the pieces of the file that follow the
// window, in order, each read with pread into a buffer of a small ring, with
// room before it for the rest of the window. The program takes a piece as
// its window only where the file still holds it as read (its size is looked
// at then), and reads a piece itself where reading it failed, so that what
// it reads is the file as it stands.
class ReadAhead {
 public:
  static constexpr std::size_t kPiece = 1024 * 1024;
  static constexpr std::size_t kHead = 256 * 1024;  // room for the window's last bytes
  static constexpr int kBuffers = 4;
  struct Piece {
    std::byte* data = nullptr;  // the piece's first byte, kHead into its buffer
    std::uint64_t start = 0;    // its file offset
    std::size_t len = 0;        // less than kPiece where the file ended or reading failed
    bool failed = false;
  };
  explicit ReadAhead(int fd);  // throws std::system_error where no thread can be had
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();
  // Pieces from `at` on; those read before are dropped. The window's
  // buffer stays the window's.
  void restart(std::uint64_t at);
  // The next piece, waited for; nothing after the one where the file ended.
  const Piece* next();
  // The next piece becomes the window; the buffer of the window before
  // goes back to the ring.
  void take();
  // The window is no longer in a buffer of the ring.
  void releaseWindow();

 private:
  enum class Use { Free, Reading, Ready, Window };
  void run();
  int fd_;
  std::unique_ptr<std::byte[]> buffers_[kBuffers];
  Use use_[kBuffers] = {};
  std::deque<std::pair<int, Piece>> ready_;
  std::uint64_t nextAt_ = 0;  // where the next read starts
  unsigned gen_ = 0;          // counts restarts: a read of an earlier one is dropped
  bool ended_ = true;         // nothing to read until a restart
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable work_, filled_;
  std::thread thread_;
};

struct FileEntry {
  int unit = 0;
  std::string name;  // as opened, trimmed
  std::string path;  // absolute and normalised, for diagnostics
  FileKind kind = FileKind::Text;
  int fd = -1;
  bool regular = false;

  // Text output: lines wait here until the buffer is full, when it is handed
  // to the writer, or the file is flushed. The first write cuts the file at
  // the position written, so that the lines written are the file's last ones.
  TextBuffer out;
  bool writing = false;
  OutputWriter* writer = nullptr;
  TextBuffer flight[OutputWriter::kInFlight];  // buffer k in slot k % kInFlight
  std::uint64_t sent = 0;                      // buffers handed over
  std::uint64_t done = 0;                      // of them written (these three under the writer's lock)
  std::uint64_t failedAt = UINT64_MAX;         // the first that failed
  bool failReported = false;

  // Text input.
  std::vector<char> in;
  std::size_t inPos = 0, inLen = 0;
  std::uint64_t readOffset = 0;  // file position of the next line
  bool inEnd = false;

  // Binary input: a window on the file's bytes, read with pread from the
  // file as it stands at each read, so that a file that shrinks under the
  // run reads as a file that ends there. The window lies in a buffer of its
  // own or in a piece read ahead. Memory stays within the largest piece a
  // read needs, however long the file is.
  std::unique_ptr<std::byte[]> win;
  std::size_t winCap = 0;
  const std::byte* winData = nullptr;  // the window's first byte
  std::uint64_t winStart = 0;          // its file offset
  std::size_t winLen = 0;              // bytes of the file in the window
  std::uint64_t pos = 0;               // the next record
  bool broken = false;                 // a damaged record was met: nothing after it is read
  std::unique_ptr<ReadAhead> ahead;    // once the file is longer than one piece
  bool streaming = false;              // the pieces ahead start where the window ends

  enum class Got { All, Short, Failed };

  // Makes the bytes at [at, at + n) of the file stand in the window, keeping
  // those it already holds. Short when the file ends before at + n (the
  // window then holds what there is from `at` on), Failed when reading fails.
  Got fetch(std::uint64_t at, std::size_t n) {
    if (at >= winStart && at - winStart <= winLen && winLen - (at - winStart) >= n) return Got::All;
    Got got;
    if (fromAhead(at, n, got)) return got;
    return readHere(at, n);
  }

  // The window moved to the next piece read ahead, where [at, at + n)
  // goes on from the window; false where the file must be read here. A
  // read that passes over bytes after the window (a record only framed) is
  // made here, and reading ahead waits for the next read that goes on from
  // the one before: reading only the framing of records reads no more of
  // the file than that.
  bool fromAhead(std::uint64_t at, std::size_t n, Got& got) {
    if (!streaming || at < winStart) return false;
    const std::uint64_t end = winStart + winLen;
    if (at > end) return false;
    const std::size_t keep = at < end ? static_cast<std::size_t>(end - at) : 0;
    if (keep > ReadAhead::kHead) return false;
    const ReadAhead::Piece* p = ahead->next();
    if (!p || p->failed) return false;
    const std::uint64_t pieceEnd = p->start + p->len;
    // The file must still hold the piece as read: not shorter, and no
    // longer where the piece ended with it.
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return false;
    const auto size = static_cast<std::uint64_t>(sb.st_size);
    if (p->len == ReadAhead::kPiece ? size < pieceEnd : size != pieceEnd) return false;
    if (keep > 0) std::memcpy(p->data - keep, winData + (at - winStart), keep);
    winData = p->data - keep + (at + keep - p->start);
    winStart = at;
    winLen = static_cast<std::size_t>(pieceEnd - at);
    const bool ended = p->len < ReadAhead::kPiece;
    ahead->take();
    if (winLen >= n) {
      got = Got::All;
      return true;
    }
    if (ended) {
      got = Got::Short;
      return true;
    }
    return false;  // a read longer than the piece
  }

  Got readHere(std::uint64_t at, std::size_t n) {
    const bool goesOn = at >= winStart && at - winStart <= winLen;
    std::size_t keep = 0;
    const std::byte* from = nullptr;
    if (at >= winStart && at - winStart < winLen) {
      keep = winLen - static_cast<std::size_t>(at - winStart);
      from = winData + (at - winStart);
    }
    streaming = false;
    const std::size_t target = std::max(n, kRefill);
    if (target > winCap && n > kRefill) {
      // Room for no more than the file holds: a length word that promises
      // more than that is a damaged record, not a request for memory.
      struct stat sb {};
      if (::fstat(fd, &sb) != 0) return Got::Failed;
      const auto size = static_cast<std::uint64_t>(sb.st_size);
      if (size < at || size - at < n) {
        winData = from;
        winStart = at;
        winLen = keep;
        return Got::Short;
      }
    }
    if (target > winCap) {
      std::unique_ptr<std::byte[]> bigger(new std::byte[target]);
      if (keep > 0) std::memcpy(bigger.get(), from, keep);
      win = std::move(bigger);
      winCap = target;
    } else if (keep > 0 && from != win.get()) {
      std::memmove(win.get(), from, keep);
    }
    if (ahead) ahead->releaseWindow();
    winData = win.get();
    winStart = at;
    winLen = keep;
    while (winLen < target) {
      const ssize_t k = ::pread(fd, win.get() + winLen, target - winLen, static_cast<off_t>(at + winLen));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return Got::Failed;
      if (k == 0) break;
      winLen += static_cast<std::size_t>(k);
    }
    // A file read on from the window, that goes on, is read ahead from here.
    if (goesOn && winLen == target) readOnFrom(at + winLen);
    return winLen >= n ? Got::All : Got::Short;
  }

  void readOnFrom(std::uint64_t at) {
    if (!ahead) {
      try {
        ahead = std::make_unique<ReadAhead>(fd);
      } catch (const std::system_error&) {
        return;  // no thread to be had: every read is made here
      }
    }
    ahead->restart(at);
    streaming = true;
  }

  // The next read starts again at the file's first byte.
  void rewindRecords() {
    pos = 0;
    broken = false;
    if (ahead) ahead->releaseWindow();
    winData = nullptr;
    winStart = 0;
    winLen = 0;
    if (ahead) readOnFrom(0);
  }
  const std::byte* at(std::uint64_t offset) const { return winData + (offset - winStart); }

  // Hands the full buffer to the writer; false when the file's write
  // before failed (what is buffered is then dropped).
  bool handOff() {
    const std::size_t k = OutputWriter::kInFlight;
    if (!writer->wait(*this, sent >= k ? sent - k + 1 : 0)) {
      out.clear();
      return false;
    }
    std::swap(out, flight[sent % k]);
    out.clear();
    if (out.capacity() < kBufferSize) out.reserve(kBufferSize + 1024);
    writer->post(*this);
    return true;
  }
  // Sends what is buffered and waits for it; false when the platform
  // failed a write of the file since the last flush.
  bool flush() {
    bool ok = writer->wait(*this, sent);
    if (out.empty()) return ok;
    if (ok) ok = writeAll(fd, out.data(), out.size());
    out.clear();
    return ok;
  }
  bool release() {
    bool ok = flush();
    ahead.reset();
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    fd = -1;
    return ok;
  }
};

OutputWriter::~OutputWriter() {
  {
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void OutputWriter::post(FileEntry& f) {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // No thread to be had: the write is made here.
        const TextBuffer& b = f.flight[f.sent % kInFlight];
        if (f.failedAt == UINT64_MAX && !writeAll(f.fd, b.data(), b.size())) f.failedAt = f.sent;
        f.done = ++f.sent;
        return;
      }
    }
    queue_.emplace_back(&f, f.sent++);
    // The writer is woken for two buffers at a time, or by a wait: waking
    // a sleeping thread costs more than a write of one buffer.
    if (queue_.size() < 2) return;
  }
  work_.notify_one();
}

bool OutputWriter::wait(FileEntry& f, std::uint64_t until) {
  std::unique_lock<std::mutex> lk(m_);
  if (f.done < until) {
    work_.notify_one();
    done_.wait(lk, [&] { return f.done >= until; });
  }
  if (f.failedAt >= until || f.failReported) return true;
  f.failReported = true;
  return false;
}

void OutputWriter::run() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const auto [f, k] = queue_.front();
    queue_.pop_front();
    const bool after = f->failedAt < k;
    lk.unlock();
    const TextBuffer& b = f->flight[k % kInFlight];
    const bool ok = !after && writeAll(f->fd, b.data(), b.size());
    lk.lock();
    if (!ok && f->failedAt > k) f->failedAt = k;
    f->done = k + 1;
    done_.notify_all();
  }
}

ReadAhead::ReadAhead(int fd) : fd_(fd) {
  for (auto& b : buffers_) b.reset(new std::byte[kHead + kPiece]);
  thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void ReadAhead::restart(std::uint64_t at) {
  {
    std::lock_guard<std::mutex> lk(m_);
    for (auto& [b, piece] : ready_) use_[b] = Use::Free;
    ready_.clear();
    ++gen_;
    nextAt_ = at;
    ended_ = false;
  }
  work_.notify_one();
}

const ReadAhead::Piece* ReadAhead::next() {
  std::unique_lock<std::mutex> lk(m_);
  if (ready_.empty() && !ended_) {
    work_.notify_one();
    filled_.wait(lk, [&] { return !ready_.empty() || ended_; });
  }
  return ready_.empty() ? nullptr : &ready_.front().second;
}

void ReadAhead::take() {
  {
    std::lock_guard<std::mutex> lk(m_);
    for (Use& u : use_)
      if (u == Use::Window) u = Use::Free;
    use_[ready_.front().first] = Use::Window;
    ready_.pop_front();
    // The reader is woken for two free buffers at a time, or by a wait.
    if (std::count(std::begin(use_), std::end(use_), Use::Free) < 2) return;
  }
  work_.notify_one();
}

void ReadAhead::releaseWindow() {
  {
    std::lock_guard<std::mutex> lk(m_);
    for (Use& u : use_)
      if (u == Use::Window) u = Use::Free;
  }
  work_.notify_one();
}

void ReadAhead::run() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    int b = -1;
    work_.wait(lk, [&] {
      if (stop_) return true;
      if (ended_) return false;
      for (b = 0; b < kBuffers; ++b)
        if (use_[b] == Use::Free) return true;
      return false;
    });
    if (stop_) return;
    use_[b] = Use::Reading;
    const unsigned gen = gen_;
    Piece p;
    p.data = buffers_[b].get() + kHead;
    p.start = nextAt_;
    nextAt_ += kPiece;
    lk.unlock();
    while (p.len < kPiece) {
      const ssize_t k = ::pread(fd_, p.data + p.len, kPiece - p.len, static_cast<off_t>(p.start + p.len));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) p.failed = true;
      if (k <= 0) break;
      p.len += static_cast<std::size_t>(k);
    }
    lk.lock();
    if (gen != gen_) {
      use_[b] = Use::Free;
      continue;
    }
    use_[b] = Use::Ready;
    ready_.emplace_back(b, p);
    if (p.len < kPiece) ended_ = true;
    filled_.notify_one();
  }
}

// ---------------------------------------------------------------- status texts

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

// ---------------------------------------------------------------- records

RecordReader& RecordReader::rawRest(void* dst, std::size_t n) {
  if (status_ != 0) return *this;
  if (measuring_) {
    pos_ += n;
    wanted_ = std::max(wanted_, pos_);
    return *this;
  }
  // Only the bytes read of the record are at hand: a read that kept fewer
  // than it fills here is short.
  std::size_t left = pos_ < data_.size() ? data_.size() - pos_ : 0;
  std::size_t k = n <= left ? n : left;
  if (k > 0) std::memcpy(dst, data_.data() + pos_, k);
  pos_ += k;
  if (k < n) status_ = ST_SHORT_RECORD;
  return *this;
}

RecordReader& RecordReader::skip(std::size_t n) {
  if (status_ != 0) return *this;
  if (measuring_) {
    pos_ += n;
    return *this;
  }
  std::size_t left = size_ - pos_;
  std::size_t k = n <= left ? n : left;
  pos_ += k;
  if (k < n) status_ = ST_SHORT_RECORD;
  return *this;
}

std::span<const std::byte> RecordReader::next(std::size_t n) {
  if (measuring_) {
    wanted_ = std::max(wanted_, pos_ + n);
    return {};
  }
  if (status_ != 0 || pos_ > data_.size() || data_.size() - pos_ < n) return {};
  std::span<const std::byte> s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

// ---------------------------------------------------------------- the table

Files::Files() : Files(std::cout, std::cerr) {}
Files::Files(std::ostream& out, std::ostream& err)
    : out_(&out), err_(&err), writer_(std::make_unique<OutputWriter>()) {}
Files::~Files() { closeAll(); }

FileEntry* Files::find(int unit) const {
  auto it = open_.find(unit);
  return it == open_.end() ? nullptr : it->second.get();
}

int Files::open(int unit, std::string_view rawName, OpenMode mode, FileKind kind) {
  if (unit == UNIT_STDOUT || unit == UNIT_STDERR) return ST_OPEN_FAILURE;
  std::string_view trimmed = trimName(rawName);
  if (trimmed.empty()) return ST_NOT_FOUND;
  if (trimmed.find('\0') != std::string_view::npos) return ST_NAME_ERROR;
  if (find(unit)) close(unit);
  std::string name(trimmed);

  // A file opened as existing is an input: it is only read, so a pipe
  // holds no write end of this run's own and reaches its end. A file read as
  // records is read twice and must be a regular file; it is opened without
  // waiting for a pipe's writer, so that a pipe is refused at once. So is the
  // scratch number, which only deletes.
  int flags = O_CLOEXEC;
  if (mode == OpenMode::Existing) {
    flags |= O_RDONLY;
    if (kind == FileKind::Binary || unit == UNIT_SCRATCH) flags |= O_NONBLOCK;
  } else {
    flags |= O_RDWR | O_CREAT;
    if (mode == OpenMode::New) flags |= O_EXCL;
  }
  int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return statusOfErrno(errno);
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode) || (kind == FileKind::Binary && !S_ISREG(sb.st_mode))) {
    ::close(fd);
    return ST_OPEN_FAILURE;
  }

  auto f = std::make_unique<FileEntry>();
  f->unit = unit;
  f->name = name;
  f->path = absolutePath(name);
  f->kind = kind;
  f->fd = fd;
  f->regular = S_ISREG(sb.st_mode);
  f->writer = writer_.get();
  open_[unit] = std::move(f);
  return ST_OK;
}

void Files::close(int unit) {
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
  auto it = open_.find(unit);
  if (it == open_.end()) return ST_OK;
  std::string name = it->second->name;
  it->second->release();
  open_.erase(it);
  if (::unlink(name.c_str()) != 0) return statusOfErrno(errno);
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
  FileEntry* f = find(unit);
  if (!f) return;
  if (f->kind == FileKind::Binary) {
    // Read anew from the file: it may have changed since.
    f->rewindRecords();
    return;
  }
  if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  if (::lseek(f->fd, 0, SEEK_SET) < 0 && f->regular) fail(ST_READ_ERROR, unit);
  f->writing = false;
  f->inPos = f->inLen = 0;
  f->readOffset = 0;
  f->inEnd = false;
}

void Files::endfile(int unit) {
  FileEntry* f = find(unit);
  if (!f || f->kind != FileKind::Text) return;
  if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  if (!f->regular) return;
  off_t at = f->writing ? ::lseek(f->fd, 0, SEEK_CUR) : static_cast<off_t>(f->readOffset);
  if (at < 0 || ::ftruncate(f->fd, at) != 0) fail(ST_WRITE_ERROR, unit);
}

void Files::closeAll() noexcept {
  for (auto& [unit, f] : open_) f->release();
  open_.clear();
  flushConsole();
}

void Files::closeEvery() {
  while (!open_.empty()) close(open_.begin()->first);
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
  for (auto& [unit, f] : open_)
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  flushConsole();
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
    TextBuffer& out = f_.out;
    if (text.data() == out.data() + out.size()) {
      out.commit(text.size());
    } else {
      out.append(text.data(), text.size());
    }
    std::memcpy(out.room(2, 0).data(), kCrLf, 2);
    out.commit(2);
    if (out.size() >= kBufferSize && !f_.handOff()) files_.fail(ST_WRITE_ERROR, f_.unit);
  }
  std::span<char> room(std::size_t need, std::size_t keep) override { return f_.out.room(need, keep); }

 private:
  Files& files_;
  FileEntry& f_;
};

FileEntry& Files::textTarget(int unit) {
  FileEntry* f = find(unit);
  if (!f || f->kind != FileKind::Text || f->fd < 0) fail(ST_WRITE_ERROR, unit);
  if (!f->writing) {
    // The first write after opening, a rewind or reading: the file ends
    // after the lines written from here on.
    f->writing = true;
    if (f->regular) {
      if (::lseek(f->fd, static_cast<off_t>(f->readOffset), SEEK_SET) < 0) fail(ST_WRITE_ERROR, unit);
      // Only a file that goes on beyond is cut: a file cut to its own length
      // (a new one, to nothing) would have everything written to it sent to
      // the disk at its close, on file systems that take a cut to nothing
      // as a file being replaced.
      struct stat sb {};
      const bool longer = ::fstat(f->fd, &sb) != 0 || static_cast<std::uint64_t>(sb.st_size) > f->readOffset;
      if (longer && ::ftruncate(f->fd, static_cast<off_t>(f->readOffset)) != 0 && errno != EINVAL && errno != EBADF)
        fail(ST_WRITE_ERROR, unit);
    }
    f->inPos = f->inLen = 0;
    if (f->out.capacity() < kBufferSize) f->out.reserve(kBufferSize + 1024);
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
  toUnit(unit, [&](LineSink& sink) { overflow = formatLines(layout, values, sink); });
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
  // The first line is built straight in the variable, and the rest of the
  // variable set to blanks; a longer one or a second line is an overflow of
  // the variable.
  class VariableSink : public LineSink {
   public:
    VariableSink(std::span<char> var, std::string& buffer) : var_(var), buffer_(buffer) {}
    std::string& lineBuffer() override { return buffer_; }
    std::span<char> room(std::size_t need, std::size_t keep) override {
      if (lines_ == 0 && need <= var_.size()) return var_;
      std::span<char> r = LineSink::room(need, keep);
      if (lines_ == 0 && keep > 0 && r.data() != var_.data()) std::memcpy(r.data(), var_.data(), keep);
      return r;
    }
    void line(std::string_view text) override {
      if (lines_++ > 0) return;
      const std::size_t n = text.size() < var_.size() ? text.size() : var_.size();
      if (text.data() != var_.data()) std::memcpy(var_.data(), text.data(), n);
      std::fill(var_.begin() + static_cast<std::ptrdiff_t>(n), var_.end(), ' ');
      tooLong_ = text.size() > var_.size();
    }
    bool overflowed() const { return tooLong_ || lines_ > 1; }

   private:
    std::span<char> var_;
    std::string& buffer_;
    std::size_t lines_ = 0;
    bool tooLong_ = false;
  } sink(var, intoLine_);
  const bool overflow = formatLines(layout, values, sink);
  if (overflow) diagnostic("error", ST_OUTPUT_CONVERSION, UNIT_INTERNAL, pathOf(UNIT_INTERNAL));
  if (sink.overflowed()) fail(ST_TEXT_OVERFLOW, UNIT_INTERNAL);
}

void Files::conversionDiagnostic(int unit) { diagnostic("error", ST_OUTPUT_CONVERSION, unit, pathOf(unit)); }

void Files::writeEach(std::span<const int> units, const Layout& layout, std::span<const Value> values) {
  class KeepSink : public LineSink {
   public:
    KeepSink(std::string& lines, std::vector<std::size_t>& ends, std::string& buffer)
        : lines_(lines), ends_(ends), buffer_(buffer) {
      lines_.clear();
      ends_.clear();
    }
    std::string& lineBuffer() override { return buffer_; }
    void line(std::string_view text) override {
      lines_.append(text);
      ends_.push_back(lines_.size());
    }

   private:
    std::string& lines_;
    std::vector<std::size_t>& ends_;
    std::string& buffer_;
  } keep(eachLines_, eachEnds_, eachLine_);
  if (formatLines(layout, values, keep)) {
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
  if (f->kind != FileKind::Text) return ST_READ_ERROR;
  if (f->inEnd) return ST_EOF;
  if (f->writing) {
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    f->readOffset = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    f->writing = false;
  }
  if (f->in.size() < kBufferSize) f->in.resize(kBufferSize);

  // Keeps the line's first var.size() + 1 bytes: enough for the variable
  // and for the CR that may stand before the LF.
  std::string kept;
  const std::size_t keep = var.size() + 1;
  std::uint64_t length = 0;
  char last = '\0';
  bool any = false, gotLf = false;
  while (!gotLf) {
    if (f->inPos == f->inLen) {
      ssize_t k;
      do k = ::read(f->fd, f->in.data(), f->in.size());
      while (k < 0 && errno == EINTR);
      if (k < 0) return ST_READ_ERROR;
      if (k == 0) break;
      f->inPos = 0;
      f->inLen = static_cast<std::size_t>(k);
    }
    any = true;
    const char* b = f->in.data() + f->inPos;
    std::size_t avail = f->inLen - f->inPos;
    const void* lf = std::memchr(b, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) : avail;
    if (kept.size() < keep) kept.append(b, take < keep - kept.size() ? take : keep - kept.size());
    if (take > 0) last = b[take - 1];
    length += take;
    std::size_t used = take + (lf ? 1 : 0);
    f->inPos += used;
    f->readOffset += used;
    gotLf = lf != nullptr;
  }
  if (!any) {
    f->inEnd = true;
    return ST_EOF;
  }
  if (length > 0 && last == '\r') --length;
  if (length == 1 && kept[0] == '\x1a') {
    f->inEnd = true;
    return ST_EOF;
  }
  std::size_t n = length < var.size() ? static_cast<std::size_t>(length) : var.size();
  std::memcpy(var.data(), kept.data(), n);
  std::fill(var.begin() + static_cast<std::ptrdiff_t>(n), var.end(), ' ');
  return ST_OK;
}

// ---------------------------------------------------------------- binary input

int Files::readRecord(int unit, Record& rec, std::size_t want) {
  FileEntry* f = find(unit);
  if (!f) return ST_NOT_FOUND;
  if (f->kind != FileKind::Binary) return ST_READ_ERROR;
  rec.view_ = {};
  rec.joined_.clear();
  rec.size_ = 0;
  if (f->broken) return ST_EOF;

  using Got = FileEntry::Got;
  auto word = [&](std::uint64_t at) {
    std::uint32_t u;
    std::memcpy(&u, f->at(at), 4);
    return static_cast<std::int32_t>(u);
  };
  auto magnitude = [](std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v); };
  auto damaged = [&] {
    rec.view_ = {};
    rec.joined_.clear();
    rec.size_ = 0;
    f->broken = true;  // nothing after a damaged record is read
    return ST_READ_ERROR;
  };

  std::uint64_t p = f->pos;
  std::size_t size = 0;
  bool first = true;
  for (;;) {
    const Got lead4 = f->fetch(p, 4);
    if (lead4 == Got::Short && first && f->winLen == 0) return ST_EOF;
    if (lead4 != Got::All) return damaged();  // a part of a length word, or the continuation missing
    const std::int32_t lead = word(p);
    const auto len = static_cast<std::size_t>(magnitude(lead));
    const std::size_t take = std::min(len, want - std::min(want, rec.joined_.size()));
    if (first && lead >= 0 && take == len) {
      // A record in one segment, read whole: handed back where it lies.
      if (f->fetch(p, 8 + len) != Got::All) return damaged();
      if (magnitude(word(p + 4 + len)) != static_cast<std::int64_t>(len)) return damaged();
      rec.view_ = std::span<const std::byte>(f->at(p + 4), len);
      rec.size_ = len;
      f->pos = p + 8 + len;
      return ST_OK;
    }
    if (take > 0) {
      if (f->fetch(p + 4, take) != Got::All) return damaged();
      rec.joined_.insert(rec.joined_.end(), f->at(p + 4), f->at(p + 4) + take);
    }
    if (f->fetch(p + 4 + len, 4) != Got::All) return damaged();
    if (magnitude(word(p + 4 + len)) != static_cast<std::int64_t>(len)) return damaged();
    size += len;
    p += 8 + len;
    first = false;
    if (lead >= 0) break;
  }
  rec.view_ = rec.joined_;
  rec.size_ = size;
  f->pos = p;
  return ST_OK;
}

void Files::readRecordOrFail(int unit, Record& rec, std::size_t want) {
  int st = readRecord(unit, rec, want);
  if (st == ST_EOF) fail(ST_EOF_DURING_READ, unit);
  if (st != ST_OK) fail(st, unit);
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

void writeSevereLine(std::ostream& err, int status, std::string_view text, std::string_view detail) noexcept {
  try {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, status);
    err << "zelk: severe (" << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)) << "): " << text
        << detail << kCrLf;
  } catch (...) {
  }
}

void Files::consoleBarrier() {
  if (!barrier_ || inBarrier_) return;
  inBarrier_ = true;
  try {
    barrier_();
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
  flushConsole();
  throw RunEnd{status};
}

void Files::fail(int status, int unit) {
  diagnostic(status == ST_OUTPUT_CONVERSION ? "error" : "severe", status, unit, pathOf(unit));
  flushConsole();
  throw RunEnd{status};
}

// ---------------------------------------------------------------- names as entries

namespace {

// The name as the platform takes it, or nothing for a name that can name no
// file (empty after trimming, or holding a NUL).
std::optional<std::string> entryName(std::string_view rawName) {
  std::string_view trimmed = trimName(rawName);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

Files::FileId idOf(const struct stat& sb) {
  return {static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
}

}  // namespace

Files::EntryKind Files::entryKind(std::string_view rawName) const {
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || ::lstat(name->c_str(), &sb) != 0) return EntryKind::Missing;
  if (S_ISDIR(sb.st_mode)) return EntryKind::Folder;
  if (S_ISREG(sb.st_mode)) return EntryKind::Regular;
  if (S_ISLNK(sb.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

std::optional<Files::FileId> Files::resolvedId(std::string_view rawName) const {
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || ::stat(name->c_str(), &sb) != 0) return std::nullopt;
  return idOf(sb);
}

std::optional<Files::FileId> Files::entryId(std::string_view rawName) const {
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || ::lstat(name->c_str(), &sb) != 0) return std::nullopt;
  return idOf(sb);
}

bool Files::holdsOpen(const FileId& id, int except) const {
  for (const auto& [unit, f] : open_) {
    struct stat sb {};
    if (unit != except && f->fd >= 0 && ::fstat(f->fd, &sb) == 0 && idOf(sb) == id) return true;
  }
  return false;
}

int Files::openEntry(int unit, std::string_view rawName) {
  const auto name = entryName(rawName);
  if (!name) return trimName(rawName).empty() ? ST_NOT_FOUND : ST_NAME_ERROR;
  if (find(unit)) close(unit);
  struct stat sb {};
  if (::lstat(name->c_str(), &sb) != 0) return statusOfErrno(errno);
  const bool link = S_ISLNK(sb.st_mode);
  if (!link && !S_ISREG(sb.st_mode)) return ST_OPEN_FAILURE;
  // A link is opened as itself; a file is opened without blocking, so that
  // one replaced by a pipe meanwhile is found rather than waited on.
  const int flags = link ? O_PATH | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(name->c_str(), flags);
  if (fd < 0) return statusOfErrno(errno);
  struct stat now {};
  if (::fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
    ::close(fd);
    return ST_OPEN_FAILURE;
  }
  auto f = std::make_unique<FileEntry>();
  f->unit = unit;
  f->name = *name;
  f->path = absolutePath(*name);
  f->fd = fd;
  f->regular = !link;
  f->writer = writer_.get();
  open_[unit] = std::move(f);
  return ST_OK;
}

int Files::lockUnit(int unit) {
  FileEntry* f = find(unit);
  if (!f || !f->regular) return ST_OK;
  while (::flock(f->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return ST_OPEN_FAILURE;
  }
  return ST_OK;
}

}  // namespace zelk::textio
