// The ring's hand-over with several producers: buffers filled in any order
// are taken strictly in order, none is refilled before it is given back,
// none is claimed from the round's limit on or by a producer outside the
// round, and a consumer that waits for the producers to let go of their
// buffers finds every claimed one filled.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "textio/ring_hand_over.hpp"

namespace zelk::textio {
namespace {

constexpr std::uint64_t kSlots = 16;

// Producers that write each buffer's number into its slot, taking longer
// over some buffers than over others so that they fill out of order; a
// buffer numbered `ending` ends the round (the limit goes to the buffer
// after it).
struct Producers {
  RingHandOver hand{kSlots, 0};  // nothing claimed before a round starts
  std::vector<std::uint64_t> slots = std::vector<std::uint64_t>(kSlots, 0);
  std::uint64_t ending = RingHandOver::kNoLimit;
  std::vector<std::atomic<int>> claims = std::vector<std::atomic<int>>(4);
  std::vector<std::thread> threads;

  explicit Producers(int n) {
    for (int p = 0; p < n; ++p) threads.emplace_back([this, p] { run(p); });
  }
  ~Producers() {
    {
      MutexLock lk(hand.m);
      hand.stop();
    }
    hand.wakeProducers();
    for (std::thread& t : threads) t.join();
  }
  void run(int p) {
    for (;;) {
      std::uint64_t k = 0;
      {
        MutexLock lk(hand.m);
        if (!hand.waitToClaim(lk, p)) return;
        k = hand.claim();
      }
      ++claims[static_cast<std::size_t>(p)];
      for (std::uint64_t spin = 0; spin < (k * 37) % 500; ++spin) std::this_thread::yield();
      slots[k % kSlots] = k;
      bool wake = false;
      {
        MutexLock lk(hand.m);
        if (k == ending) wake = hand.limit(k + 1);
        wake = hand.fill(k) || wake;
      }
      if (wake) hand.wakeConsumers();
    }
  }
  // The consumer: takes buffers in order up to the round's limit (a buffer
  // that ends the round is handed over after its limit is set); returns
  // how many it took, each checked to hold its own number.
  std::uint64_t takeAll() {
    std::uint64_t taken = 0;
    for (;;) {
      {
        MutexLock lk(hand.m);
        if (taken >= hand.limit()) return taken;
        hand.waitForBuffers(lk, 0);
        EXPECT_LT(taken, hand.handed());
      }
      EXPECT_EQ(slots[taken % kSlots], taken);
      ++taken;
      bool wake = false;
      {
        MutexLock lk(hand.m);
        wake = hand.giveBack(0);
      }
      if (wake) hand.wakeProducers();
    }
  }
};

TEST(RingHandOver, BuffersFilledOutOfOrderAreTakenInOrderUpToTheLimit) {
  struct Case {
    int producers;      // threads started
    int inRound;        // of which claim in the round
    std::uint64_t limit;
    std::uint64_t ending;  // the buffer that ends the round
    std::uint64_t taken;
  };
  for (const Case& c : {Case{3, 3, 1000, RingHandOver::kNoLimit, 1000}, Case{3, 3, RingHandOver::kNoLimit, 700, 701},
                        Case{3, 1, 300, RingHandOver::kNoLimit, 300}, Case{1, 1, 5, RingHandOver::kNoLimit, 5}}) {
    SCOPED_TRACE(c.inRound);
    Producers p(c.producers);
    p.ending = c.ending;
    {
      MutexLock lk(p.hand.m);
      p.hand.restart(c.limit, c.inRound);
    }
    p.hand.wakeProducers();
    EXPECT_EQ(p.takeAll(), c.taken);
    {
      MutexLock lk(p.hand.m);
      p.hand.waitForFilled(lk);
      // Past an ending, the buffers already claimed are filled, no more.
      EXPECT_LE(p.hand.claimed() - c.taken, kSlots);
    }
    for (int q = c.inRound; q < c.producers; ++q) EXPECT_EQ(p.claims[static_cast<std::size_t>(q)], 0);
  }
}

// The consumer ends a round midway (the limit to 0) and waits until no
// producer holds a buffer; then a new round starts from buffer 0.
TEST(RingHandOver, ARoundEndedMidwayLeavesNoBufferHeldAndTheNextStartsAfresh) {
  Producers p(3);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      MutexLock lk(p.hand.m);
      p.hand.restart(RingHandOver::kNoLimit, 3);
    }
    p.hand.wakeProducers();
    std::uint64_t taken = 0;
    for (; taken < 100; ++taken) {
      {
        MutexLock lk(p.hand.m);
        p.hand.waitForBuffers(lk, 0);
      }
      EXPECT_EQ(p.slots[taken % kSlots], taken);
      bool wake = false;
      {
        MutexLock lk(p.hand.m);
        wake = p.hand.giveBack(0);
      }
      if (wake) p.hand.wakeProducers();
    }
    MutexLock lk(p.hand.m);
    EXPECT_FALSE(p.hand.limit(0));
    p.hand.waitForFilled(lk);
    EXPECT_EQ(p.hand.handed(), p.hand.claimed());
    EXPECT_LE(p.hand.claimed(), taken + kSlots);
  }
}

}  // namespace
}  // namespace zelk::textio
