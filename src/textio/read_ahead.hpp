#pragma once
// Reading a binary file ahead of the program, on a thread of its own.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <utility>

#include "textio/stage_threads.hpp"
#include "textio/system_calls.hpp"
#include "textio/thread_safety.hpp"

namespace zelk::textio {

// Once a read goes on from the one before, the pieces of the file that
// follow the window are read in order, each with pread into a buffer of a
// small ring, with room before it for the rest of the window. The program
// takes a piece as its window only where the file still holds it as read,
// and reads a piece itself where reading it failed, so that what it reads is
// the file as it stands.
//
// Each buffer of the ring is in one of four states:
//   Free     no piece: the reader thread may take it;
//   Reading  the reader thread fills it (with the lock not held);
//   Ready    it holds a piece, queued for next() in file order;
//   Window   the program's window lies in it.
// The reader thread runs run() only: Free -> Reading -> Ready (or back to
// Free where a restart dropped the read). The program's thread calls every
// other member: take() makes the first Ready buffer the Window (the Window
// before goes back to Free), releaseWindow() and restart() give buffers back.
// Every state is changed under the one lock.
//
// A piece returned by next() stays valid, and in place, until the next call
// of take(), releaseWindow() or restart(); after take() it is the window and
// stays so until the next take(), releaseWindow() or restart().
class ReadAhead {
 public:
  static constexpr std::size_t kPiece = 1024 * 1024;
  static constexpr std::size_t kHead = 256 * 1024;  // room for the window's last bytes
  static constexpr int kBuffers = 4;
  struct Piece {
    std::byte* data = nullptr;  // the piece's first byte, AlignedLike its offset, at least kHead into its buffer
    std::uint64_t start = 0;    // its file offset
    std::size_t len = 0;        // less than kPiece where the file ended or reading failed
    bool failed = false;
  };
  ReadAhead(SystemCalls& sys, int fd);  // throws std::system_error where no thread can be had
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();
  // Pieces from `at` on; those read before are dropped. The window's
  // buffer stays the window's.
  void restart(std::uint64_t at) ZELK_EXCLUDES(m_);
  // The next piece, waited for; nothing after the one where the file ended.
  const Piece* next() ZELK_EXCLUDES(m_);
  // The next piece becomes the window; the buffer of the window before
  // goes back to the ring.
  void take() ZELK_EXCLUDES(m_);
  // The window is no longer in a buffer of the ring.
  void releaseWindow() ZELK_EXCLUDES(m_);
  // Nothing more is read until a restart; the pieces read are dropped.
  void pause() ZELK_EXCLUDES(m_);

 private:
  enum class Use { Free, Reading, Ready, Window };
  void run() ZELK_EXCLUDES(m_);
  // The first Free buffer, or -1 where there is none or nothing to read.
  int freeBuffer() const ZELK_REQUIRES(m_);
  // Whether a buffer was freed.
  bool freeWindow() ZELK_REQUIRES(m_);
  // The pieces read go back to the ring, and a read under way is dropped.
  void dropReady() ZELK_REQUIRES(m_);
  SystemCalls& sys_;
  const int fd_;
  // Buffer b belongs to the stage that use_[b] names: its bytes are read
  // and written without the lock by that stage alone. Each is made when
  // first read into.
  std::unique_ptr<std::byte[]> buffers_[kBuffers];
  Mutex m_;
  Use use_[kBuffers] ZELK_GUARDED_BY(m_) = {};
  std::deque<std::pair<int, Piece>> ready_ ZELK_GUARDED_BY(m_);
  std::uint64_t nextAt_ ZELK_GUARDED_BY(m_) = 0;  // where the next read starts
  unsigned gen_ ZELK_GUARDED_BY(m_) = 0;  // counts restarts: a read of an earlier one is dropped
  bool ended_ ZELK_GUARDED_BY(m_) = true;  // nothing to read until a restart
  bool stop_ ZELK_GUARDED_BY(m_) = false;
  std::condition_variable work_;    // a buffer freed, a restart, or stop_
  std::condition_variable filled_;  // a piece ready, or the file ended
  StageThreads threads_;  // the one reader thread
};

}  // namespace zelk::textio
