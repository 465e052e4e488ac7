// The window searches of the end-of-run sections as jobs of the pool of
// workers, a range of items for each thread and one for the main thread.

#include <cstdint>
#include <exception>
#include <vector>

#include "pipeline/pipeline.hpp"
#include "reports/rolling.hpp"
#include "textio/worker_pool.hpp"

namespace zelk {
namespace rolling {

namespace {

// Share s of `shares` takes items n * s / shares to n * (s + 1) / shares - 1:
// the pool's thread w share w, the main thread the last one. Handed over
// whole: the job is the pool's from its hand-over until settle(), but for
// the main thread's share; each share's fault is its thread's.
class SearchJob final : public textio::PoolJob {
 public:
  SearchJob(std::size_t n, int shares, const SearchRange& search)
      : n_(n), shares_(static_cast<std::size_t>(shares)), search_(search), faults_(shares_) {}

  void run(int part, int, std::vector<std::uint64_t>&) override { share(static_cast<std::size_t>(part)); }
  void share(std::size_t s) noexcept {
    try {
      search_(n_ * s / shares_, n_ * (s + 1) / shares_);
    } catch (...) {
      faults_[s] = std::current_exception();
    }
  }
  std::size_t shares() const { return shares_; }
  // Once every share is done: the first share's fault, if any.
  void rethrow() const {
    for (const std::exception_ptr& f : faults_)
      if (f) std::rethrow_exception(f);
  }

 private:
  const std::size_t n_, shares_;
  const SearchRange& search_;
  std::vector<std::exception_ptr> faults_;  // by share
};

}  // namespace

int SearchShares(RunState& st) { return PipelineOf(st).pool.parts() + 1; }

void SpreadSearches(RunState& st, std::size_t n, const SearchRange& search) {
  if (n == 0) return;
  textio::WorkerPool& pool = PipelineOf(st).pool;
  // Without threads, the pool runs its share in line as it is handed over.
  SearchJob job(n, SearchShares(st), search);
  pool.add(job);
  job.share(job.shares() - 1);
  // The run's pool is the one attached to the file table (Pipeline).
  st.files.settleBehind();
  job.rethrow();
}

}  // namespace rolling
}  // namespace zelk
