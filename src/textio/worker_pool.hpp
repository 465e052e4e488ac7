#pragma once
// Work that has no order of its own, done by a pool of threads behind the
// main thread: each job handed over is split into as many parts as the pool
// has threads, part w of W run by thread w, each part a range of the job's
// elements, so that every element is worked out by one thread, job after
// job, in the order the jobs were handed over: an element's sums and
// extremes take its values in the same order whatever the threads, and
// every bit of them is the same.
//
// The jobs go through a ring of kRing (the ring's hand-over: the main
// thread, once the ring is full, is woken when half of it is done; a thread
// that has caught up at the next job handed over, so that a job the main
// thread waits for is taken at once). A job and what it reads are the
// pool's from add() until done() passes its number.
//
// A part may owe diagnostic lines: it notes the place of each in the main
// thread's order of work, and settle() counts those that lie before the
// place the main thread stands at, so that the main thread writes them
// there: the file table settles the pool before any byte goes to standard
// output or error.
//
// With P processors that the process may use the pool has (P - 2) / 2
// threads, at least one, four from eight processors on (threadsFor), none on one
// processor: there, and where no thread can be had, each job is run in one
// part on the main thread when it is handed over, with the same results.

#include <array>
#include <cstdint>
#include <vector>

#include "textio/ring_hand_over.hpp"
#include "textio/stage_threads.hpp"
#include "textio/system_calls.hpp"

namespace zelk::textio {

class PoolJob {
 public:
  // Part `part` of `parts`, on the thread of that part; `owed` takes the
  // places of the diagnostic lines it owes.
  virtual void run(int part, int parts, std::vector<std::uint64_t>& owed) = 0;
  // Its number in the pool once handed over; kOpen while it is filled.
  static constexpr std::uint64_t kOpen = ~std::uint64_t{0};
  std::uint64_t number() const { return number_; }

 protected:
  ~PoolJob() = default;

 private:
  friend class WorkerPool;
  std::uint64_t number_ = kOpen;
};

class WorkerPool {
 public:
  // Jobs in flight at most: with no settle at the period ends, the main
  // thread runs ahead of the pool by up to 32 increments of the columns.
  static constexpr std::uint64_t kRing = 16;
  // A place of the main thread's order that lies after every other.
  static constexpr std::uint64_t kEverywhere = ~std::uint64_t{0};

  // The threads of a pool for `processors` processors.
  static int threadsFor(int processors);

  explicit WorkerPool(SystemCalls& sys);
  ~WorkerPool();  // the threads stop once every job handed over is done
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The parts of every job: as many as the threads, 1 without (the threads
  // are tried for here, at the first call).
  int parts();
  // The threads it has (tried for at the first call of this or parts()):
  // 0 where each job runs in line as it is handed over.
  int threads();
  // Where kRing jobs are in flight, waits until half of them are done.
  // Returns done().
  std::uint64_t waitForRoom();
  // `job` is the next to be handed over, once the ring has room: its client
  // fills it until close(), or until settle() hands it over as it stands.
  void open(PoolJob& job);
  bool isOpen(const PoolJob& job) const {
    MainThreadClaim on(main_);
    return open_ == &job;
  }
  // Hands the open job over.
  void close();
  // Hands `job` over, once the ring has room.
  void add(PoolJob& job) {
    open(job);
    close();
  }
  // The jobs done, of those handed over.
  std::uint64_t done();
  // The main thread stands at `place` of its order (kEverywhere: past every
  // place of the jobs handed over).
  void at(std::uint64_t place) {
    MainThreadClaim on(main_);
    bound_ = place;
  }
  // Hands the open job over and waits until every job is done; returns the
  // number of lines owed before the place where the main thread stands, of
  // those not yet counted. The file table calls it before any byte goes to
  // standard output or error (Files::attachWorkers), and writes them.
  int settle();
  // The point the main thread has reached: the jobs handed over (the open
  // one is handed over here) and the place it stands at.
  struct Mark {
    std::uint64_t jobs = 0;
    std::uint64_t place = kEverywhere;
  };
  Mark mark();
  // Waits until the jobs before `m` are done; returns the number of lines
  // they owe before m's place, of those not yet counted: what settle()
  // would have returned at m, with no job since counted.
  int owedBefore(const Mark& m);

 private:
  void run(int w);
  int startParts() ZELK_REQUIRES(main_);
  std::uint64_t room() ZELK_REQUIRES(main_);
  void closeOpen() ZELK_REQUIRES(main_);
  // The owed places of the jobs done since the last call, gathered.
  void gather(std::uint64_t done) ZELK_REQUIRES(main_);
  // Counts and drops the owed places of jobs before `jobs` that lie at or
  // before `place`.
  int count(std::uint64_t jobs, std::uint64_t place) ZELK_REQUIRES(main_);

  SystemCalls& sys_;
  // Job k in slot k % kRing, its owed places by part: the main thread's
  // while the slot is free, then each part's until done() passes k.
  struct Slot {
    PoolJob* job = nullptr;
    std::vector<std::vector<std::uint64_t>> owed;
  };
  std::array<Slot, kRing> ring_;
  // The main thread's alone.
  MainThread main_;
  int parts_ ZELK_GUARDED_BY(main_) = 1;
  PoolJob* open_ ZELK_GUARDED_BY(main_) = nullptr;
  std::uint64_t gathered_ ZELK_GUARDED_BY(main_) = 0;      // jobs whose owed places are in owed_
  struct Owed {
    std::uint64_t job, place;
  };
  std::vector<Owed> owed_ ZELK_GUARDED_BY(main_);  // not yet counted
  std::uint64_t bound_ ZELK_GUARDED_BY(main_) = kEverywhere;
  RingHandOver hand_{kRing};  // its consumers: the parts (set before the first job)
  StageThreads threads_;
};

}  // namespace zelk::textio
