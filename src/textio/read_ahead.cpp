/*
 * Reads a file ahead of the program on one reader thread, one piece per buffer of a small ring.
 * The thread reads into a Free buffer with the lock released and queues it as Ready; next() waits
 * for the front piece and take() makes it the window. gen_ ties each read to the restart it began
 * under, so restarts and pauses discard reads still under way.
 */
#include "textio/read_ahead.hpp"

#include <algorithm>
#include <iterator>
#include <new>
#include <system_error>

namespace zelk::textio {

ReadAhead::ReadAhead(SystemCalls& sys, int fd) : sys_(sys), fd_(fd), threads_(sys) {
  // A start that gives 0 threads throws, so the reader loop has a thread to run on.
  if (threads_.start(1, [this](int) { run(); }) == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

ReadAhead::~ReadAhead() {
  threads_.stop([this] {
    {
      MutexLock lk(m_);
      // stop_ is set under the lock so that run() cannot miss it between its check and its wait.
      stop_ = true;
    }
    work_.notify_one();
  });
}

void ReadAhead::restart(std::uint64_t at) {
  {
    MutexLock lk(m_);
    dropReady();
    nextAt_ = at;
    ended_ = false;
  }
  work_.notify_one();
}

void ReadAhead::pause() {
  MutexLock lk(m_);
  dropReady();
  ended_ = true;
}

void ReadAhead::dropReady() {
  for (auto& [b, piece] : ready_) use_[b] = Use::Free;
  ready_.clear();
  // A buffer still Reading is left as it is; the raised gen_ makes run() free it when its read
  // returns.
  ++gen_;
}

const ReadAhead::Piece* ReadAhead::next() {
  MutexLock lk(m_);
  if (ready_.empty() && !ended_) {
    work_.notify_one();
    while (ready_.empty() && !ended_) lk.wait(filled_);
  }
  return ready_.empty() ? nullptr : &ready_.front().second;
}

bool ReadAhead::freeWindow() {
  bool freed = false;
  for (Use& u : use_)
    if (u == Use::Window) {
      u = Use::Free;
      freed = true;
    }
  return freed;
}

void ReadAhead::take() {
  {
    MutexLock lk(m_);
    freeWindow();
    use_[ready_.front().first] = Use::Window;
    ready_.pop_front();
    // The reader is woken for two free buffers at a time, or by a wait.
    if (std::count(std::begin(use_), std::end(use_), Use::Free) < 2) return;
  }
  work_.notify_one();
}

void ReadAhead::releaseWindow() {
  {
    MutexLock lk(m_);
    // Nothing for the reader thread to do where no buffer was freed.
    if (!freeWindow()) return;
  }
  work_.notify_one();
}

int ReadAhead::freeBuffer() const {
  if (ended_) return -1;
  for (int b = 0; b < kBuffers; ++b)
    if (use_[b] == Use::Free) return b;
  return -1;
}

void ReadAhead::run() {
  for (;;) {
    int b = -1;
    unsigned gen = 0;
    Piece p;
    {
      MutexLock lk(m_);
      while (!stop_ && (b = freeBuffer()) < 0) lk.wait(work_);
      if (stop_) return;
      use_[b] = Use::Reading;
      gen = gen_;
      p.start = nextAt_;
      // Advanced under the lock, so the next buffer claimed reads the following piece while this
      // one is still being read.
      nextAt_ += kPiece;
    }
    // A buffer that cannot be had is a failed read: the program reads the
    // piece itself.
    if (!buffers_[b]) buffers_[b].reset(new (std::nothrow) std::byte[kHead + kPiece + kReadSlack]);
    p.failed = !buffers_[b];
    p.data = p.failed ? nullptr : AlignedLike(buffers_[b].get() + kHead, p.start);
    while (!p.failed && p.len < kPiece) {
      const ssize_t k = sys_.pread(fd_, p.data + p.len, kPiece - p.len, static_cast<off_t>(p.start + p.len));
      if (k < 0) p.failed = true;
      if (k <= 0) break;
      p.len += static_cast<std::size_t>(k);
    }
    MutexLock lk(m_);
    if (gen != gen_) {
      use_[b] = Use::Free;
      continue;
    }
    use_[b] = Use::Ready;
    ready_.emplace_back(b, p);
    // A short piece, whether the file ended or a read failed, ends reading: freeBuffer gives -1
    // from then on, and next() gives nullptr once the queue is empty.
    if (p.len < kPiece) ended_ = true;
    filled_.notify_one();
  }
}

}  // namespace zelk::textio
