#pragma once
// The node, branch and feeder-station columns of the row walk: what each
// named node, reported branch and feeder station adds to the accumulators
// at an increment (magnitudes, RMS sums, extremes, a station's power sample
// and power sums, the histories), and a worker that works them out behind
// the main thread for the increments that work out no phases (no rows, no
// snapshot records).
//
// The worker takes the increments in batches through a bounded ring: the
// main thread only notes an increment's flows buffer (its node voltages and
// branch currents) in the batch being filled, with a copy of its stations'
// currents, and hands a full batch over; the worker reads the voltages and
// branch currents where they lie. A buffer so handed over is
// the worker's to read, and no one's to write, until the batch is worked
// out: when the increment values take the next increment's buffer, the one
// they let go is kept by the worker (reclaim()), which gives in its place
// one it has done with, so that the few buffers in flight are used over and
// over. The main thread waits only when the ring is full and at `settle()`,
// which the run state calls before any byte goes to standard output or
// error. The columns the worker writes
// (the node, branch and station accumulators, the branch-end, feeder and
// combination histories) are the worker's from the first hand-over until
// `settle()`, which hands them back as a `SettledColumns`: the readers of
// those columns take them from there.
// A text that would not have fitted its field is noted with its place in
// the walk (the increment, the row, the part of the row), and `settle()`
// hands back how many of those lie before the point the main thread has
// reached (`at`), so that the main thread writes their diagnostic lines in
// their place among the run's other lines. With more processors, several
// workers share each batch, each taking its own range of the named nodes,
// of the reported branches and of the feeder stations of every increment:
// every node, branch and station is worked out by one of them, increment
// after increment, and a history slot that several add to (a combination's
// sum) by the first alone, in the walk's order, so the results are the
// same whatever the workers. The threads are tried for once; on one
// processor, or where none can be had, each batch of the run is worked out
// on the main thread when it is handed over: the results are the same.

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/accumulators.hpp"
#include "common/extremes.hpp"
#include "common/helpers.hpp"
#include "common/histories.hpp"
#include "common/stations.hpp"
#include "pipeline/row_matches.hpp"
#include "textio/layout.hpp"
#include "textio/files.hpp"
#include "textio/thread_safety.hpp"
#include "textio/worker_pool.hpp"

namespace zelk {

// What the feeder stations' power sums take from an increment's context
// (the power averages set it: PowerStepOf, increment/run_reports.hpp).
struct PowerStep {
  bool sums = false;       // the increment lies in the power window of a power period
  bool half = false;       // its samples count half: PINST and QINST are halved first
  bool periodEnd = false;  // a period ends here: the sums become averages
  double importWeight = 0, exportWeight = 0;  // the divisors of the averages then
};

// What the columns of one increment take from its context.
struct ColumnStep {
  std::int32_t INCSEC = 0;
  bool rms = false;         // RMS sums are kept (RMSPER at least 1)
  bool halfWeight = false;  // this increment's RMS samples count half
  PowerStep power;
};

// The fields of the rows' texts of node voltages (kV, F8.3) and of
// currents (A, F8.1).
inline const textio::FixedFit& NodeTextFit() {
  static const textio::FixedFit fit(8, 3);
  return fit;
}
inline const textio::FixedFit& CurrentTextFit() {
  static const textio::FixedFit fit(8, 1);
  return fit;
}

// One RMS sample: the squared magnitude, halved (and kept as the carry of
// the next period) when the increment counts half.
inline void RmsSample(float magnitude, bool halfWeight, float& sum, float& carry) {
  float sample = magnitude * magnitude;
  if (halfWeight) {
    sample *= 0.5f;
    carry = sample;
  }
  sum += sample;
}

// Named node k with voltage magnitude `magnitude` (V): a magnitude of at
// most 0.1 mV counts as 0; returns the magnitude taken.
inline float TakeNodeColumn(NodeBranchAccumulators& acc, const ColumnStep& s, int k, float magnitude) {
  if (magnitude <= 0.0001f) magnitude = 0.0f;
  if (s.rms) RmsSample(magnitude, s.halfWeight, acc.NVSQ(k), acc.NVSQL(k));
  KeepMax(magnitude, s.INCSEC, acc.NVMAX(k), acc.NVMAXT(k));
  KeepMin(magnitude, s.INCSEC, acc.NVMIN(k), acc.NVMINT(k));
  return magnitude;
}

// Reported branch j with start and end current magnitudes (A), apart from
// its branch-end histories.
inline void TakeBranchColumns(NodeBranchAccumulators& acc, const ColumnStep& s, int j, float start, float end) {
  if (s.rms) {
    RmsSample(start, s.halfWeight, acc.BSSQ(j), acc.BSSQL(j));
    RmsSample(end, s.halfWeight, acc.BESQ(j), acc.BESQL(j));
  }
  KeepMax(start, s.INCSEC, acc.BSMAX(j), acc.BSMAXT(j));
  KeepMax(end, s.INCSEC, acc.BEMAX(j), acc.BEMAXT(j));
}

// Station k's power sample (PINST(k), QINST(k), as the increment took it)
// added to its power sums, and at a period end the sums made averages.
inline void AddPowerSample(StationAccumulators& acc, const PowerStep& s, int k) {
  if (!s.sums || !Table<double, MAXFDSTN>::inside(k)) return;
  if (s.half) {
    acc.PINST(k) *= 0.5;
    acc.QINST(k) *= 0.5;
  }
  const double P = acc.PINST(k), Q = acc.QINST(k);
  if (P > 0) acc.PIMP(k) += P; else acc.PEXP(k) += P;
  if (Q > 0) acc.QIMP(k) += Q; else acc.QEXP(k) += Q;
  if (s.periodEnd) {
    acc.PIMP(k) /= s.importWeight;
    acc.QIMP(k) /= s.importWeight;
    acc.PEXP(k) /= s.exportWeight;
    acc.QEXP(k) /= s.exportWeight;
  }
}

// A feeder station's real and reactive power with voltage V and current I,
// the voltage parts below a microvolt taken as 0.
struct StationPower {
  float P, Q;
  StationPower(Complex V, Complex I) {
    const float vr = std::fabs(V.real()) < 0.000001f ? 0.0f : V.real();
    const float vi = std::fabs(V.imag()) < 0.000001f ? 0.0f : V.imag();
    P = vr * I.real() + vi * I.imag();
    Q = vi * I.real() - vr * I.imag();
  }
  // 1 for the normal direction, 2 where the real power flows back.
  int direction() const { return P < -0.000001f ? 2 : 1; }
};

// Feeder station k with current I and node voltage V, the current's
// magnitude `magnitude` (A): its RMS sample, power sample and sums and
// extremes, apart from its histories. Returns its direction; in direction
// 2 the magnitude taken (`magnitude` on return) is negative.
inline int TakeStationColumns(StationAccumulators& acc, const ColumnStep& s, int k, Complex V, Complex I,
                              float& magnitude) {
  if (s.rms) RmsSample(magnitude, s.halfWeight, acc.FISQ(k), acc.FISQL(k));
  const StationPower power(V, I);
  acc.PINST(k) = power.P;
  acc.QINST(k) = power.Q;
  const int direction = power.direction();
  if (direction == 2) magnitude = -magnitude;
  if (std::fabs(magnitude) >= 0.1f) {
    KeepMax(magnitude, s.INCSEC, acc.FIMAX(k), acc.FIMAXT(k));
    KeepMin(magnitude, s.INCSEC, acc.FIMIN(k), acc.FIMINT(k));
  }
  AddPowerSample(acc, s.power, k);
  return direction;
}

// The accumulators and histories with every increment handed to the column
// worker worked out: made only by ColumnWorker::settle(), and valid until
// the next increment is handed over.
class SettledColumns {
 public:
  const Accumulators& acc;
  const NodeBranchAccumulators& nodeBranch;  // acc's node and branch columns
  const StationAccumulators& stations;       // acc's feeder-station columns
  const IncrementHistories& hist;

 private:
  friend class ColumnWorker;
  SettledColumns(const Accumulators& a, const IncrementHistories& h)
      : acc(a), nodeBranch(a.nodeBranch(*this)), stations(a.stations(*this)), hist(h) {}
};

// Work over the elements of the columns at a point of the run: every named
// node, reported branch and feeder station taken in turn, in the columns'
// order of increments, so that it reads and writes their accumulators as
// the increments handed over before it left them, before those after it.
// Each element is taken by the part of the pool that works out its columns
// (a branch or station that no walk takes, by the first), so the results
// are the same whatever the parts. What a sweep writes of its own is read once done()
// has returned, on any thread.
class ColumnSweep {
 public:
  // Over branches 1 to `branches` and feeder stations 1 to `stations`.
  ColumnSweep(int branches, int stations) : branches_(branches), stations_(stations) {}
  virtual ~ColumnSweep() = default;
  ColumnSweep(const ColumnSweep&) = delete;
  ColumnSweep& operator=(const ColumnSweep&) = delete;

  // Named node k; branch j, the n-th reported one of the walk's (from 0),
  // or kUnreported; feeder station k.
  static constexpr std::size_t kUnreported = ~std::size_t{0};
  virtual void node(NodeBranchAccumulators& acc, int k) = 0;
  virtual void branch(NodeBranchAccumulators& acc, std::size_t n, int j) = 0;
  virtual void station(StationAccumulators& acc, int k) = 0;

  // Waits until every element has been taken.
  void done() const ZELK_EXCLUDES(m_);

 private:
  friend class ColumnWorker;
  // One of the job's `parts` parts has taken its elements.
  void partDone(int parts) ZELK_EXCLUDES(m_);

  const int branches_, stations_;
  mutable textio::Mutex m_;
  mutable std::condition_variable cv_;
  int partsDone_ ZELK_GUARDED_BY(m_) = 0;
  bool done_ ZELK_GUARDED_BY(m_) = false;
};

class ColumnWorker {
 public:
  // The worker writes the node, branch and feeder-station columns of `acc`
  // and the branch-end, feeder and combination slots of the rows of `hist`
  // that it is handed, on the threads of `pool`.
  ColumnWorker(Accumulators& acc, IncrementHistories& hist, textio::WorkerPool& pool);

  // The parts of a row of the walk, in their order: the texts of the node,
  // the branch's start and end, the branch's step records, the station's
  // text, the station's step record, the transformer pass.
  enum Part { kNodeText, kStartText, kEndText, kBranchSteps, kStationText, kStation, kTransformers };
  ~ColumnWorker();  // waits for its batches
  ColumnWorker(const ColumnWorker&) = delete;
  ColumnWorker& operator=(const ColumnWorker&) = delete;

  // Hands one increment over: its named nodes' voltages and its reported
  // branches' currents are read from `inc`'s flows, in the order of
  // `plan`, where they lie; its feeder stations' currents (the classes of
  // `stations`) are copied. `row` is the increment's history row, or none
  // when it has none. The flows must stay as they are until they are
  // replaced, and then go through reclaim(). Returns the increment's
  // number.
  std::uint64_t add(const ColumnStep& s, std::optional<IncrementHistories::Row> row, const WalkPlan& plan,
                    const IncrementValues& inc, const StationCounts& stations);

  // The buffer of the increment values has just been replaced by the next
  // increment's, and `flows` holds the one it replaced: when that one is
  // still to be read by the worker, the worker keeps it and `flows` gets one
  // it has done with (its values copied when `keepValues`).
  void reclaim(FlowsBuffer& flows, bool keepValues = false);

  // The main thread stands at `part` of row `row` (from 1) of the walk of
  // increment `increment`, until passed().
  void at(std::uint64_t increment, int row, int part) { pool_.at(place(increment, row, part)); }
  void passed() { pool_.at(textio::WorkerPool::kEverywhere); }

  // Hands `sweep` over after the increments handed over so far: it takes
  // the elements of `plan`'s columns on the pool, and the branches and
  // feeder stations that the walk does not take.
  void sweep(std::shared_ptr<ColumnSweep> sweep, const WalkPlan& plan);

  // Waits until every increment handed over is worked out, with the
  // diagnostic lines of the texts that would not have fitted their fields
  // before the point where the main thread stands written by `files` (the
  // file table that the pool is attached to), and hands the columns back.
  SettledColumns settle(textio::Files& files);

 private:
  static constexpr std::size_t kRing = textio::WorkerPool::kRing;  // batches in flight
  static constexpr std::size_t kBatchIncrements = 2;  // at most, per batch

  struct Increment {
    ColumnStep step;
    std::optional<IncrementHistories::Row> row;
    std::shared_ptr<const WalkPlan::Columns> columns;
    const NetworkFlows* flows;
    std::uint64_t number;
    std::size_t currents;  // where its stations' currents start in the batch's currents
    std::shared_ptr<ColumnSweep> sweep = nullptr;  // a sweep in the increments' place (no flows)
  };
  // A place in the walks, ordered as the walks go.
  static std::uint64_t place(std::uint64_t increment, int row, int part) {
    return increment << 32 | static_cast<std::uint64_t>(row) << 3 | static_cast<std::uint64_t>(part);
  }
  // Worker w's share of a plan: its nodes, branches and feeder stations,
  // and for the first worker the branches with monitored ends and the
  // stations that are members of combinations, all of them (several
  // branches may share an end's slot, which takes the last one's value in
  // the walk's order; a combination adds its members in the walk's order).
  // What it has written of the histories, for settle() to note.
  struct Range {
    const WalkPlan::Columns* plan = nullptr;
    std::size_t nodes0 = 0, nodes1 = 0, branches0 = 0, branches1 = 0, stations0 = 0, stations1 = 0;
    std::vector<std::size_t> monitored;  // indices of plan->branches
    std::vector<std::size_t> combined;   // indices of plan->stations
    bool wroteFDSTORE = false, wroteFCMBSUM = false;
  };
  // A batch of increments, a job of the pool: part w of W works out the
  // w-th W-th of the named nodes, of the reported branches and of the
  // feeder stations of each.
  struct Batch final : textio::PoolJob {
    ColumnWorker* owner = nullptr;
    std::vector<Increment> increments;
    std::vector<Complex> currents;  // the increments' stations' currents, each in the numbering's order
    void run(int part, int parts, std::vector<std::uint64_t>& owed) override { owner->work(*this, part, parts, owed); }
  };

  // The batch being filled, the pool's open job (opened, once the ring has
  // room).
  Batch& filling() ZELK_REQUIRES(main_);
  // The batches done, of those handed over, with the pool's done() at `done`.
  void see(std::uint64_t done) ZELK_REQUIRES(main_);
  // A kept buffer that the pool has done with, at `i`.
  bool findFree(std::size_t& i) const ZELK_REQUIRES(main_);
  // Part w of `parts` of b, on that part's thread.
  void work(const Batch& b, int w, int parts, std::vector<std::uint64_t>& misfits);
  // Worker w's share of a sweep, with its range of the sweep's plan.
  void sweepRange(ColumnSweep& sweep, const WalkPlan::Columns& plan, const Range& range, int w, int parts);

  // Handed over whole: acc_'s node, branch and station columns and the
  // branch-end, feeder and combination slots of the history rows are the
  // pool's from a hand-over until settle() (each node, branch and station
  // one part's, with its feeder slots; the branch-end and combination
  // slots the first part's). Batch k (in ring_[k % kRing]) is the main
  // thread's while it fills it, then the pool's until its job is done.
  Accumulators& acc_;
  IncrementHistories& hist_;
  textio::WorkerPool& pool_;
  std::array<Batch, kRing> ring_;
  std::vector<Range> ranges_;  // by part: each that part's thread's
  // The main thread's alone.
  textio::MainThread main_;
  std::uint64_t sent_ ZELK_GUARDED_BY(main_) = 0;         // batches opened (the next to fill is sent_ % kRing)
  std::uint64_t added_ ZELK_GUARDED_BY(main_) = 0;        // increments handed over
  std::uint64_t batchesDone_ ZELK_GUARDED_BY(main_) = 0;  // batches done, as last seen
  // The flows buffers the pool reads: the one of the last increment
  // handed over while the increment values still hold it (lent_, in batch
  // lentBatch_), and those it kept from reclaim(), each the pool's until
  // batchesDone_ passes its batch (keptBatch_; kNone = free).
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const NetworkFlows* lent_ ZELK_GUARDED_BY(main_) = nullptr;
  std::uint64_t lentBatch_ ZELK_GUARDED_BY(main_) = 0;
  std::deque<FlowsBuffer> kept_ ZELK_GUARDED_BY(main_);  // grows without moving a buffer
  std::vector<std::uint64_t> keptBatch_ ZELK_GUARDED_BY(main_);
  Batch* open_ ZELK_GUARDED_BY(main_) = nullptr;  // the batch last opened: filled while the pool holds it open
};

}  // namespace zelk
