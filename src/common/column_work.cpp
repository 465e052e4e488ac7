/*
 * Works out the node and branch columns of each increment on worker threads, or on the main thread
 * when there are none. The main thread adds increments to the batch at sent_ in a ring of kRing
 * batches and hands a batch over when it holds kBatchIncrements, counting it in handed_. Each
 * worker works its share of every handed batch, and done_ is the least count of batches that all
 * workers have finished. filling() waits while the ring is full, and reclaim() keeps lent flows
 * alive until their batch is done. settle() hands over a partly filled batch, waits for all of
 * them and returns the settled view with the count of misfits.
 */
#include "common/column_work.hpp"

#include <algorithm>

namespace zelk {

using textio::MutexLock;

namespace {

// The workers for P processors: none on one (the main thread works the
// columns out itself), else half of those the main thread, the decoder and
// the writer leave, at least one and at most four.
int WorkersFor(int processors) { return processors <= 1 ? 0 : std::clamp((processors - 3) / 2, 1, 4); }

}  // namespace

// Threads start lazily at the first hand-over, not here.
ColumnWorker::ColumnWorker(Accumulators& acc, IncrementHistories& hist, textio::SystemCalls& sys)
    : acc_(acc), hist_(hist), sys_(sys), threads_(sys) {}

ColumnWorker::~ColumnWorker() {
  // stop_ is set under the lock before the wake-up, so a worker cannot check it and then miss the
  // notify.
  threads_.stop([this] {
    {
      MutexLock lk(m_);
      stop_ = true;
    }
    work_.notify_all();
  });
}

ColumnWorker::Batch& ColumnWorker::filling() {
  // Reuses the ring slot only after its batch was worked. A full ring waits until done_ reaches
  // handed_ minus kHalf, not just one batch, so the main thread blocks less often.
  Batch& b = ring_[sent_ % kRing];
  if (!filling_) {
    {
      MutexLock lk(m_);
      if (handed_ - done_ >= kRing) {
        wantDone_ = handed_ - kHalf;
        while (done_ < wantDone_) lk.wait(done_cv_);
        wantDone_ = 0;
      }
      // doneSeen_ snapshots done_ so reclaim() can test free buffers without the lock.
      doneSeen_ = done_;
    }
    b.increments.clear();
    for (std::vector<std::uint64_t>& m : b.misfits) m.clear();
    filling_ = true;
  }
  return b;
}

void ColumnWorker::startWorkers() {
  // Workers for 8 cores: (8 - 3) / 2 = 2; for 2 cores the result 0 is clamped to 1; for 16 it is
  // clamped to 4.
  const int started = threads_.start(WorkersFor(sys_.cores()), [this](int w) { run(w); });
  // Set before the first hand-over: each worker takes its share of as many
  // as started.
  MutexLock lk(m_);
  workers_ = started;
}

void ColumnWorker::handOver() {
  filling_ = false;
  if (!threads_.tried()) startWorkers();
  Batch& b = ring_[sent_++ % kRing];
  if (threads_.inLine()) {
    // Inline, one worker does the whole plan and its branch-end slots. handed_ and done_ rise
    // together, so settle() never waits.
    work(b, 0, 1, inlineRange_);
    MutexLock lk(m_);
    misfits_.insert(misfits_.end(), b.misfits[0].begin(), b.misfits[0].end());
    ++handed_;
    ++done_;
    return;
  }
  bool wake = false;
  {
    MutexLock lk(m_);
    ++handed_;
    // Workers sleep until wakeAt_ batches exist, so they are woken once per half ring, not per
    // batch.
    if (waiting_ > 0 && handed_ >= wakeAt_) {
      wakeAt_ = kNone;
      wake = true;
    }
  }
  if (wake) work_.notify_all();
}

std::uint64_t ColumnWorker::add(const ColumnStep& s, std::optional<IncrementHistories::Row> row,
                                const WalkPlan& plan, const NetworkFlows& flows) {
  Batch& b = filling();
  if (row && !plan.columns->ends.empty()) row->markBRSTORE();
  b.increments.push_back(Increment{s, row, plan.columns, &flows, ++added_});
  // The flows of the last increment added are lent until reclaim() is called with them.
  lent_ = &flows;
  lentBatch_ = sent_;
  if (b.increments.size() >= kBatchIncrements) handOver();
  return added_;
}

void ColumnWorker::reclaim(FlowsBuffer& flows, bool keepValues) {
  // A buffer that was not lent is left to the caller.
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
  // With keepValues the caller keeps the same values in a buffer no worker reads.
  if (keepValues) *kept_[i] = *flows;
  kept_[i].swap(flows);
  keptBatch_[i] = lentBatch_;
}

ColumnWorker::Settled ColumnWorker::settle() {
  if (filling_) handOver();
  MutexLock lk(m_);
  // settling_ wakes workers that are caught up with fewer than kHalf batches waiting.
  if (done_ != handed_) {
    settling_ = true;
    if (waiting_ > 0) work_.notify_all();
    wantDone_ = handed_;
    while (done_ != handed_) lk.wait(done_cv_);
    wantDone_ = 0;
    settling_ = false;
  }
  const SettledColumns columns(acc_, hist_);
  if (misfits_.empty()) return {columns, 0};
  // Those of one batch come node texts first, then branch texts.
  std::sort(misfits_.begin(), misfits_.end());
  // Counts and drops the sorted misfits up to bound_; those above it stay for a later settle().
  const auto end = std::upper_bound(misfits_.begin(), misfits_.end(), bound_);
  const int n = static_cast<int>(end - misfits_.begin());
  misfits_.erase(misfits_.begin(), end);
  return {columns, n};
}

void ColumnWorker::run(int w) {
  Range range;
  const auto at = static_cast<std::size_t>(w);
  int workers = 1;
  for (;;) {
    Batch* b = nullptr;
    {
      MutexLock lk(m_);
      if (doneBy_[at] == handed_) {  // caught up: wait for half the ring beyond, or for settle()
        ++waiting_;
        // Waits for kHalf batches beyond its own, for settle() while it still has work, or for
        // stop.
        while (!stop_ && handed_ - doneBy_[at] < kHalf && !(settling_ && handed_ != doneBy_[at])) {
          wakeAt_ = std::min(wakeAt_, doneBy_[at] + kHalf);
          lk.wait(work_);
        }
        --waiting_;
        if (doneBy_[at] == handed_) return;  // stopped with nothing left
      }
      workers = workers_;
      b = &ring_[doneBy_[at] % kRing];
    }
    work(*b, w, workers, range);
    MutexLock lk(m_);
    misfits_.insert(misfits_.end(), b->misfits[at].begin(), b->misfits[at].end());
    ++doneBy_[at];
    // Only the first `workers` entries count, so threads that did not start cannot hold done_
    // back.
    done_ = *std::min_element(doneBy_.begin(), doneBy_.begin() + workers);
    if (wantDone_ != 0 && done_ >= wantDone_) done_cv_.notify_one();
  }
}

void ColumnWorker::work(Batch& b, int w, int workers, Range& range) const {
  const textio::FixedFit& nodeFit = NodeTextFit();
  const textio::FixedFit& currentFit = CurrentTextFit();
  std::vector<std::uint64_t>& misfits = b.misfits[static_cast<std::size_t>(w)];
  for (const Increment& inc : b.increments) {
    const NetworkFlows& flows = *inc.flows;
    const WalkPlan::Columns& plan = *inc.columns;
    if (range.plan != &plan) {  // this worker's share of the plan, worked out once
      // For 10 nodes and 3 workers the shares are 0..3, 3..6 and 6..10.
      const auto share = [&](std::size_t n, int k) {
        return n * static_cast<std::size_t>(k) / static_cast<std::size_t>(workers);
      };
      range.plan = &plan;
      range.nodes0 = share(plan.nodes.size(), w);
      range.nodes1 = share(plan.nodes.size(), w + 1);
      range.branches0 = share(plan.branches.size(), w);
      range.branches1 = share(plan.branches.size(), w + 1);
      range.monitored.clear();
      // Only worker 0 stores branch-end slots, so no two workers write the same row.
      if (w == 0)
        for (std::size_t n = 0; n < plan.branches.size(); ++n)
          if (plan.branches[n].ends > 0) range.monitored.push_back(n);
    }
    for (std::size_t n = range.nodes0; n < range.nodes1; ++n) {
      const int m = plan.nodes[n];
      const int k = static_cast<int>(n) + 1;
      const float magnitude = TakeNodeColumn(acc_, inc.step, k, m == 0 ? 0.0f : Magnitude(flows.VNODE(m)));
      if (!nodeFit(magnitude / 1000.0f)) misfits.push_back(place(inc.number, k, kNodeText));
    }
    for (std::size_t n = range.branches0; n < range.branches1; ++n) {
      const WalkPlan::Branch& br = plan.branches[n];
      const int i = static_cast<int>(n) + 1;
      const BranchFlow& c = flows.CBRN(br.j);
      float start, end;
      Magnitudes(c.start, c.end, start, end);
      TakeBranchColumns(acc_, inc.step, br.j, start, end);
      if (!currentFit(start)) misfits.push_back(place(inc.number, i, kStartText));
      if (!currentFit(end)) misfits.push_back(place(inc.number, i, kEndText));
    }
    if (!inc.row) continue;
    // The branch-end slots, in the walk's order: each value is the one
    // the branch's columns took, worked out again.
    IncrementHistories::Row row = *inc.row;
    const BranchEndMatch* e = plan.ends.data();
    std::size_t passed = 0;  // branches whose ends e has passed
    for (const std::size_t n : range.monitored) {
      // Steps e over the entries of the branches before n, since plan.ends lists each branch's
      // ends in branch order.
      for (; passed < n; ++passed) e += plan.branches[passed].ends;
      const WalkPlan::Branch& br = plan.branches[n];
      const BranchFlow& c = flows.CBRN(br.j);
      float start, end;
      Magnitudes(c.start, c.end, start, end);
      for (int k = 0; k < br.ends; ++k, ++e) row.storeBRSTORE(e->item, e->start ? start : end);
      ++passed;
    }
  }
}

}  // namespace zelk
