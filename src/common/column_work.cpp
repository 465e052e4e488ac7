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
      if (handed_ - done_ >= kRing) {
        wantDone_ = handed_ - kHalf;
        while (done_ < wantDone_) lk.wait(done_cv_);
        wantDone_ = 0;
      }
      doneSeen_ = done_;
    }
    b.increments.clear();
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
  bool wake = false;
  {
    MutexLock lk(m_);
    ++handed_;
    wake = workerWaits_ && handed_ - done_ >= kHalf;
  }
  if (wake) work_.notify_one();
}

std::uint64_t ColumnWorker::add(const ColumnStep& s, std::optional<IncrementHistories::Row> row,
                                const WalkPlan& plan, const NetworkFlows& flows) {
  Batch& b = filling();
  b.increments.push_back(Increment{s, row, plan.columns, &flows, ++added_});
  lent_ = &flows;
  lentBatch_ = sent_;
  if (b.increments.size() >= kBatchIncrements) handOver();
  return added_;
}

void ColumnWorker::reclaim(FlowsBuffer& flows, bool keepValues) {
  if (lent_ == nullptr || &*flows != lent_) return;
  lent_ = nullptr;
  std::size_t i = 0;
  const auto findFree = [&] {
    for (i = 0; i < kept_.size(); ++i)
      if (keptBatch_[i] == kNone || keptBatch_[i] < doneSeen_) return true;
    return false;
  };
  if (!findFree()) {
    {
      MutexLock lk(m_);
      doneSeen_ = done_;
    }
    if (!findFree()) {
      kept_.emplace_back();
      keptBatch_.push_back(kNone);
    }
  }
  if (keepValues) *kept_[i] = *flows;
  kept_[i].swap(flows);
  keptBatch_[i] = lentBatch_;
}

ColumnWorker::Settled ColumnWorker::settle() {
  if (filling_) handOver();
  MutexLock lk(m_);
  if (done_ != handed_) {
    settling_ = true;
    if (workerWaits_) work_.notify_one();
    wantDone_ = handed_;
    while (done_ != handed_) lk.wait(done_cv_);
    wantDone_ = 0;
    settling_ = false;
  }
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
      if (done_ == handed_) {  // caught up: wait for half the ring, or for settle()
        workerWaits_ = true;
        while (!stop_ && handed_ - done_ < kHalf && !(settling_ && handed_ != done_)) lk.wait(work_);
        workerWaits_ = false;
        if (done_ == handed_) return;  // stopped with nothing left
      }
      b = &ring_[done_ % kRing];
    }
    work(*b);
    MutexLock lk(m_);
    misfits_.insert(misfits_.end(), b->misfits.begin(), b->misfits.end());
    ++done_;
    if (wantDone_ != 0 && done_ >= wantDone_) done_cv_.notify_one();
  }
}

void ColumnWorker::work(Batch& b) const {
  const textio::FixedFit& nodeFit = NodeTextFit();
  const textio::FixedFit& currentFit = CurrentTextFit();
  for (const Increment& inc : b.increments) {
    const NetworkFlows& flows = *inc.flows;
    const WalkPlan::Columns& plan = *inc.columns;
    int k = 0;
    for (const int m : plan.nodes) {
      ++k;
      const float magnitude = TakeNodeColumn(acc_, inc.step, k, m == 0 ? 0.0f : Magnitude(flows.VNODE(m)));
      if (!nodeFit(magnitude / 1000.0f)) b.misfits.push_back(place(inc.number, k, kNodeText));
    }
    const BranchEndMatch* e = plan.ends.data();
    int i = 0;
    for (const WalkPlan::Branch& br : plan.branches) {
      ++i;
      const BranchFlow& c = flows.CBRN(br.j);
      float start, end;
      Magnitudes(c.start, c.end, start, end);
      TakeBranchColumns(acc_, inc.step, br.j, start, end);
      if (inc.row) {
        IncrementHistories::Row row = *inc.row;
        for (int n = 0; n < br.ends; ++n, ++e) row.setBRSTORE(e->item, e->start ? start : end);
      }
      if (!currentFit(start)) b.misfits.push_back(place(inc.number, i, kStartText));
      if (!currentFit(end)) b.misfits.push_back(place(inc.number, i, kEndText));
    }
  }
}

}  // namespace zelk
