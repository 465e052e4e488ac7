// The ring's hand-over with several producers: buffers filled in any order
// are taken strictly in order, none is refilled before it is given back,
// none is claimed from the round's limit on or by a producer outside the
// round, and a consumer that waits for the producers to let go of their
// buffers finds every claimed one filled.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Several consumers each take every buffer: the producer signals one of
// those waiting and each woken one the others, so that every consumer takes
// every buffer in order, however they fall behind or catch up, and every
// one waiting when the stage stops returns.
TEST(RingHandOver, EveryConsumerTakesEveryBufferWokenOneByAnother) {
  constexpr std::uint64_t kBuffers = 3000;
  for (const int consumers : {2, 4, RingHandOver::kMostConsumers}) {
    SCOPED_TRACE(consumers);
    RingHandOver hand{kSlots};
    std::vector<std::uint64_t> slots(kSlots, 0);
    std::vector<std::uint64_t> taken(static_cast<std::size_t>(consumers), 0);
    {
      MutexLock lk(hand.m);
      hand.setConsumers(consumers);
    }
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
      threads.emplace_back([&, c] {
        std::uint64_t& mine = taken[static_cast<std::size_t>(c)];
        for (;;) {
          bool any = false;
          {
            MutexLock lk(hand.m);
            hand.waitForBuffers(lk, c);
            any = hand.doneBy(c) != hand.handed();
          }
          hand.wakeConsumers();
          if (!any) return;  // stopped with nothing left
          EXPECT_EQ(slots[mine % kSlots], mine);
          // Some consumers fall behind now and then, the others wait.
          if ((mine + static_cast<std::uint64_t>(c)) % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          ++mine;
          bool wake = false;
          {
            MutexLock lk(hand.m);
            wake = hand.giveBack(c);
          }
          if (wake) hand.wakeProducers();
        }
      });
    for (std::uint64_t k = 0; k < kBuffers; ++k) {
      {
        MutexLock lk(hand.m);
        hand.waitForRoom(lk);
      }
      slots[k % kSlots] = k;
      bool wake = false;
      {
        MutexLock lk(hand.m);
        wake = hand.handOver();
      }
      if (wake) hand.wakeConsumers();
      // Now and then the consumers catch up and wait.
      if (k % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    {
      MutexLock lk(hand.m);
      hand.waitForAll(lk);
      hand.stop();
    }
    hand.wakeConsumers();
    for (std::thread& t : threads) t.join();
    for (const std::uint64_t n : taken) EXPECT_EQ(n, kBuffers);
  }
}

}  // namespace
}  // namespace zelk::textio
