#include "textio/text_output.hpp"

#include <unistd.h>


namespace zelk::textio {

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = retryWrite([&] { return ::write(fd, p, n); });
    if (k < 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool TextOutput::handOff() {
  MainThreadClaim on(main_);
  if (!waitUntil(sent_ >= kInFlight ? sent_ - kInFlight + 1 : 0)) {
    out_.clear();
    return false;
  }
  std::swap(out_, flight_[sent_ % kInFlight]);
  out_.clear();
  prepare();
  writer_.post(*this, sent_++);
  return true;
}

bool TextOutput::flush() {
  MainThreadClaim on(main_);
  bool ok = waitUntil(sent_);
  if (out_.empty()) return ok;
  if (ok) ok = writeAll(fd_, out_.data(), out_.size());
  out_.clear();
  return ok;
}

void TextOutput::writeSlot(std::uint64_t k) {
  bool after;
  {
    MutexLock lk(m_);
    after = failedAt_ < k;
  }
  const TextBuffer& b = flight_[k % kInFlight];
  const bool ok = !after && writeAll(fd_, b.data(), b.size());
  // (notified under the lock: the waiter may end the file once it sees the count)
  MutexLock lk(m_);
  if (!ok && failedAt_ > k) failedAt_ = k;
  done_ = k + 1;
  written_.notify_all();
}

bool TextOutput::waitUntil(std::uint64_t until) {
  MutexLock lk(m_);
  if (done_ < until) {
    writer_.wake();
    while (done_ < until) lk.wait(written_);
  }
  if (failedAt_ >= until || failReported_) return true;
  failReported_ = true;
  return false;
}

OutputWriter::~OutputWriter() {
  threads_.stop([this] {
    {
      MutexLock lk(m_);
      stop_ = true;
    }
    work_.notify_one();
  });
}

void OutputWriter::post(TextOutput& f, std::uint64_t k) {
  if (!threads_.tried()) threads_.start(1, [this](int) { run(); });
  if (threads_.inLine()) {
    f.writeSlot(k);  // no thread to be had: the write is made here
    return;
  }
  {
    MutexLock lk(m_);
    queue_.push_back(Job{&f, k, -1});
    // The writer is woken for two buffers at a time, or by a wait: waking
    // a sleeping thread costs more than a write of one buffer.
    if (queue_.size() < 2) return;
  }
  work_.notify_one();
}

void OutputWriter::release(int fd) {
  if (!threads_.tried()) threads_.start(1, [this](int) { run(); });
  if (threads_.inLine()) {
    sys_.closeUnwritten(fd);
    return;
  }
  {
    MutexLock lk(m_);
    queue_.push_back(Job{nullptr, 0, fd});
  }
  work_.notify_one();
}

void OutputWriter::run() {
  for (;;) {
    Job next{};
    {
      MutexLock lk(m_);
      while (!stop_ && queue_.empty()) lk.wait(work_);
      if (queue_.empty()) return;
      next = queue_.front();
      queue_.pop_front();
    }
    if (next.file)
      next.file->writeSlot(next.k);
    else
      sys_.closeUnwritten(next.fd);
  }
}

}  // namespace zelk::textio
