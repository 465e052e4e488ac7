#pragma once
// The first pass over the increment groups, spread over the pool of
// workers: the file after the pass's first group is cut by offset into
// shares, one for the main thread, which walks the first share in line as
// before, and one for each thread of the pool. Thread w finds the first
// group that starts in share w + 1 (a record of the length of the first
// group's increment record, read whole as a group, followed by another such
// record or by the end of the file) and walks the groups from there, as the
// main thread would, until one starts past its share's end. It notes where
// each group read whole starts and keeps what the groups leave in the run
// state: the last group's values and, for each train slot that the pass
// fills, the last train record of the share, in the order of those.
//
// A share's walk is the main thread's only where the main thread reaches
// the group it starts at: then the main thread takes its groups in turn
// (IncrementSource::next), applies what they leave at the last one, and
// goes on in line from where the walk stopped. A share whose first group
// the main thread does not reach (a group of another shape found, or none)
// is passed over, and the main thread walks it in line. A walk stops at a
// group not read whole (the end of the file, a damaged record, a failing
// read, an exception), and the main thread reads that group itself, so that
// every ending of the pass comes at its place, from the main thread, as
// before. Intermediate values of the run state (between the groups of a
// share) are not made: nothing reads them in the first pass.
//
// The job and its shares are the pool's from the hand-over until the pool
// is settled, then the main thread's; stop() may be called from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "simfile/increment_decode.hpp"
#include "textio/record_input.hpp"
#include "textio/worker_pool.hpp"

namespace zelk {

class FirstPassShares final : public textio::PoolJob {
 public:
  struct Share {
    std::uint64_t cut = 0, limit = 0;   // the groups it walks start in [cut, limit)
    std::vector<std::uint64_t> starts;  // of the groups it read whole, from the first it found
    std::uint64_t end = 0;              // where the walk stopped: the next group's start
    // What its groups leave: the last one's values, its trains those of
    // the share (each slot's last, in their order), its ending kWhole; in
    // one of the share's buffers.
    DecodedIncrement* effects = nullptr;
  };

  // The pass's first group stood at [first, from) of `in` (the electrical
  // output file's record input) and read whole; a thread of the pool is to
  // be had for each two of `buffers`, which the walks decode into (the
  // decoder stage's own, which outlive the job: buffers freed here would
  // make the allocator keep those of their size that the run makes later).
  // Null where spreading is not worth it (a file of a few groups) or its
  // groups cannot be found (an increment record of several segments).
  static std::unique_ptr<FirstPassShares> make(const IncrementShape& shape, const textio::RecordInput& in,
                                               std::uint64_t first, std::uint64_t from,
                                               std::span<DecodedIncrement* const> buffers);

  void run(int part, int parts, std::vector<std::uint64_t>& owed) override;
  // The walks stop at their next group.
  void stop() { stop_.store(true, std::memory_order_relaxed); }

  // Main thread, once the pool has done the job. Whether the group at `at`,
  // the next of the pass, has reached a share not yet looked at.
  bool due(std::uint64_t at) const { return next_ < shares_.size() && at >= shares_[next_].cut; }
  // The share whose walk starts at `at`; null where none does (those that
  // `at` has passed are passed over).
  Share* take(std::uint64_t at);

 private:
  FirstPassShares(const IncrementShape& shape, std::uint64_t size, std::uint32_t incrementBytes)
      : shape_(shape), size_(size), incrementBytes_(incrementBytes) {}
  // The walk of share s on input `in`, decoding into `a` and `b` in turn.
  void walk(Share& s, textio::RecordInput& in, DecodedIncrement* a, DecodedIncrement* b);

  const IncrementShape shape_;
  const std::uint64_t size_;            // of the file, when the pass was cut
  const std::uint32_t incrementBytes_;  // the first group's increment record
  // Share 0 is the main thread's (its walk in line: nothing here); share
  // w + 1, inputs_[w] and buffers_[2w] and [2w + 1] are thread w's.
  std::vector<Share> shares_;
  std::vector<std::unique_ptr<textio::RecordInput>> inputs_;
  std::vector<DecodedIncrement*> buffers_;
  std::size_t next_ = 1;  // the first share not yet looked at
  std::atomic<bool> stop_{false};
};

}  // namespace zelk
