// The stage of line blocks: threads that make blocks of lines ahead of the
// main thread, which takes them in order.

#include "textio/block_stage.hpp"

#include <algorithm>
#include <cfenv>

namespace zelk::textio {

namespace {
// Threads of a stage at most, whatever the processors.
constexpr int kMostThreads = 16;
}  // namespace

BlockStage::~BlockStage() {
  {
    MutexLock lk(m_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void BlockStage::startThreads() {
  tried_ = true;
  const int want = std::min(sys_.cores() - 2, kMostThreads);
  slots_.resize(want > 0 ? 2 * static_cast<std::size_t>(want) : 1);
  {
    MutexLock lk(m_);
    ready_.assign(slots_.size(), 0);
  }
  std::fenv_t env;  // the threads format under the same rounding and flush-to-zero modes
  std::fegetenv(&env);
  for (int k = 0; k < want; ++k) {
    std::thread t;
    if (!sys_.startThread(t, [this, env] {
          std::fesetenv(&env);
          work();
        }))
      break;
    threads_.push_back(std::move(t));
  }
}

void BlockStage::work() {
  for (;;) {
    std::size_t i = 0;
    const Make* make = nullptr;
    {
      MutexLock lk(m_);
      while (!stop_ && !(make_ && next_ < count_ && next_ < taken_ + slots_.size())) lk.wait(work_);
      if (stop_) return;
      i = next_++;
      ++busy_;
      make = make_;
    }
    Slot& s = slots_[i % slots_.size()];
    s.block.clear();
    s.fault = nullptr;
    try {
      (*make)(i, s.block);
    } catch (...) {
      s.fault = std::current_exception();
    }
    {
      MutexLock lk(m_);
      ready_[i % slots_.size()] = 1;
      --busy_;
    }
    made_.notify_one();
  }
}

bool BlockStage::inLine() {
  if (!tried_) startThreads();
  return threads_.empty();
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
  {
    MutexLock lk(m_);
    make_ = &make;
    count_ = n;
    next_ = 0;
    taken_ = 0;
    std::fill(ready_.begin(), ready_.end(), 0);
  }
  work_.notify_all();
  // However run ends, no thread takes another number, and none is still
  // making a block (whose make lives in the caller's frame) when it returns.
  struct Finish {
    BlockStage& s;
    ~Finish() {
      MutexLock lk(s.m_);
      s.make_ = nullptr;
      s.count_ = 0;
      while (s.busy_ > 0) lk.wait(s.made_);
    }
  } finish{*this};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = i % slots_.size();
    {
      MutexLock lk(m_);
      while (!ready_[slot]) lk.wait(made_);
      ready_[slot] = 0;
    }
    Slot& s = slots_[slot];
    if (s.fault) std::rethrow_exception(s.fault);
    take(i, s.block);
    {
      MutexLock lk(m_);
      taken_ = i + 1;
    }
    work_.notify_one();  // one more block may be made
  }
}

}  // namespace zelk::textio
