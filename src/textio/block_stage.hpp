#pragma once
// Blocks of lines made on threads of their own, ahead of the main thread,
// and taken by it in order.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "textio/line_block.hpp"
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
// A block is the thread's that makes it from when it takes its number until
// it is made, then the caller's until take returns. What make reads must
// not change while run runs. An exception of make is thrown again by run
// in place of taking that block; one of take (an ending of the run) ends
// run too: no block after it is taken, and run returns only when no thread
// is still making one.
class BlockStage {
 public:
  using Make = std::function<void(std::size_t, LineWriter&)>;
  using Take = std::function<void(std::size_t, LineBlock&)>;

  explicit BlockStage(SystemCalls& sys) : sys_(sys) {}
  ~BlockStage();  // the threads stop
  BlockStage(const BlockStage&) = delete;
  BlockStage& operator=(const BlockStage&) = delete;

  void run(std::size_t n, const Make& make, const Take& take);
  // Whether run makes each block itself (the threads are tried for here
  // first), so that a caller may as well write straight away.
  bool inLine();

 private:
  // A thread of the stage: takes the next number while the run has one
  // within the window, makes its block.
  void work() ZELK_EXCLUDES(m_);
  void startThreads();

  struct Slot {
    LineBlock block;
    std::exception_ptr fault;
  };

  SystemCalls& sys_;
  bool tried_ = false;  // the caller's
  std::vector<std::thread> threads_;
  std::vector<Slot> slots_;  // block i in slot i % size: each the maker's, then the caller's (see above)
  Mutex m_;
  std::condition_variable work_;  // a run started, a block taken, or stop_
  std::condition_variable made_;  // a block made (and a thread idle again)
  const Make* make_ ZELK_GUARDED_BY(m_) = nullptr;  // the run's, while blocks are to be made
  std::size_t count_ ZELK_GUARDED_BY(m_) = 0;       // blocks of the run
  std::size_t next_ ZELK_GUARDED_BY(m_) = 0;        // the next block to make
  std::size_t taken_ ZELK_GUARDED_BY(m_) = 0;       // blocks taken
  std::size_t busy_ ZELK_GUARDED_BY(m_) = 0;        // threads making a block
  std::vector<char> ready_ ZELK_GUARDED_BY(m_);     // by slot: its block is made
  bool stop_ ZELK_GUARDED_BY(m_) = false;
};

}  // namespace zelk::textio
