#pragma once
// The hand-over of a ring of buffers between the two sides of a stage:
// producers that claim buffers in turn and fill them, in any order, and
// consumers that take them strictly in order, one consumer or several that
// each take every buffer (each its own part of it). A buffer is handed over
// once it and every buffer before it are filled. A producer that finds the
// ring full is woken only once half of it is free, so that the producers
// fill half a ring at a time; a consumer that has caught up is woken at the
// next hand-over, so that it follows the producers closely and a producer
// that waits for every buffer to be given back (a stage settled before its
// results are read) waits for little. Each side wakes the other only when
// that one waits.
//
// A thread that wakes another pays for it (the system sends that thread's
// processor a signal), and the producer of the pool is the main thread,
// whose time counts: so a hand-over signals one waiting consumer (none where
// one is already woken and not yet running), and that one, once it runs,
// signals every other consumer waiting for what it found. Each consumer
// waits on a condition of its own, signalled alone: a broadcast to several
// consumers made the thread that broadcast wait for those woken by the one
// before to run first. The producers waiting for room are woken together:
// not every one of them claims in a round.
//
// The ring's lock is the stage's one lock: the stage's own fields are
// guarded by `m` too, so that a wait sees them and the counts together.

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "textio/thread_safety.hpp"

namespace zelk::textio {

class RingHandOver {
 public:
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
  // Consumers at most (the pool's threads, the decoders' main thread).
  static constexpr int kMostConsumers = 8;

  // A ring of `slots` buffers, in a first round of buffers 0 to limit - 1
  // (none at all for a stage whose rounds start with restart()).
  explicit RingHandOver(std::uint64_t slots, std::uint64_t limit = kNoLimit)
      : slots_(slots), half_(slots / 2), filled_(slots, 0), doneBy_(1, 0), limit_(limit) {}
  RingHandOver(const RingHandOver&) = delete;
  RingHandOver& operator=(const RingHandOver&) = delete;

  Mutex m;

  // Buffers claimed by the producers, handed over, and given back by every
  // consumer (buffer k is in slot k % slots, a producer's again once done()
  // passes k).
  std::uint64_t claimed() const ZELK_REQUIRES(m) { return claimed_; }
  std::uint64_t handed() const ZELK_REQUIRES(m) { return handed_; }
  std::uint64_t done() const ZELK_REQUIRES(m) { return done_; }
  std::uint64_t doneBy(int c) const ZELK_REQUIRES(m) { return doneBy_[static_cast<std::size_t>(c)]; }
  // The consumers (at least one), each taking every buffer; set while no
  // buffer is in flight.
  void setConsumers(int n) ZELK_REQUIRES(m) {
    doneBy_.assign(static_cast<std::size_t>(std::clamp(n, 1, kMostConsumers)), done_);
  }
  int consumers() const ZELK_REQUIRES(m) { return static_cast<int>(doneBy_.size()); }
  // A new round, once no producer holds a buffer: every count back to 0;
  // buffers 0 to limit - 1 are claimed in it, by producers 0 to
  // producers - 1 (wakeProducers(), after the lock).
  void restart(std::uint64_t limit, int producers) ZELK_REQUIRES(m) {
    claimed_ = handed_ = done_ = filling_ = 0;
    std::fill(filled_.begin(), filled_.end(), 0);
    std::fill(doneBy_.begin(), doneBy_.end(), 0);
    limit_ = limit;
    producers_ = producers;
  }
  // The stage ends: every wait returns (wakeConsumers() and wakeProducers(),
  // after the lock).
  void stop() ZELK_REQUIRES(m) {
    stop_ = true;
    for (int c = 0; c < consumers(); ++c)
      if (waits_[static_cast<std::size_t>(c)]) call(c);
  }
  bool stopped() const ZELK_REQUIRES(m) { return stop_; }

  // --- a producer ---
  // Producer p waits until it may claim the next buffer: the round has one
  // left and p claims in it, and the ring has room (once it is full, half
  // of it is free). False where the stage stops.
  [[nodiscard]] bool waitToClaim(MutexLock& lk, int p) ZELK_REQUIRES(m) {
    if (mayClaim(p)) return true;
    leave_ = half_;
    ++producersWaiting_;
    while (!stop_ && !mayClaim(p)) lk.wait(room_);
    --producersWaiting_;
    return !stop_;
  }
  // The one producer of a stage that has no other waits for room.
  void waitForRoom(MutexLock& lk) ZELK_REQUIRES(m) { static_cast<void>(waitToClaim(lk, 0)); }
  // The next buffer, its producer's until fill().
  std::uint64_t claim() ZELK_REQUIRES(m) {
    ++filling_;
    return claimed_++;
  }
  // Buffer k is filled; handed() goes past every filled buffer in a row.
  // True where a waiting consumer is to be woken (wakeConsumers(), after
  // the lock).
  [[nodiscard]] bool fill(std::uint64_t k) ZELK_REQUIRES(m) {
    filled_[k % slots_] = k + 1;
    --filling_;
    const std::uint64_t was = handed_;
    while (handed_ < claimed_ && filled_[handed_ % slots_] == handed_ + 1) ++handed_;
    return waiting_ > 0 && (filledWaits_ ? filling_ == 0 : handed_ != was) && callConsumer();
  }
  // The one producer of a stage that has no other hands its next buffer
  // over.
  [[nodiscard]] bool handOver() ZELK_REQUIRES(m) { return fill(claim()); }
  // No buffer from n on is claimed in this round: a consumer that has taken
  // every buffer below n does not wait. True where a waiting consumer is to
  // be woken (wakeConsumers()).
  [[nodiscard]] bool limit(std::uint64_t n) ZELK_REQUIRES(m) {
    limit_ = std::min(limit_, n);
    return waiting_ > 0 && handed_ >= limit_ && callConsumer();
  }
  std::uint64_t limit() const ZELK_REQUIRES(m) { return limit_; }
  // Waits until every buffer handed over is given back.
  void waitForAll(MutexLock& lk) ZELK_REQUIRES(m) {
    if (handed_ == done_) return;
    leave_ = 0;
    ++producersWaiting_;
    while (!stop_ && handed_ != done_) lk.wait(room_);
    --producersWaiting_;
  }
  // Waits until the first n buffers are given back.
  void waitForDone(MutexLock& lk, std::uint64_t n) ZELK_REQUIRES(m) {
    if (done_ >= n) return;
    leave_ = 0;
    wanted_ = n;
    ++producersWaiting_;
    while (!stop_ && done_ < n) lk.wait(room_);
    --producersWaiting_;
    wanted_ = kNoLimit;
  }
  // Signals the consumers marked to be, once each.
  void wakeConsumers() {
    if (toSignal_.load(std::memory_order_relaxed) == 0) return;
    const unsigned marked = toSignal_.exchange(0, std::memory_order_acq_rel);
    for (std::size_t c = 0; c < ready_.size(); ++c)
      if (marked & (1u << c)) ready_[c].notify_one();
  }

  // --- a consumer ---
  // Where consumer c has taken every buffer handed over, waits until the
  // next is, or until the round has none left below its limit or the stage
  // stops. A buffer is there to take when doneBy(c) < handed().
  void waitForBuffers(MutexLock& lk, int c) ZELK_REQUIRES(m) {
    const std::uint64_t& at = doneBy_[static_cast<std::size_t>(c)];
    if (at != handed_ || handed_ >= limit_) return;
    const std::size_t i = static_cast<std::size_t>(c);
    ++waiting_;
    waits_[i] = true;
    while (!stop_ && handed_ < limit_ && handed_ == at) lk.wait(ready_[i]);
    waits_[i] = called_[i] = false;
    --waiting_;
    // The others waiting for what this one found (wakeConsumers(), after
    // the lock).
    for (int o = 0; o < consumers(); ++o) {
      const std::size_t j = static_cast<std::size_t>(o);
      if (waits_[j] && !called_[j] && (stop_ || handed_ >= limit_ || doneBy_[j] != handed_)) call(o);
    }
  }
  // The one consumer of a stage that has no other waits until no producer
  // holds a buffer (none claimed is left to fill).
  void waitForFilled(MutexLock& lk) ZELK_REQUIRES(m) {
    if (filling_ == 0) return;
    ++waiting_;
    waits_[0] = true;
    filledWaits_ = true;
    while (!stop_ && filling_ > 0) lk.wait(ready_[0]);
    filledWaits_ = false;
    waits_[0] = called_[0] = false;
    --waiting_;
  }
  // Consumer c gives back its oldest buffer; true where a producer waits to
  // be woken (wakeProducers(), after the lock).
  [[nodiscard]] bool giveBack(int c) ZELK_REQUIRES(m) {
    ++doneBy_[static_cast<std::size_t>(c)];
    done_ = *std::min_element(doneBy_.begin(), doneBy_.end());
    return producersWaiting_ > 0 && (claimed_ - done_ <= leave_ || done_ >= wanted_);
  }
  // (Every waiting producer: not all of them claim in a round.)
  void wakeProducers() { room_.notify_all(); }

 private:
  // Marks consumer c, which waits, to be signalled.
  void call(int c) ZELK_REQUIRES(m) {
    called_[static_cast<std::size_t>(c)] = true;
    toSignal_.fetch_or(1u << c, std::memory_order_relaxed);
  }
  // A hand-over for the waiting consumers: the first of them is marked to
  // be signalled, unless one of them is signalled already and not yet
  // running; either way that one, once it runs, marks the others. True where
  // one was marked.
  bool callConsumer() ZELK_REQUIRES(m) {
    int first = -1;
    for (int c = 0; c < consumers(); ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      if (!waits_[i]) continue;
      if (called_[i]) return false;
      if (first < 0) first = c;
    }
    if (first < 0) return false;
    call(first);
    return true;
  }
  bool mayClaim(int p) const ZELK_REQUIRES(m) {
    return p < producers_ && claimed_ < limit_ && claimed_ - done_ < slots_;
  }

  const std::uint64_t slots_, half_;
  std::array<std::condition_variable, kMostConsumers> ready_;  // consumer c's: ready_[c]
  // Consumer c waits, and has been marked to be signalled since it waits.
  std::array<bool, kMostConsumers> waits_ ZELK_GUARDED_BY(m){};
  std::array<bool, kMostConsumers> called_ ZELK_GUARDED_BY(m){};
  // Bit c: consumer c is to be signalled; marked under the lock, taken by
  // wakeConsumers() after it.
  std::atomic<unsigned> toSignal_{0};
  std::condition_variable room_;   // for the producers
  std::uint64_t claimed_ ZELK_GUARDED_BY(m) = 0;
  std::uint64_t handed_ ZELK_GUARDED_BY(m) = 0;
  std::uint64_t done_ ZELK_GUARDED_BY(m) = 0;
  std::uint64_t filling_ ZELK_GUARDED_BY(m) = 0;       // claimed, not yet filled
  std::vector<std::uint64_t> filled_ ZELK_GUARDED_BY(m);  // buffer + 1 filled last in each slot
  std::vector<std::uint64_t> doneBy_ ZELK_GUARDED_BY(m);
  std::uint64_t limit_ ZELK_GUARDED_BY(m);  // no buffer from here on is claimed
  int producers_ ZELK_GUARDED_BY(m) = 1;               // producers 0 to this - 1 claim
  std::uint64_t leave_ ZELK_GUARDED_BY(m) = 0;         // a producer waits for at most this many in flight
  std::uint64_t wanted_ ZELK_GUARDED_BY(m) = kNoLimit;  // or for this many given back
  int waiting_ ZELK_GUARDED_BY(m) = 0;                 // consumers waiting
  int producersWaiting_ ZELK_GUARDED_BY(m) = 0;
  bool filledWaits_ ZELK_GUARDED_BY(m) = false;
  bool stop_ ZELK_GUARDED_BY(m) = false;
};

}  // namespace zelk::textio
