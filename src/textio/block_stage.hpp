#pragma once
// Blocks of lines made on threads of their own, ahead of the main thread,
// and taken by it in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "textio/line_block.hpp"
#include "textio/stage_threads.hpp"
#include "textio/system_calls.hpp"
#include "textio/thread_safety.hpp"

namespace zelk::textio {

// run(n, make, take) has blocks 0 to n-1 made by make(i, block), on the
// stage's threads, and hands each to take(i, block) on the calling thread,
// in order, at most two blocks a thread ahead of it. A block's lines come
// from make alone, so they are the same whichever thread made it and
// whenever. The stage has a thread for each processor the process may use
// but two (the caller's and the writer's of the text files), tried for
// once, at the first run, starting with the caller's floating-point
// environment; with two processors or fewer, or where no thread can be
// had, run makes each block itself just before taking it.
//
// queue(n, make) has blocks made the same way without waiting for them:
// they are made after the blocks queued before, and the caller takes them
// later, in order, with takeQueued(). The stage keeps `make` (and with it
// what it reads) until its last block is taken. run() is for a stage with
// no block queued.
//
// A block is the thread's that makes it from when it takes its number until
// it is made, then the caller's until take returns. What make reads must
// not change until its blocks are taken. An exception of make is thrown
// again in place of taking that block; one of take (an ending of the run)
// is let through too. Either way no block after it is taken, every block
// queued is dropped, and the call returns only when no thread is still
// making one.
class BlockStage {
 public:
  using Make = std::function<void(std::size_t, LineWriter&)>;
  using Take = std::function<void(std::size_t, LineBlock&)>;

  explicit BlockStage(SystemCalls& sys) : sys_(sys), threads_(sys) {}
  ~BlockStage();  // the threads stop
  BlockStage(const BlockStage&) = delete;
  BlockStage& operator=(const BlockStage&) = delete;

  void run(std::size_t n, const Make& make, const Take& take);
  // Whether run makes each block itself (the threads are tried for here
  // first), so that a caller may as well write straight away. queue() must
  // not be called then.
  bool inLine();

  void queue(std::size_t n, std::shared_ptr<const Make> make) ZELK_EXCLUDES(m_);
  // Takes the blocks queued, in order, each with take(i, block), i its
  // number in its own queue() call: every one, waiting for those not yet
  // made, or with `wait` false only up to the first not yet made, or the
  // first of a queue() call for which mayStart() (where given) is false.
  void takeQueued(const Take& take, bool wait, const std::function<bool()>& mayStart = {}) ZELK_EXCLUDES(m_);
  // Whether blocks are queued that are not yet taken.
  bool queued() const {
    MainThreadClaim on(main_);
    return takenHere_ < queuedHere_;
  }
  // Whether the blocks queued and not yet taken fill the slots twice over:
  // the caller then takes them, waiting, before it queues more.
  bool backlogged() const {
    MainThreadClaim on(main_);
    return queuedHere_ - takenHere_ >= 2 * slots_.size();
  }

 private:
  // A thread of the stage: takes the next number while one is queued
  // within the window, makes its block.
  void work() ZELK_EXCLUDES(m_);
  void startThreads();
  // After an exception: no block is given out any more, the queue is
  // emptied once no thread is making a block, and the stage starts afresh.
  void drop() ZELK_EXCLUDES(m_);

  struct Slot {
    LineBlock block;
    std::exception_ptr fault;
  };
  // The blocks of one queue() call: numbers first to end - 1 of the stage.
  struct Job {
    std::shared_ptr<const Make> make;
    std::size_t first, end;
  };

  SystemCalls& sys_;
  StageThreads threads_;
  std::vector<Slot> slots_;  // block i in slot i % size: each the maker's, then the caller's (see above)
  MainThread main_;  // the caller's
  std::size_t queuedHere_ ZELK_GUARDED_BY(main_) = 0;  // the caller's own counts of blocks queued
  std::size_t takenHere_ ZELK_GUARDED_BY(main_) = 0;   // and taken
  Mutex m_;
  std::condition_variable work_;  // a block to give out (a thread that takes one wakes the next), or stop_
  std::condition_variable made_;  // a block made (and a thread idle again)
  std::deque<Job> jobs_ ZELK_GUARDED_BY(m_);     // those with blocks not yet taken, in order
  std::size_t count_ ZELK_GUARDED_BY(m_) = 0;    // blocks queued
  std::size_t next_ ZELK_GUARDED_BY(m_) = 0;     // the next block to make
  std::size_t taken_ ZELK_GUARDED_BY(m_) = 0;    // blocks taken
  std::size_t busy_ ZELK_GUARDED_BY(m_) = 0;     // threads making a block
  std::vector<char> ready_ ZELK_GUARDED_BY(m_);  // by slot: its block is made
  bool stop_ ZELK_GUARDED_BY(m_) = false;
};

}  // namespace zelk::textio
