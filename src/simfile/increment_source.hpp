#pragma once
// The increments of the electrical output file for the main loop: decoded
// by a stage of their own, ahead of the thread that does their effects.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/run_state.hpp"
#include "simfile/first_pass_shares.hpp"
#include "simfile/increment_decode.hpp"
#include "textio/ring_hand_over.hpp"
#include "textio/stage_threads.hpp"
#include "textio/thread_safety.hpp"

namespace zelk {

// The effects of a decoded group on the run, in the reader's order: the
// increment values overwritten (the voltages and currents only when the
// shape wants them), the train slots 1..I10 marked absent, each train
// record's values at its slot (an absent slot keeps its earlier values;
// where the shape does not want the voltages and currents, the slots 1..I10
// are neither marked nor filled: the second pass marks them all absent at
// its first increment, before anything reads one), and
// then the group's ending: true for a group read whole, false at the end of
// the file; every other ending ends the run with the reader's message and
// status.
// The group's flows buffer goes to the increment values.
[[nodiscard]] bool ApplyIncrement(RunState& st, const IncrementShape& shape, DecodedIncrement& d);

// The record reads of an open binary file, as they are made on whatever
// thread decodes.
RecordRead ReadsOf(textio::Files& files, int unit);

// One pass over the increment groups at a time. start() is called with the
// file standing at the first increment group (after the network records).
// The first pass (`full` false), which reads little but the framing,
// next() decodes itself, noting where each group starts; where the pool of
// workers has threads, the groups after the first are spread over them as
// well (FirstPassShares), and next() takes the groups of a share they
// walked in turn, with its effects at the last. From the second
// pass's start() on, decoder threads read and decode the groups into a
// ring of 32 buffers, made once for the run when they start (a pass
// decoded in line uses the first alone; the first pass's shares borrow two
// each): where more than one is had and the
// first pass noted the groups' places, each reads the groups it takes at
// those places, through a record input of its own on the file, several at
// once; else one reads the records in turn through the file's record input
// (which reads nothing ahead on a thread of its own from then on). No group
// after one that ends the pass (the end of the file, a failure) is taken to
// decode. The decoders write no message, change no status and end nothing
// themselves. next() takes the groups strictly in order, waiting for each,
// does its effects (ApplyIncrement) and gives the buffer back. A group
// decoded at a noted place that does not start where the group before it
// ended (the file changed between the passes), and every group after those
// noted (the one that ends the pass too), next() decodes itself from where the group before ended. Nothing
// else reads the file while a pass runs: the pass ends when next() has
// returned false or ended the run. Where no thread can be had (tried once,
// at the first start of a second pass) next() decodes every group itself.
// Either way the outputs are the same to the byte.
//
// The buffers are a decoder's from when it takes a group until it hands it
// over decoded, then the main thread's until it gives it back: the ring's
// hand-over (textio::RingHandOver) counts them, the decoders its producers
// and the main thread its one consumer. The voltages and currents of a
// group are decoded into the buffer's flows, which the main thread swaps
// with those of the increment values when it takes the group: the ring gets
// back the flows of the increment before, or, where the column worker still
// reads those, one the worker has done with (ColumnWorker::reclaim), so that
// no other thread holds it, and no value is copied.
class IncrementSource {
 public:
  explicit IncrementSource(RunState& st);
  ~IncrementSource();  // the decoders stop
  IncrementSource(const IncrementSource&) = delete;
  IncrementSource& operator=(const IncrementSource&) = delete;

  // A pass from the file's current position; `full` reads the voltages and
  // currents (the second pass), else they are only framed and measured.
  void start(bool full);
  // The next increment's effects: true when one was read, false at the end
  // of the file; the ending of the run where the reader ends it.
  [[nodiscard]] bool next();
  // The file offset after the group that next() took last (0 where the file
  // has no record input of its own): how far the main thread has read.
  std::uint64_t readAt() const {
    textio::MainThreadClaim on(main_);
    return readAt_;
  }

  // The decoder threads on `processors` processors.
  static int decodersFor(int processors);

 private:
  // The ring's hand-over: a decoder, once it finds the ring full, is woken
  // again when half of it is free; the main thread, once it finds its group
  // not yet decoded, when it is (or when the pass has no more to decode).
  // Half of them are refilled at a time: 32, so that the main thread does
  // not catch up with the decoders while they are being woken (measured on
  // the history run against sixteen).
  static constexpr std::uint64_t kBuffers = 32;
  void run(int j);
  void decodeInLine(DecodedIncrement& d) ZELK_REQUIRES(main_);
  // No group is taken to decode from here on; returns once none is being
  // decoded: the ring is the main thread's.
  void idle() ZELK_REQUIRES(main_);
  // The groups of the pass are to be read at the places noted.
  bool atPlacesWanted() const;
  // The first pass after its first group, read whole at [first, from):
  // the rest spread over the pool, where it has threads.
  void spreadFirstPass(std::uint64_t first, std::uint64_t from) ZELK_REQUIRES(main_);
  // The next group of the first pass from a share walked on the pool;
  // false where the main thread reads it in line.
  bool fromShare() ZELK_REQUIRES(main_);
  // The shares' walks stop, and the pool is done with them.
  void dropShares() ZELK_REQUIRES(main_);

  RunState& st_;
  IncrementShape shape_;        // of the pass; set before the decoders start on it
  RecordRead read_;             // of the pass; the main thread's, or the one decoder's while it reads in turn
  textio::RecordInput* input_ = nullptr;  // what read_ reads
  textio::MainThread main_;
  std::uint64_t readAt_ ZELK_GUARDED_BY(main_) = 0;
  // Where each group of the first pass that was read whole started: the
  // main thread's in the first pass, read alone from the second pass's
  // start on. Noted only for a first pass that ended at the end of the
  // file; the group that ends the second pass next() reads itself.
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint64_t> noting_ ZELK_GUARDED_BY(main_);  // those of the first pass so far
  // Decoder j's record input where the groups are read at their places:
  // made before the decoders start on the pass, then decoder j's.
  std::vector<std::unique_ptr<textio::RecordInput>> inputs_;
  // Group k in ring_[k % kBuffers]; see above.
  std::array<std::unique_ptr<DecodedIncrement>, kBuffers> ring_;
  // The first pass's shares (the pool's from their hand-over until it is
  // settled, at the first group that reaches the second share), the one
  // whose groups next() takes and how many it has taken.
  std::unique_ptr<FirstPassShares> shares_;
  bool sharesSettled_ ZELK_GUARDED_BY(main_) = false;
  FirstPassShares::Share* taking_ ZELK_GUARDED_BY(main_) = nullptr;
  std::size_t takenOfShare_ ZELK_GUARDED_BY(main_) = 0;
  bool passInLine_ ZELK_GUARDED_BY(main_) = false;  // the first pass, or the rest of a pass: next() decodes
  bool passOver_ ZELK_GUARDED_BY(main_) = false;    // next() has returned false
  std::uint64_t taken_ ZELK_GUARDED_BY(main_) = 0;  // groups the main thread has taken
  std::uint64_t endedAt_ ZELK_GUARDED_BY(main_) = 0;  // where the group taken last ended (the pass's start)

  // The groups taken to decode (claimed), decoded in a row from the pass's
  // first (handed over) and given back by the main thread (done); the
  // pass's limit: the groups noted, or the group after one that ends the
  // pass; its producers: every decoder where the groups are read at their
  // places, else decoder 0 alone. The decoders take nothing before the
  // second pass starts.
  textio::RingHandOver hand_{kBuffers, 0};
  bool atPlaces_ ZELK_GUARDED_BY(hand_.m) = false;  // the groups are read at the places noted
  textio::StageThreads thread_;  // the decoders; none to be had: next() decodes
};

}  // namespace zelk
