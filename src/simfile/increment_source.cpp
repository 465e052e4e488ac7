// The decoder stage: increment groups decoded ahead of the main thread.

#include "simfile/increment_source.hpp"

#include <system_error>
#include <vector>

namespace zelk {

// The flows buffers in flight: the increment values' own, those of the
// groups decoded and not yet taken, and those the column worker's batches
// hold (kBatchIncrements times the ring's batches, and the one being
// filled): 1 + 8 + 4 x 8 + 7.
class FlowsPool : public std::enable_shared_from_this<FlowsPool> {
 public:
  static constexpr int kFlows = 48;
  // A buffer, waited for while every one is held; none once stopped.
  std::shared_ptr<NetworkFlows> take() {
    std::unique_ptr<NetworkFlows> f;
    {
      textio::MutexLock lk(m_);
      while (!stopped_ && free_.empty() && made_ >= kFlows) lk.wait(back_);
      if (stopped_) return nullptr;
      if (free_.empty()) {
        ++made_;
      } else {
        f = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!f) f = std::make_unique<NetworkFlows>();
    std::shared_ptr<FlowsPool> self = shared_from_this();
    return std::shared_ptr<NetworkFlows>(f.release(), [self](NetworkFlows* p) { self->giveBack(p); });
  }
  void stop() {
    {
      textio::MutexLock lk(m_);
      stopped_ = true;
    }
    back_.notify_all();
  }

 private:
  void giveBack(NetworkFlows* p) {
    std::unique_ptr<NetworkFlows> f(p);
    {
      textio::MutexLock lk(m_);
      free_.push_back(std::move(f));
    }
    back_.notify_all();
  }
  textio::Mutex m_;
  std::vector<std::unique_ptr<NetworkFlows>> free_ ZELK_GUARDED_BY(m_);
  int made_ ZELK_GUARDED_BY(m_) = 0;
  bool stopped_ ZELK_GUARDED_BY(m_) = false;
  std::condition_variable back_;
};

IncrementSource::IncrementSource(RunState& st) : st_(st), pool_(std::make_shared<FlowsPool>()) {}

bool IncrementSource::decode(DecodedIncrement& d) {
  if (shape_.full) {
    d.flows = pool_->take();
    if (!d.flows) return false;
  }
  DecodeIncrement(read_, shape_, d);
  return true;
}

IncrementSource::~IncrementSource() {
  {
    textio::MutexLock lk(m_);
    stop_ = true;
  }
  pool_->stop();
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
    if (!decode(d)) return false;  // (never: only the destructor stops the pool)
    return ApplyIncrement(st_, shape_, d);
  }
  {
    textio::MutexLock lk(m_);
    mainWaits_ = true;
    while (decoded_ == taken_ && !passEnded_) lk.wait(ready_);
    mainWaits_ = false;
    if (decoded_ == taken_) return false;  // the pass was over
  }
  // The buffer is the main thread's until it is given back, also when its
  // effects end the run.
  struct GiveBack {
    IncrementSource& s;
    ~GiveBack() {
      bool wake = false;
      {
        textio::MutexLock lk(s.m_);
        s.freed_ = ++s.taken_;
        wake = s.decoderWaits_ && s.decoded_ - s.freed_ <= kBuffers / 2;
      }
      if (wake) s.room_.notify_one();
    }
  } giveBack{*this};
  return ApplyIncrement(st_, shape_, *ring_[taken_ % kBuffers]);
}

void IncrementSource::run() {
  for (;;) {
    DecodedIncrement* d = nullptr;
    {
      textio::MutexLock lk(m_);
      while (!stop_ && passEnded_) lk.wait(room_);
      if (!stop_ && decoded_ - freed_ >= kBuffers) {
        decoderWaits_ = true;
        while (!stop_ && decoded_ - freed_ > kBuffers / 2) lk.wait(room_);
        decoderWaits_ = false;
      }
      if (stop_) return;
      d = ring_[decoded_ % kBuffers].get();
    }
    try {
      if (!decode(*d)) return;
    } catch (...) {
      d->ending.kind = DecodeEnding::kFault;
      d->fault = std::current_exception();
    }
    bool wake = false;
    {
      textio::MutexLock lk(m_);
      ++decoded_;
      if (d->ending.kind != DecodeEnding::kWhole) passEnded_ = true;
      wake = mainWaits_;
    }
    if (wake) ready_.notify_one();
  }
}

}  // namespace zelk
