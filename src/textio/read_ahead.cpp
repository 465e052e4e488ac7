#include "textio/read_ahead.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace zelk::textio {

ReadAhead::ReadAhead(SystemCalls& sys, int fd) : sys_(sys), fd_(fd) {
  for (auto& b : buffers_) b.reset(new std::byte[kHead + kPiece]);
  if (!sys_.startThread(thread_, [this] { run(); }))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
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
      const ssize_t k = sys_.pread(fd_, p.data + p.len, kPiece - p.len, static_cast<off_t>(p.start + p.len));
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

}  // namespace zelk::textio
