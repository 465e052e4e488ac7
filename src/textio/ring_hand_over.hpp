#pragma once
// The hand-over of a ring of buffers between two sides of a stage: a
// producer that fills them in turn, and one consumer, or several that each
// take every buffer (each its own part of it). Each side, once it must wait
// (the producer on a full ring, a consumer that has caught up), is woken
// only once half the ring can go, and each side wakes the other only when
// that one waits: the threads hand over half a ring at a time, not buffer
// by buffer.
//
// The ring's lock is the stage's one lock: the stage's own fields are
// guarded by `m` too, so that a wait sees them and the counts together.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "textio/thread_safety.hpp"

namespace zelk::textio {

class RingHandOver {
 public:
  explicit RingHandOver(std::uint64_t slots) : slots_(slots), half_(slots / 2), doneBy_(1, 0) {}
  RingHandOver(const RingHandOver&) = delete;
  RingHandOver& operator=(const RingHandOver&) = delete;

  Mutex m;

  // Buffers handed over, and given back by every consumer (buffer k is in
  // slot k % slots, the producer's again once done() passes k).
  std::uint64_t handed() const ZELK_REQUIRES(m) { return handed_; }
  std::uint64_t done() const ZELK_REQUIRES(m) { return done_; }
  std::uint64_t doneBy(int c) const ZELK_REQUIRES(m) { return doneBy_[static_cast<std::size_t>(c)]; }
  // The consumers (at least one), each taking every buffer; set while no
  // buffer is in flight.
  void setConsumers(int n) ZELK_REQUIRES(m) { doneBy_.assign(static_cast<std::size_t>(std::max(n, 1)), done_); }
  int consumers() const ZELK_REQUIRES(m) { return static_cast<int>(doneBy_.size()); }
  // Every count back to 0, for a new round of the stage.
  void restart() ZELK_REQUIRES(m) {
    handed_ = done_ = 0;
    std::fill(doneBy_.begin(), doneBy_.end(), 0);
    ended_ = false;
  }
  // The stage ends: every wait returns.
  void stop() ZELK_REQUIRES(m) { stop_ = true; }
  bool stopped() const ZELK_REQUIRES(m) { return stop_; }

  // --- the producer ---
  // Where the ring is full, waits until half of it is free (or the stage
  // stops).
  void waitForRoom(MutexLock& lk) ZELK_REQUIRES(m) {
    if (handed_ - done_ < slots_) return;
    waitUntilLeft(lk, half_);
  }
  // After end(), waits for restart() (or for the stage to stop).
  void waitForRestart(MutexLock& lk) ZELK_REQUIRES(m) {
    while (!stop_ && ended_) lk.wait(room_);
  }
  // Waits until every buffer handed over is given back.
  void waitForAll(MutexLock& lk) ZELK_REQUIRES(m) {
    if (handed_ != done_) waitUntilLeft(lk, 0);
  }
  // One more buffer handed over; true where a waiting consumer is to be
  // woken for it (wakeConsumers(), after the lock).
  [[nodiscard]] bool handOver() ZELK_REQUIRES(m) {
    ++handed_;
    return wakeDue();
  }
  // No buffer follows those handed over until restart(): a consumer that
  // has caught up does not wait, and one that waits is woken to take what
  // there is. True where one waits (wakeConsumers()).
  [[nodiscard]] bool end() ZELK_REQUIRES(m) {
    ended_ = true;
    return waiting_ > 0;
  }
  bool ended() const ZELK_REQUIRES(m) { return ended_; }
  // While `on`, a waiting consumer goes on with every buffer there is, not
  // only with half a ring; true where one waits (wakeConsumers()).
  [[nodiscard]] bool flush(bool on) ZELK_REQUIRES(m) {
    flush_ = on;
    return on && waiting_ > 0;
  }
  void wakeConsumers() { ready_.notify_all(); }

  // --- a consumer ---
  // Where consumer c has taken every buffer handed over, waits until half a
  // ring is handed over beyond it, or until the producer flushes or ends, or
  // the stage stops. A buffer is there to take when doneBy(c) < handed().
  void waitForBuffers(MutexLock& lk, int c) ZELK_REQUIRES(m) {
    const std::uint64_t& at = doneBy_[static_cast<std::size_t>(c)];
    if (at != handed_ || ended_) return;
    ++waiting_;
    while (!stop_ && !ended_ && handed_ - at < half_ && !(flush_ && handed_ != at)) {
      wakeAt_ = std::min(wakeAt_, at + half_);
      lk.wait(ready_);
    }
    --waiting_;
  }
  // Consumer c gives back its oldest buffer; true where the producer waits
  // to be woken (wakeProducer(), after the lock).
  [[nodiscard]] bool giveBack(int c) ZELK_REQUIRES(m) {
    ++doneBy_[static_cast<std::size_t>(c)];
    done_ = *std::min_element(doneBy_.begin(), doneBy_.end());
    return producerWaits_ && handed_ - done_ <= leave_;
  }
  void wakeProducer() { room_.notify_one(); }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  void waitUntilLeft(MutexLock& lk, std::uint64_t leave) ZELK_REQUIRES(m) {
    leave_ = leave;
    producerWaits_ = true;
    while (!stop_ && handed_ - done_ > leave_) lk.wait(room_);
    producerWaits_ = false;
  }
  bool wakeDue() ZELK_REQUIRES(m) {
    if (waiting_ == 0 || (handed_ < wakeAt_ && !ended_)) return false;
    wakeAt_ = kNone;
    return true;
  }

  const std::uint64_t slots_, half_;
  std::condition_variable ready_;  // for the consumers
  std::condition_variable room_;   // for the producer
  std::uint64_t handed_ ZELK_GUARDED_BY(m) = 0;
  std::uint64_t done_ ZELK_GUARDED_BY(m) = 0;
  std::vector<std::uint64_t> doneBy_ ZELK_GUARDED_BY(m);
  std::uint64_t wakeAt_ ZELK_GUARDED_BY(m) = kNone;  // the first hand-over a waiting consumer waits for
  std::uint64_t leave_ ZELK_GUARDED_BY(m) = 0;       // the producer waits for at most this many in flight
  int waiting_ ZELK_GUARDED_BY(m) = 0;               // consumers waiting
  bool producerWaits_ ZELK_GUARDED_BY(m) = false;
  bool ended_ ZELK_GUARDED_BY(m) = false;
  bool flush_ ZELK_GUARDED_BY(m) = false;
  bool stop_ ZELK_GUARDED_BY(m) = false;
};

}  // namespace zelk::textio
