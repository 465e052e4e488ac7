// The stage of line blocks: threads that make blocks of lines ahead of the
// main thread, which takes them in order.

#include "textio/block_stage.hpp"

#include <algorithm>

namespace zelk::textio {

namespace {
// Threads of a stage at most, whatever the processors.
constexpr int kMostThreads = 16;
// Slots for blocks at least, whatever the threads.
constexpr std::size_t kLeastSlots = 16;
}  // namespace

BlockStage::~BlockStage() {
  threads_.stop([this] {
    {
      MutexLock lk(m_);
      stop_ = true;
    }
    work_.notify_all();
  });
}

void BlockStage::startThreads() {
  const int want = std::min(sys_.cores() - 2, kMostThreads);
  // Two blocks a thread ahead, and room for the blocks of a few queued
  // reports besides.
  slots_.resize(want > 0 ? std::max<std::size_t>(2 * static_cast<std::size_t>(want), kLeastSlots) : 1);
  {
    MutexLock lk(m_);
    ready_.assign(slots_.size(), 0);
  }
  if (threads_.start(want, [this](int) { work(); }) == 0) slots_.resize(1);
}

void BlockStage::work() {
  for (;;) {
    std::size_t i = 0, local = 0;
    bool another = false;
    std::shared_ptr<const Make> make;
    {
      MutexLock lk(m_);
      while (!stop_ && !(next_ < count_ && next_ < taken_ + slots_.size())) lk.wait(work_);
      if (stop_) return;
      i = next_++;
      ++busy_;
      for (const Job& j : jobs_)
        if (i < j.end) {
          make = j.make;
          local = i - j.first;
          break;
        }
      another = next_ < count_ && next_ < taken_ + slots_.size();
    }
    // The threads wake each other, a thread for each block there is to
    // give out, so that the caller wakes one at most.
    if (another) work_.notify_one();
    Slot& s = slots_[i % slots_.size()];
    s.block.clear();
    s.fault = nullptr;
    try {
      (*make)(local, s.block);
    } catch (...) {
      s.fault = std::current_exception();
    }
    make.reset();
    {
      MutexLock lk(m_);
      ready_[i % slots_.size()] = 1;
      --busy_;
    }
    made_.notify_one();
  }
}

bool BlockStage::inLine() {
  if (!threads_.tried()) startThreads();
  return threads_.inLine();
}

void BlockStage::queue(std::size_t n, std::shared_ptr<const Make> make) {
  MainThreadClaim on(main_);
  if (n == 0) return;
  {
    MutexLock lk(m_);
    jobs_.push_back(Job{std::move(make), count_, count_ + n});
    count_ += n;
  }
  queuedHere_ += n;
  work_.notify_one();  // who takes a block wakes the next thread
}

void BlockStage::takeQueued(const Take& take, bool wait, const std::function<bool()>& mayStart) {
  MainThreadClaim on(main_);
  // However it ends, the stage is left with nothing queued that it could
  // still be making.
  struct Drop {
    BlockStage& s;
    bool done = false;
    ~Drop() {
      if (!done) s.drop();
    }
  } drop{*this};
  while (takenHere_ < queuedHere_) {
    const std::size_t slot = takenHere_ % slots_.size();
    std::size_t local = 0;
    {
      MutexLock lk(m_);
      local = takenHere_ - jobs_.front().first;
      if (!ready_[slot] && !wait) break;
    }
    if (!wait && local == 0 && mayStart && !mayStart()) break;
    {
      MutexLock lk(m_);
      while (!ready_[slot]) lk.wait(made_);
      ready_[slot] = 0;
    }
    Slot& s = slots_[slot];
    if (s.fault) std::rethrow_exception(s.fault);
    take(local, s.block);
    ++takenHere_;
    std::shared_ptr<const Make> done;  // let go outside the lock
    bool more = false;
    {
      MutexLock lk(m_);
      const bool windowFull = next_ == taken_ + slots_.size();
      taken_ = takenHere_;
      if (jobs_.front().end == taken_) {
        done = std::move(jobs_.front().make);
        jobs_.pop_front();
      }
      more = windowFull && next_ < count_;
    }
    if (more) work_.notify_one();  // the block it waited for room for may be made
  }
  drop.done = true;
}

void BlockStage::drop() {
  MainThreadClaim on(main_);
  std::deque<Job> jobs;
  {
    MutexLock lk(m_);
    count_ = next_;  // nothing more is given out
    while (busy_ > 0) lk.wait(made_);
    jobs.swap(jobs_);
    count_ = next_ = taken_ = 0;
    std::fill(ready_.begin(), ready_.end(), 0);
  }
  queuedHere_ = takenHere_ = 0;
}

void BlockStage::run(std::size_t n, const Make& make, const Take& take) {
  if (n == 0) return;
  if (inLine()) {
    LineBlock& b = slots_[0].block;
    for (std::size_t i = 0; i < n; ++i) {
      b.clear();
      make(i, b);
      take(i, b);
    }
    return;
  }
  // The caller's make, kept without being owned: every block of it is
  // taken, or dropped with no thread still making one, before run returns.
  queue(n, std::shared_ptr<const Make>(&make, [](const Make*) {}));
  takeQueued(take, true);
}

}  // namespace zelk::textio
