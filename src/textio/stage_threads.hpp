#pragma once
// The skeleton of every stage of threads: its threads tried for once,
// through the file layer's system calls, each started under the floating-
// point environment of the thread that asks for them; where none can be had
// the stage does its work in line, on the asking thread, for the rest of the
// run; at its end the stage tells its threads to stop and joins them.

#include <functional>
#include <thread>
#include <vector>

#include "textio/system_calls.hpp"

namespace zelk::textio {

class StageThreads {
 public:
  explicit StageThreads(SystemCalls& sys) : sys_(sys) {}
  StageThreads(const StageThreads&) = delete;
  StageThreads& operator=(const StageThreads&) = delete;
  ~StageThreads() { join(); }

  // The first call only: tries for `want` threads, thread k (from 0)
  // running body(k) under the caller's rounding mode and its flush-to-zero
  // and denormals-are-zero modes, so that every number they work out is the
  // one the caller would; the first thread that cannot be had ends the
  // trying. Returns the threads running.
  int start(int want, const std::function<void(int)>& body);
  bool tried() const { return tried_; }
  // Tried, and no thread could be had: the stage works in line.
  bool inLine() const { return tried_ && threads_.empty(); }
  int count() const { return static_cast<int>(threads_.size()); }
  // `tell` raises the stage's stop flag under its lock and wakes its
  // threads; then each is joined.
  template <class Tell>
  void stop(Tell&& tell) {
    if (threads_.empty()) return;
    tell();
    join();
  }

 private:
  void join();
  SystemCalls& sys_;
  bool tried_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelk::textio
