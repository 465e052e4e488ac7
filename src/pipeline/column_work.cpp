/*
 * Turns each increment's network flows into column values on a worker pool, in batches. The main
 * thread calls add once per increment, and sweep when the columns are to be swept. Each call fills
 * a batch taken from a fixed ring, and a full batch is handed to the pool. work then runs once per
 * pool part, and each part takes its share of the plan's nodes, branches and stations. The flows
 * stay lent to the open batch, and reclaim swaps the caller's buffer with a kept one so the
 * workers can still read the lent values. settle brings the done count up to date and marks in the
 * histories which slots the workers stored.
 */
#include "pipeline/column_work.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace zelk {

ColumnWorker::ColumnWorker(Accumulators& acc, IncrementHistories& hist, textio::WorkerPool& pool)
    : acc_(acc), hist_(hist), pool_(pool) {
  for (Batch& b : ring_) b.owner = this;
}

ColumnWorker::~ColumnWorker() {
  textio::MainThreadClaim on(main_);
  if (sent_ > 0) static_cast<void>(pool_.settle());  // what it owes is no longer written
}

// Counts batches as done in the order they were sent, stopping at the first whose number is not
// below done; e.g. with done 7, batches numbered 5 and 6 count and the one numbered 7 does not.
void ColumnWorker::see(std::uint64_t done) {
  // (the open batch's number is kOpen: it is not done)
  while (batchesDone_ < sent_ && ring_[batchesDone_ % kRing].number() < done) ++batchesDone_;
}

ColumnWorker::Batch& ColumnWorker::filling() {
  if (open_ != nullptr && pool_.isOpen(*open_)) return *open_;
  // One Range per pool part, made on the first batch; work indexes it by part number.
  if (ranges_.empty()) ranges_.resize(static_cast<std::size_t>(pool_.parts()));
  // Room in the pool's ring is room in this one: the batch that was in
  // this slot went to the pool before the jobs in flight.
  Batch& b = ring_[sent_ % kRing];
  // Waiting for room first means the slot's old batch is finished before its vectors are cleared
  // below.
  see(pool_.waitForRoom());
  b.increments.clear();
  b.currents.clear();
  pool_.open(b);
  ++sent_;
  open_ = &b;
  return b;
}

// Records one increment. The row marks BRSTORE only when the plan has branch ends to store. The
// station currents of every kind are copied into the batch, and the workers read them at the
// offset kept in the Increment. Returns the increment's number, counting from 1.
std::uint64_t ColumnWorker::add(const ColumnStep& s, std::optional<IncrementHistories::Row> row,
                                const WalkPlan& plan, const IncrementValues& inc, const StationCounts& stations) {
  textio::MainThreadClaim on(main_);
  Batch& b = filling();
  if (row && !plan.columns->ends.empty()) hist_.mark(History::BRSTORE);
  const NetworkFlows& flows = inc.flows();
  b.increments.push_back(Increment{s, row, plan.columns, &flows, ++added_, b.currents.size()});
  if (!plan.columns->stations.empty())
    for (const StationKind kind : kStationNumbering) {
      const std::span<const Complex> currents = StationCurrents(inc, stations, kind);
      b.currents.insert(b.currents.end(), currents.begin(), currents.end());
    }
  // reclaim needs this pair to know which buffer is lent and to which batch (sent_ - 1 is the
  // index of the open one).
  lent_ = &flows;
  lentBatch_ = sent_ - 1;
  // A full batch goes to the pool at once; a shorter one stays open for the next add.
  if (b.increments.size() >= kBatchIncrements) pool_.close();
  return added_;
}

// A kept buffer is free when it was never lent or its batch is done.
bool ColumnWorker::findFree(std::size_t& i) const {
  for (i = 0; i < kept_.size(); ++i)
    if (keptBatch_[i] == kNone || keptBatch_[i] < batchesDone_) return true;
  return false;
}

void ColumnWorker::reclaim(FlowsBuffer& flows, bool keepValues) {
  textio::MainThreadClaim on(main_);
  // Only the buffer lent last is swapped; a call with any other buffer, or a second call, does
  // nothing.
  if (lent_ == nullptr || &*flows != lent_) return;
  lent_ = nullptr;
  std::size_t i = 0;
  if (!findFree(i)) {
    see(pool_.done());
    if (!findFree(i)) {
      kept_.emplace_back();
      keptBatch_.push_back(kNone);
    }
  }
  // With keepValues, the caller's buffer holds the same values after the swap, so it can go on
  // from them while the lent one stays with its batch.
  if (keepValues) *kept_[i] = *flows;
  kept_[i].swap(flows);
  keptBatch_[i] = lentBatch_;
}

void ColumnSweep::done() const {
  textio::MutexLock lk(m_);
  while (!done_) lk.wait(cv_);
}

void ColumnSweep::partDone(int parts) {
  textio::MutexLock lk(m_);
  // The sweep is done only when every part has reported, e.g. on the third call with three parts.
  if (++partsDone_ < parts) return;
  done_ = true;
  cv_.notify_all();
}

void ColumnWorker::sweep(std::shared_ptr<ColumnSweep> sweep, const WalkPlan& plan) {
  textio::MainThreadClaim on(main_);
  Batch& b = filling();
  // A sweep travels as an increment with no flows and no new number, and it closes the batch so
  // the workers reach it without waiting for more adds.
  b.increments.push_back(Increment{{}, std::nullopt, plan.columns, nullptr, added_, b.currents.size(), std::move(sweep)});
  pool_.close();
}

void ColumnWorker::sweepRange(ColumnSweep& sweep, const WalkPlan::Columns& plan, const Range& range, int w, int parts) {
  NodeBranchAccumulators& nodeBranch = acc_.nodeBranch_;
  StationAccumulators& stations = acc_.stations_;
  for (std::size_t n = range.nodes0; n < range.nodes1; ++n) sweep.node(nodeBranch, static_cast<int>(n) + 1);
  for (std::size_t n = range.branches0; n < range.branches1; ++n) sweep.branch(nodeBranch, n, plan.branches[n].j);
  for (std::size_t n = range.stations0; n < range.stations1; ++n) sweep.station(stations, plan.stations[n].k);
  // Worker 0 alone also sweeps the branches and stations that no walk takes, so each one is swept
  // once; this needs plan.branches sorted by j and plan.stations by k. E.g. with branches_ 5 and
  // plan branches 2 and 4, it sweeps 1, 3 and 5 as unreported.
  if (w == 0) {
    // The branches and stations that no walk takes (the walk's lie in
    // their order).
    std::size_t n = 0;
    for (int j = 1; j <= sweep.branches_; ++j) {
      while (n < plan.branches.size() && plan.branches[n].j < j) ++n;
      if (n == plan.branches.size() || plan.branches[n].j != j) sweep.branch(nodeBranch, ColumnSweep::kUnreported, j);
    }
    n = 0;
    for (int k = 1; k <= sweep.stations_; ++k) {
      while (n < plan.stations.size() && plan.stations[n].k < k) ++n;
      if (n == plan.stations.size() || plan.stations[n].k != k) sweep.station(stations, k);
    }
  }
  sweep.partDone(parts);
}

SettledColumns ColumnWorker::settle(textio::Files& files) {
  textio::MainThreadClaim on(main_);
  files.settleBehind();
  see(pool_.done());
  // The workers only flag that they stored FDSTORE or FCMBSUM slots; the history marks are set
  // here on the main thread, and the flags are cleared for the next settle.
  for (Range& r : ranges_) {
    if (r.wroteFDSTORE) hist_.mark(History::FDSTORE);
    if (r.wroteFCMBSUM) hist_.mark(History::FCMBSUM);
    r.wroteFDSTORE = r.wroteFCMBSUM = false;
  }
  return SettledColumns(acc_, hist_);
}

void ColumnWorker::work(const Batch& b, int w, int workers, std::vector<std::uint64_t>& misfits) {
  const textio::FixedFit& nodeFit = NodeTextFit();
  const textio::FixedFit& currentFit = CurrentTextFit();
  Range& range = ranges_[static_cast<std::size_t>(w)];
  for (const Increment& inc : b.increments) {
    const WalkPlan::Columns& plan = *inc.columns;
    // Each list is split at n*w/workers, so the parts cover it without gap or overlap: 10 nodes
    // over 3 workers give 0-3, 3-6 and 6-10.
    if (range.plan != &plan) {  // this worker's share of the plan, worked out once
      const auto share = [&](std::size_t n, int k) {
        return n * static_cast<std::size_t>(k) / static_cast<std::size_t>(workers);
      };
      range.plan = &plan;
      range.nodes0 = share(plan.nodes.size(), w);
      range.nodes1 = share(plan.nodes.size(), w + 1);
      range.branches0 = share(plan.branches.size(), w);
      range.branches1 = share(plan.branches.size(), w + 1);
      range.stations0 = share(plan.stations.size(), w);
      range.stations1 = share(plan.stations.size(), w + 1);
      range.monitored.clear();
      range.combined.clear();
      // Only worker 0 lists the monitored branches and combined stations, so only it stores the
      // combination and branch-end slots.
      if (w == 0) {
        for (std::size_t n = 0; n < plan.branches.size(); ++n)
          if (plan.branches[n].ends > 0) range.monitored.push_back(n);
        for (std::size_t n = 0; n < plan.stations.size(); ++n)
          if (plan.stations[n].combined) range.combined.push_back(n);
      }
    }
    if (inc.sweep) {
      sweepRange(*inc.sweep, plan, range, w, workers);
      continue;
    }
    const NetworkFlows& flows = *inc.flows;
    for (std::size_t n = range.nodes0; n < range.nodes1; ++n) {
      const int m = plan.nodes[n];
      const int k = static_cast<int>(n) + 1;
      // Node 0 takes a zero magnitude; the magnitude is checked in kV against the node text, and a
      // misfit is kept by increment number and column.
      const float magnitude = TakeNodeColumn(acc_.nodeBranch_, inc.step, k, m == 0 ? 0.0f : Magnitude(flows.VNODE(m)));
      if (!nodeFit(magnitude / 1000.0f)) misfits.push_back(place(inc.number, k, kNodeText));
    }
    for (std::size_t n = range.branches0; n < range.branches1; ++n) {
      const WalkPlan::Branch& br = plan.branches[n];
      const int i = static_cast<int>(n) + 1;
      const BranchFlow& c = flows.CBRN(br.j);
      float start, end;
      Magnitudes(c.start, c.end, start, end);
      TakeBranchColumns(acc_.nodeBranch_, inc.step, br.j, start, end);
      if (!currentFit(start)) misfits.push_back(place(inc.number, i, kStartText));
      if (!currentFit(end)) misfits.push_back(place(inc.number, i, kEndText));
    }
    // The feeder stations, each with its feeder slot; their currents lie
    // in the numbering's order.
    std::optional<IncrementHistories::Row> row = inc.row;
    const Complex* currents = b.currents.data() + inc.currents;
    const auto stationFlows = [&](const WalkPlan::Station& sta, Complex& V, Complex& I) {
      I = currents[sta.k - 1];
      V = sta.node == 0 ? Complex{} : flows.VNODE(sta.node);
    };
    for (std::size_t n = range.stations0; n < range.stations1; ++n) {
      const WalkPlan::Station& sta = plan.stations[n];
      Complex V, I;
      stationFlows(sta, V, I);
      float magnitude = Magnitude(I);
      const int direction = TakeStationColumns(acc_.stations_, inc.step, sta.k, V, I, magnitude);
      // The value taken may be signed, so FDSTORE gets its absolute value, and only when that
      // reaches 0.1.
      const float absMagnitude = std::fabs(magnitude);
      if (row && sta.feeder && absMagnitude >= 0.1f) {
        row->storeFDSTORE(direction, sta.k, absMagnitude);
        range.wroteFDSTORE = true;
      }
      if (!currentFit(magnitude)) misfits.push_back(place(inc.number, static_cast<int>(n) + 1, kStationText));
    }
    if (!row) continue;
    // The combination slots, in the walk's order: each station's direction
    // is the one its columns took, worked out again.
    for (const std::size_t n : range.combined) {
      const WalkPlan::Station& sta = plan.stations[n];
      Complex V, I;
      stationFlows(sta, V, I);
      const int direction = StationPower(V, I).direction();
      plan.combinations[direction - 1].forEach(sta.k, [&](int m) {
        row->storeFCMBSUM(direction, m, I);
        range.wroteFCMBSUM = true;
      });
    }
    // The branch-end slots, in the walk's order: each value is the one
    // the branch's columns took, worked out again.
    const BranchEndMatch* e = plan.ends.data();
    std::size_t passed = 0;  // branches whose ends e has passed
    for (const std::size_t n : range.monitored) {
      // The ends of branches that are not monitored are skipped here, while the ends just stored
      // advance e themselves; e.g. with ends counts 2, 0, 1, branch 2's one end sits at plan.ends
      // + 2.
      for (; passed < n; ++passed) e += plan.branches[passed].ends;
      const WalkPlan::Branch& br = plan.branches[n];
      const BranchFlow& c = flows.CBRN(br.j);
      float start, end;
      Magnitudes(c.start, c.end, start, end);
      for (int k = 0; k < br.ends; ++k, ++e) row->storeBRSTORE(e->item, e->start ? start : end);
      ++passed;
    }
  }
}

}  // namespace zelk
