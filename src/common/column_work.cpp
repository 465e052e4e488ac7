#include "common/column_work.hpp"

#include <algorithm>
#include <cfenv>

namespace zelk {

using textio::MutexLock;

ColumnWorker::ColumnWorker(Accumulators& acc, IncrementHistories& hist, textio::SystemCalls& sys)
    : acc_(acc), hist_(hist), sys_(sys) {}

ColumnWorker::~ColumnWorker() {
  {
    MutexLock lk(m_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

ColumnWorker::Batch& ColumnWorker::filling() {
  Batch& b = ring_[sent_ % kRing];
  if (!filling_) {
    {
      MutexLock lk(m_);
      while (handed_ - done_ >= kRing) lk.wait(done_cv_);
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
    std::fenv_t env;  // the worker computes under the same rounding and flush-to-zero modes
    std::fegetenv(&env);
    inline_ = !sys_.startThread(thread_, [this, env] {
      std::fesetenv(&env);
      run();
    });
  }
  Batch& b = ring_[sent_++ % kRing];
  if (inline_) {
    work(b);
    MutexLock lk(m_);
    misfits_.insert(misfits_.end(), b.misfits.begin(), b.misfits.end());
    ++handed_;
    ++done_;
    return;
  }
  {
    MutexLock lk(m_);
    ++handed_;
  }
  work_.notify_one();
}

ColumnWorker::Settled ColumnWorker::settle() {
  if (filling_) handOver();
  MutexLock lk(m_);
  while (done_ != handed_) lk.wait(done_cv_);
  const SettledColumns columns(acc_, hist_);
  if (misfits_.empty()) return {columns, 0};
  // Those of one batch come node texts first, then branch texts.
  std::sort(misfits_.begin(), misfits_.end());
  const auto end = std::upper_bound(misfits_.begin(), misfits_.end(), bound_);
  const int n = static_cast<int>(end - misfits_.begin());
  misfits_.erase(misfits_.begin(), end);
  return {columns, n};
}

void ColumnWorker::run() {
  for (;;) {
    Batch* b = nullptr;
    {
      MutexLock lk(m_);
      while (!stop_ && done_ == handed_) lk.wait(work_);
      if (done_ == handed_) return;  // stopped with nothing left
      b = &ring_[done_ % kRing];
    }
    work(*b);
    MutexLock lk(m_);
    misfits_.insert(misfits_.end(), b->misfits.begin(), b->misfits.end());
    ++done_;
    done_cv_.notify_one();
  }
}

void ColumnWorker::work(Batch& b) const {
  const textio::FixedFit& nodeFit = NodeTextFit();
  const textio::FixedFit& currentFit = CurrentTextFit();
  const Complex* v = b.nodes.data();
  const BranchCurrents* c = b.branches.data();
  const BranchEndMatch* e = b.ends.data();
  for (const Increment& inc : b.increments) {
    for (int k = 1; k <= inc.nodes; ++k, ++v) {
      const float magnitude = TakeNodeColumn(acc_, inc.step, k, Magnitude(*v));
      if (!nodeFit(magnitude / 1000.0f)) b.misfits.push_back(place(inc.number, k, kNodeText));
    }
    for (int i = 0; i < inc.branches; ++i, ++c) {
      float start, end;
      Magnitudes(c->start, c->end, start, end);
      TakeBranchColumns(acc_, inc.step, c->j, start, end);
      for (int i = 0; i < c->ends; ++i, ++e) {
        IncrementHistories::Row row = *inc.row;
        row.setBRSTORE(e->item, e->start ? start : end);
      }
      if (!currentFit(start)) b.misfits.push_back(place(inc.number, i + 1, kStartText));
      if (!currentFit(end)) b.misfits.push_back(place(inc.number, i + 1, kEndText));
    }
  }
}

}  // namespace zelk
