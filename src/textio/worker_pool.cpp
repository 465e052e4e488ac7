#include "textio/worker_pool.hpp"

#include <algorithm>

namespace zelk::textio {

int WorkerPool::threadsFor(int processors) {
  // Half of the processors that the main thread and the writer leave, at
  // least one, and four from eight processors on. Measured on eight: a
  // thread for each processor was slower, and so was half of what a
  // decoder leaves as well (a thread fewer); since the period ends no
  // longer settle the pool, four were faster than three.
  if (processors <= 1) return 0;
  return processors >= 8 ? 4 : std::clamp((processors - 2) / 2, 1, 4);
}

WorkerPool::WorkerPool(SystemCalls& sys) : sys_(sys), threads_(sys) {}

WorkerPool::~WorkerPool() {
  threads_.stop([this] {
    {
      MutexLock lk(hand_.m);
      hand_.stop();  // each thread stops once it has caught up
    }
    hand_.wakeConsumers();
  });
}

int WorkerPool::parts() {
  MainThreadClaim on(main_);
  return startParts();
}

int WorkerPool::threads() {
  MainThreadClaim on(main_);
  startParts();
  return threads_.count();
}

int WorkerPool::startParts() {
  if (!threads_.tried()) {
    const int cores = sys_.cores();
    // Held while they start: a thread takes its first job once it knows
    // how many parts there are.
    MutexLock lk(hand_.m);
    const int started = threads_.start(threadsFor(cores), [this](int w) { run(w); });
    parts_ = std::max(started, 1);
    for (Slot& s : ring_) s.owed.resize(static_cast<std::size_t>(parts_));
    hand_.setConsumers(parts_);
  }
  return parts_;
}

std::uint64_t WorkerPool::waitForRoom() {
  MainThreadClaim on(main_);
  return room();
}

std::uint64_t WorkerPool::room() {
  std::uint64_t done = 0;
  {
    MutexLock lk(hand_.m);
    hand_.waitForRoom(lk);
    done = hand_.done();
  }
  gather(done);
  return done;
}

void WorkerPool::open(PoolJob& job) {
  MainThreadClaim on(main_);
  startParts();
  room();
  job.number_ = PoolJob::kOpen;
  open_ = &job;
}

void WorkerPool::close() {
  MainThreadClaim on(main_);
  closeOpen();
}

void WorkerPool::closeOpen() {
  PoolJob& job = *open_;
  open_ = nullptr;
  std::uint64_t k = 0;
  {
    MutexLock lk(hand_.m);
    k = hand_.handed();
  }
  job.number_ = k;
  Slot& s = ring_[k % kRing];
  s.job = &job;
  for (std::vector<std::uint64_t>& o : s.owed) o.clear();
  if (threads_.inLine()) {
    job.run(0, 1, s.owed[0]);
    MutexLock lk(hand_.m);
    static_cast<void>(hand_.handOver());
    static_cast<void>(hand_.giveBack(0));
    return;
  }
  bool wake = false;
  {
    MutexLock lk(hand_.m);
    wake = hand_.handOver();
  }
  if (wake) hand_.wakeConsumers();
}

std::uint64_t WorkerPool::done() {
  MutexLock lk(hand_.m);
  return hand_.done();
}

void WorkerPool::gather(std::uint64_t done) {
  for (; gathered_ < done; ++gathered_)
    for (const std::vector<std::uint64_t>& o : ring_[gathered_ % kRing].owed)
      for (const std::uint64_t place : o) owed_.push_back({gathered_, place});
}

int WorkerPool::count(std::uint64_t jobs, std::uint64_t place) {
  const auto counted = [&](const Owed& o) { return o.job < jobs && o.place <= place; };
  const auto end = std::remove_if(owed_.begin(), owed_.end(), counted);
  const int n = static_cast<int>(owed_.end() - end);
  owed_.erase(end, owed_.end());
  return n;
}

int WorkerPool::settle() {
  MainThreadClaim on(main_);
  if (open_) closeOpen();
  std::uint64_t done = 0;
  {
    MutexLock lk(hand_.m);
    hand_.waitForAll(lk);
    done = hand_.done();
  }
  gather(done);
  return owed_.empty() ? 0 : count(done, bound_);
}

WorkerPool::Mark WorkerPool::mark() {
  MainThreadClaim on(main_);
  if (open_) closeOpen();
  MutexLock lk(hand_.m);
  return {hand_.handed(), bound_};
}

int WorkerPool::owedBefore(const Mark& m) {
  MainThreadClaim on(main_);
  std::uint64_t done = 0;
  {
    MutexLock lk(hand_.m);
    hand_.waitForDone(lk, m.jobs);
    done = hand_.done();
  }
  gather(done);
  return owed_.empty() ? 0 : count(m.jobs, m.place);
}

void WorkerPool::run(int w) {
  int parts = 1;
  for (;;) {
    Slot* s = nullptr;
    {
      MutexLock lk(hand_.m);
      hand_.waitForBuffers(lk, w);
      if (hand_.doneBy(w) != hand_.handed()) {
        parts = hand_.consumers();
        s = &ring_[hand_.doneBy(w) % kRing];
      }
    }
    hand_.wakeConsumers();  // the other threads waiting for this job
    if (!s) return;         // stopped with nothing left
    s->job->run(w, parts, s->owed[static_cast<std::size_t>(w)]);
    bool wake = false;
    {
      MutexLock lk(hand_.m);
      wake = hand_.giveBack(w);
    }
    if (wake) hand_.wakeProducers();
  }
}

}  // namespace zelk::textio
