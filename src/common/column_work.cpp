#include "common/column_work.hpp"

#include <algorithm>
#include <cfenv>
#include <system_error>

namespace zelk {

ColumnWorker::ColumnWorker(Accumulators& acc) : acc_(acc) {}

ColumnWorker::~ColumnWorker() {
  {
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

ColumnWorker::Batch& ColumnWorker::filling() {
  Batch& b = ring_[handed_ % kRing];
  if (!filling_) {
    {
      std::unique_lock<std::mutex> lk(m_);
      done_cv_.wait(lk, [&] { return handed_ - done_ < kRing; });
    }
    b.increments.clear();
    b.nodesUsed = 0;
    b.branchesUsed = 0;
    b.ends.clear();
    b.misfits.clear();
    filling_ = true;
  }
  return b;
}

void ColumnWorker::handOver() {
  filling_ = false;
  if (!inline_ && !thread_.joinable()) {
    try {
      std::fenv_t env;  // the worker computes under the same rounding and flush-to-zero modes
      std::fegetenv(&env);
      thread_ = std::thread([this, env] {
        std::fesetenv(&env);
        run();
      });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    Batch& b = ring_[handed_ % kRing];
    work(b);
    misfits_.insert(misfits_.end(), b.misfits.begin(), b.misfits.end());
    ++handed_;
    ++done_;
    return;
  }
  {
    std::lock_guard<std::mutex> lk(m_);
    ++handed_;
  }
  work_.notify_one();
}

int ColumnWorker::settle() {
  if (filling_) handOver();
  std::unique_lock<std::mutex> lk(m_);
  done_cv_.wait(lk, [&] { return done_ == handed_; });
  if (misfits_.empty()) return 0;
  // Those of one batch come node texts first, then branch texts.
  std::sort(misfits_.begin(), misfits_.end());
  const auto end = std::upper_bound(misfits_.begin(), misfits_.end(), bound_);
  const int n = static_cast<int>(end - misfits_.begin());
  misfits_.erase(misfits_.begin(), end);
  return n;
}

void ColumnWorker::run() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    work_.wait(lk, [&] { return stop_ || done_ < handed_; });
    if (done_ == handed_) return;  // stopped with nothing left
    Batch& b = ring_[done_ % kRing];
    lk.unlock();
    work(b);
    lk.lock();
    misfits_.insert(misfits_.end(), b.misfits.begin(), b.misfits.end());
    ++done_;
    done_cv_.notify_one();
  }
}

void ColumnWorker::work(Batch& b) const {
  const textio::FixedFit& nodeFit = NodeTextFit();
  const textio::FixedFit& currentFit = CurrentTextFit();
  const int* v = b.nodes.data();
  const BranchColumn* c = b.branches.data();
  const BranchEndMatch* e = b.ends.data();
  for (Increment& inc : b.increments) {
    const NetworkFlows& f = *inc.flows;
    for (int k = 1; k <= inc.nodes; ++k, ++v) {
      const Complex volts = *v != 0 ? f.VNODE(*v) : Complex{};
      const float magnitude = TakeNodeColumn(acc_, inc.step, k, Magnitude(volts));
      if (!nodeFit(magnitude / 1000.0f)) b.misfits.push_back(Place(inc.number, k, kNodeText));
    }
    for (int i = 0; i < inc.branches; ++i, ++c) {
      float start, end;
      Magnitudes(f.CBRNS(c->j), f.CBRNE(c->j), start, end);
      TakeBranchColumns(acc_, inc.step, c->j, start, end);
      for (int i = 0; i < c->ends; ++i, ++e) {
        IncrementHistories::Row row = *inc.row;
        row.setBRSTORE(e->item, e->start ? start : end);
      }
      if (!currentFit(start)) b.misfits.push_back(Place(inc.number, i + 1, kStartText));
      if (!currentFit(end)) b.misfits.push_back(Place(inc.number, i + 1, kEndText));
    }
    inc.flows.reset();
  }
}

}  // namespace zelk
