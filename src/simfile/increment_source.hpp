#pragma once
// The increments of the electrical output file for the main loop: decoded
// by a stage of their own, ahead of the thread that does their effects.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/run_state.hpp"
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
// file standing at the first increment group (after the network records);
// from then on a decoder thread reads the records that follow itself (the
// record input reads nothing ahead on a thread of its own from then on),
// decodes the groups into a ring of sixteen buffers, made once for the run
// when it starts (a pass decoded in line uses the first alone),
// and stops after a group that ends the pass
// (the end of the file, a failure): it writes no message, changes no status
// and ends nothing itself. next() takes the next group, waiting for it,
// does its effects (ApplyIncrement) and gives the buffer back. Nothing else
// reads the file while a pass runs: the pass ends when next() has returned
// false or ended the run. The first pass (`full` false), which reads little
// but the framing, next() decodes itself, and so it does every group where
// no thread can be had (tried once, at the first start of a second pass).
// Either way the outputs are the same to the byte.
//
// The buffers are the decoder's from when it takes one until it hands it
// over decoded, then the main thread's until it gives it back; the counts
// that say so are guarded by the one mutex. The voltages and currents of a
// group are decoded into the buffer's flows, which the main thread swaps
// with those of the increment values when it takes the group: the ring gets
// back the flows of the increment before, or, where the column worker still
// reads those, one the worker has done with (ColumnWorker::reclaim), so that
// no other thread holds it, and no value is copied.
class IncrementSource {
 public:
  explicit IncrementSource(RunState& st);
  ~IncrementSource();  // the decoder stops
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

 private:
  // The decoder, once it finds the ring full, is woken again when half of
  // it is free; the main thread, once it finds the ring empty, when half of
  // it is decoded (or the pass has ended): the ring's hand-over.
  static constexpr int kBuffers = 16;
  void run();
  void decode(DecodedIncrement& d);

  RunState& st_;
  IncrementShape shape_;        // of the pass; set before the decoder starts on it
  RecordRead read_;             // of the pass; the decoder's while the pass runs
  textio::RecordInput* input_ = nullptr;  // what read_ reads; the decoder's while the pass runs
  textio::MainThread main_;
  std::uint64_t readAt_ ZELK_GUARDED_BY(main_) = 0;
  // Group k in ring_[k % kBuffers]: the decoder's from when the hand-over's
  // done() passes k - kBuffers until it hands it over, then the main
  // thread's until it gives it back. The hand-over's counts are those of
  // the pass; its end() says the decoder has handed over the pass's last
  // group (and, before the first pass, that there is none to decode).
  std::array<std::unique_ptr<DecodedIncrement>, kBuffers> ring_;
  bool passInLine_ ZELK_GUARDED_BY(main_) = false;  // the first pass: next() decodes
  textio::RingHandOver hand_{kBuffers};
  textio::StageThreads thread_;  // the decoder; none to be had: next() decodes
};

}  // namespace zelk
