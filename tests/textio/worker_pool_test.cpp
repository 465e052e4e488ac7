// The pool of workers: jobs split by ranges of elements, each element's
// values taken in the order of the jobs whatever the threads; the lines the
// jobs owe counted up to the place of the main thread; a job being filled
// handed over by settle(); a job taken as soon as it is handed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/run_support.hpp"
#include "textio/worker_pool.hpp"

namespace zelk::textio {
namespace {

using test::CoresCalls;

constexpr std::size_t kElements = 1001;  // not a multiple of any part count

// Adds job k's values to every element of its parts' ranges: sums of
// floats, whose bits depend on the order of the additions. Each element
// of a multiple of 97 owes a line at the place of the job.
struct SumJob final : PoolJob {
  std::vector<float>* sums = nullptr;
  std::uint64_t k = 0;
  void run(int part, int parts, std::vector<std::uint64_t>& owed) override {
    const std::size_t from = kElements * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
    const std::size_t to = kElements * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
    for (std::size_t e = from; e < to; ++e) {
      (*sums)[e] += 1.0f / static_cast<float>(k * 7 + e + 1);
      if (e % 97 == 0) owed.push_back(k);
    }
  }
};

TEST(WorkerPool, ElementsTakeTheirValuesInTheJobsOrderWhateverTheThreads) {
  constexpr std::uint64_t kJobs = 200;
  std::vector<float> serial(kElements, 0.0f);
  for (std::uint64_t k = 0; k < kJobs; ++k)
    for (std::size_t e = 0; e < kElements; ++e) serial[e] += 1.0f / static_cast<float>(k * 7 + e + 1);
  const std::size_t owedPerJob = (kElements + 96) / 97;
  for (const int cores : {1, 2, 8, 11}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    std::vector<float> sums(kElements, 0.0f);
    std::vector<SumJob> jobs(WorkerPool::kRing);
    WorkerPool pool(calls);
    EXPECT_EQ(pool.parts(), std::max(WorkerPool::threadsFor(cores), 1));
    EXPECT_EQ(calls.threads.load(), WorkerPool::threadsFor(cores));
    for (std::uint64_t k = 0; k < kJobs; ++k) {
      // A job's slot is free again once the ring has room.
      SumJob& j = jobs[k % WorkerPool::kRing];
      pool.waitForRoom();
      j.sums = &sums;
      j.k = k;
      pool.add(j);
      EXPECT_EQ(j.number(), k);
      if (k == 120) {
        // The lines owed before the place of job 100, counted once.
        pool.at(100);
        EXPECT_EQ(pool.settle(), static_cast<int>(101 * owedPerJob));
        EXPECT_EQ(pool.settle(), 0);
        pool.at(WorkerPool::kEverywhere);
      }
    }
    // A job left open is handed over by settle(), with the lines it owes.
    SumJob last;
    last.sums = &sums;
    last.k = kJobs;
    pool.open(last);
    EXPECT_TRUE(pool.isOpen(last));
    EXPECT_EQ(pool.settle(), static_cast<int>((kJobs + 1 - 101) * owedPerJob));
    EXPECT_FALSE(pool.isOpen(last));
    EXPECT_EQ(pool.done(), kJobs + 1);
    std::vector<float> expected = serial;
    for (std::size_t e = 0; e < kElements; ++e) expected[e] += 1.0f / static_cast<float>(kJobs * 7 + e + 1);
    EXPECT_EQ(std::memcmp(sums.data(), expected.data(), kElements * sizeof(float)), 0);
  }
}

// A job handed over is taken by every thread at once, not once more jobs
// have followed it: the main thread here waits for its parts without
// settling (were they not woken, it would wait for ever).
TEST(WorkerPool, AJobIsTakenWithoutTheJobsAfterIt) {
  struct MarkJob final : PoolJob {
    std::vector<std::atomic<bool>> ran = std::vector<std::atomic<bool>>(4);
    void run(int part, int, std::vector<std::uint64_t>&) override { ran[static_cast<std::size_t>(part)] = true; }
  };
  for (const int cores : {1, 8, 11}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    WorkerPool pool(calls);
    for (int round = 0; round < 3; ++round) {
      MarkJob job;
      pool.add(job);
      for (int part = 0; part < pool.parts(); ++part)
        while (!job.ran[static_cast<std::size_t>(part)]) std::this_thread::yield();
      EXPECT_EQ(pool.settle(), 0);
      EXPECT_EQ(pool.done(), static_cast<std::uint64_t>(round + 1));
    }
  }
}

}  // namespace
}  // namespace zelk::textio
