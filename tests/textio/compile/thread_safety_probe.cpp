// Compiled on its own by the ThreadSafetyWhenCompiled tests (not part of a
// test program), with clang++ -Wthread-safety -Werror=thread-safety: PROBE
// picks one use of a field guarded as the program guards its shared fields,
// and only the uses under the lock, and of a main-thread field under the
// main thread's claim, may compile. The columns the column workers write
// (the node and branch accumulators, the branch-end histories) are reached
// only through the settled view.

#include <condition_variable>
#include <span>

#include "common/accumulators.hpp"
#include "textio/thread_safety.hpp"

using zelk::textio::MainThread;
using zelk::textio::MainThreadClaim;
using zelk::textio::Mutex;
using zelk::textio::MutexLock;

class Counter {
 public:
  void add() ZELK_EXCLUDES(m_) {
    {
      MutexLock lk(m_);
      bump();
    }
    changed_.notify_one();
  }
  int waitFor(int n) ZELK_EXCLUDES(m_);

 private:
  void bump() ZELK_REQUIRES(m_) { ++count_; }
  Mutex m_;
  std::condition_variable changed_;
  int count_ ZELK_GUARDED_BY(m_) = 0;
};

int Counter::waitFor(int n) {
#if PROBE == 1
  return count_ >= n ? count_ : 0;  // read without the lock
#elif PROBE == 2
  bump();  // a routine that needs the lock, called without it
  return n;
#else
  MutexLock lk(m_);
  while (count_ < n) lk.wait(changed_);
  bump();
  return count_;
#endif
}

// A stage's field that only the main thread touches: its members claim the
// main thread; what the stage's thread runs may not touch the field.
class Stage {
 public:
  void post() {
    MainThreadClaim on(main_);
    ++sent_;
  }
  void run();  // on the stage's thread

 private:
  MainThread main_;
  int sent_ ZELK_GUARDED_BY(main_) = 0;
};

void Stage::run() {
#if PROBE == 4
  ++sent_;  // a main-thread field on the stage's thread
#endif
}

#if PROBE == 5
// A node accumulator the column workers write, read without the settled
// view.
float nodeMaximum(const zelk::Accumulators& acc) { return acc.nodeBranch_.NVMAX(1); }
#elif PROBE == 7
// The branch-end histories the column workers write, copied without the
// settled view.
void branchEnds(const zelk::IncrementHistories& h, std::span<float> out) {
  const int ends[] = {1};
  h.copyBRSTORE(ends, 1, out);
}
#elif PROBE == 8
// A feeder's history slot written as the column workers write it, from
// outside the column work.
void feederSlot(zelk::IncrementHistories& h) { h.row(1).storeFDSTORE(1, 1, 1.0f); }
#endif

#if PROBE == 6
// A feeder station's power sum, which the column workers write, read
// without the settled view.
double importSum(const zelk::Accumulators& acc) { return acc.stations_.PIMP(1); }
#endif
