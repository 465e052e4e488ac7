#pragma once
// The output side of a text file: lines built in a buffer, and full buffers
// written on a thread of their own.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "textio/stage_threads.hpp"
#include "textio/system_calls.hpp"
#include "textio/thread_safety.hpp"

namespace zelk::textio {

// A text file's buffer is handed over when it holds this many characters.
inline constexpr std::size_t kTextBuffer = 256 * 1024;

// Writes all n bytes at p, going on after an interrupted or partial write;
// false when the platform failed the write.
[[nodiscard]] bool writeAll(int fd, const char* p, std::size_t n);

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

class OutputWriter;

// The lines of one text file wait in its buffer until the buffer is full,
// when it is handed to the writer, or the file is flushed. A file has at
// most kInFlight buffers in flight, numbered in turn: a hand-over first waits
// for the write of the buffer kInFlight before it, and a flush for all of
// them; a failed write is reported by the first such wait that covers it, so
// always at the same point of a run. Nothing after a failed write of a file
// is written to it.
class TextOutput {
 public:
  static constexpr std::size_t kInFlight = 3;
  static constexpr std::size_t kFirstBuffer = 8 * 1024;
  TextOutput(OutputWriter& writer, int fd) : writer_(writer), fd_(fd) {}
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Where lines are built and kept until they are handed over.
  TextBuffer& buffer() {
    MainThreadClaim on(main_);
    return out_;
  }
  // The buffer ready for writing: a small one for a file that has handed
  // none over yet (it grows as lines fill it), then at its full size.
  void prepare() {
    MainThreadClaim on(main_);
    const std::size_t want = sent_ > 0 ? kTextBuffer + 1024 : kFirstBuffer;
    if (out_.capacity() < want) out_.reserve(want);
  }
  bool full() const {
    MainThreadClaim on(main_);
    return out_.size() >= kTextBuffer;
  }
  // Hands the buffer to the writer; false when a write of the file before
  // failed (what is buffered is then dropped).
  [[nodiscard]] bool handOff();
  // Sends what is buffered and waits for it; false when the platform
  // failed a write of the file since the last flush.
  [[nodiscard]] bool flush();

 private:
  friend class OutputWriter;
  // Writes buffer k: on the writer's thread, or here where it has none.
  void writeSlot(std::uint64_t k) ZELK_EXCLUDES(m_);
  // Waits until the buffers numbered below `until` are written; false when
  // one of them failed and no wait has said so yet.
  [[nodiscard]] bool waitUntil(std::uint64_t until) ZELK_EXCLUDES(m_);

  OutputWriter& writer_;
  const int fd_;
  // The program's thread's alone: the buffer being filled and the count of
  // buffers handed over.
  MainThread main_;
  TextBuffer out_ ZELK_GUARDED_BY(main_);
  std::uint64_t sent_ ZELK_GUARDED_BY(main_) = 0;
  // Buffer k in slot k % kInFlight, handed over whole: the writer's thread
  // reads it from its hand-over until done_ passes k, the program's thread
  // at no other time.
  TextBuffer flight_[kInFlight];
  Mutex m_;
  std::condition_variable written_;                  // done_ grew
  std::uint64_t done_ ZELK_GUARDED_BY(m_) = 0;       // buffers written
  std::uint64_t failedAt_ ZELK_GUARDED_BY(m_) = UINT64_MAX;  // the first that failed
  bool failReported_ ZELK_GUARDED_BY(m_) = false;
};

// Writes the handed-over buffers of the text files on a thread of its own,
// in the order they are handed over, so that the copies into the system
// overlap the work; and closes the descriptors of deleted files handed to
// it, in the same order, so that the system lets go of a large file's
// storage there, before any buffer handed over after it is written. The
// thread is tried for once, at the first hand-over or descriptor; where none
// can be had, every buffer of the run is written as it is handed over, and
// every descriptor closed.
class OutputWriter {
 public:
  explicit OutputWriter(SystemCalls& sys) : sys_(sys), threads_(sys) {}
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();
  // Buffer k of `f` is to be written.
  void post(TextOutput& f, std::uint64_t k) ZELK_EXCLUDES(m_);
  // `fd`, of a file whose name is deleted and that nothing was written to
  // through it, is to be closed.
  void release(int fd) ZELK_EXCLUDES(m_);
  // A wait for a buffer: the thread must not sleep on what is queued.
  void wake() { work_.notify_one(); }

 private:
  // Buffer k of `file` to write, or, with no file, `fd` to close.
  struct Job {
    TextOutput* file;
    std::uint64_t k;
    int fd;
  };
  void run() ZELK_EXCLUDES(m_);
  SystemCalls& sys_;
  StageThreads threads_;  // the one thread, tried for by post() or release()
  Mutex m_;
  std::condition_variable work_;  // a job queued, or stop_
  std::deque<Job> queue_ ZELK_GUARDED_BY(m_);
  bool stop_ ZELK_GUARDED_BY(m_) = false;
};

}  // namespace zelk::textio
