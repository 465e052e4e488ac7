// The decoder stage: increment groups decoded ahead of the main thread.

#include "simfile/increment_source.hpp"

#include <system_error>

namespace zelk {

IncrementSource::~IncrementSource() {
  {
    textio::MutexLock lk(m_);
    stop_ = true;
  }
  room_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void IncrementSource::start(bool full) {
  // The decoder is idle: the pass before has ended (or none has started).
  shape_ = IncrementShape::of(st_.net, full);
  read_ = ReadsOf(st_.files, UNIT_YAF);
  for (auto& b : ring_)
    if (!b) b = std::make_unique<DecodedIncrement>();
  taken_ = 0;
  if (!threadTried_) {
    threadTried_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inLine_ = true;
    }
  }
  if (inLine_) return;
  {
    textio::MutexLock lk(m_);
    decoded_ = 0;
    freed_ = 0;
    passEnded_ = false;
  }
  room_.notify_one();
}

bool IncrementSource::next() {
  if (inLine_) {
    DecodedIncrement& d = *ring_[0];
    DecodeIncrement(read_, shape_, d);
    return ApplyIncrement(st_, shape_, d);
  }
  {
    textio::MutexLock lk(m_);
    while (decoded_ == taken_ && !passEnded_) lk.wait(ready_);
    if (decoded_ == taken_) return false;  // the pass was over
  }
  // The buffer is the main thread's until it is given back, also when its
  // effects end the run.
  struct GiveBack {
    IncrementSource& s;
    ~GiveBack() {
      {
        textio::MutexLock lk(s.m_);
        s.freed_ = ++s.taken_;
      }
      s.room_.notify_one();
    }
  } giveBack{*this};
  return ApplyIncrement(st_, shape_, *ring_[taken_ % kBuffers]);
}

void IncrementSource::run() {
  for (;;) {
    DecodedIncrement* d = nullptr;
    {
      textio::MutexLock lk(m_);
      while (!stop_ && (passEnded_ || decoded_ - freed_ >= kBuffers)) lk.wait(room_);
      if (stop_) return;
      d = ring_[decoded_ % kBuffers].get();
    }
    try {
      DecodeIncrement(read_, shape_, *d);
    } catch (...) {
      d->ending.kind = DecodeEnding::kFault;
      d->fault = std::current_exception();
    }
    {
      textio::MutexLock lk(m_);
      ++decoded_;
      if (d->ending.kind != DecodeEnding::kWhole) passEnded_ = true;
    }
    ready_.notify_one();
  }
}

}  // namespace zelk
