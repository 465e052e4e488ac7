#pragma once
// The increments of the electrical output file for the main loop: decoded
// by a stage of their own, ahead of the thread that does their effects.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/run_state.hpp"
#include "simfile/increment_decode.hpp"
#include "textio/thread_safety.hpp"

namespace zelk {

// The effects of a decoded group on the run, in the reader's order: the
// increment values overwritten (the voltages and currents only when the
// shape wants them), the train slots 1..I10 marked absent, each train
// record's values at its slot (an absent slot keeps its earlier values), and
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
  std::uint64_t readAt() const { return readAt_; }

 private:
  // The decoder, once it finds the ring full, is woken again when half of
  // it is free; the main thread, once it finds the ring empty, when half of
  // it is decoded (or the pass has ended); each side wakes the other only
  // when that one waits: the two threads hand over half a ring at a time,
  // not increment by increment.
  static constexpr int kBuffers = 16;
  void run();
  void decode(DecodedIncrement& d);

  RunState& st_;
  IncrementShape shape_;        // of the pass; set before the decoder starts on it
  RecordRead read_;             // of the pass; the decoder's while the pass runs
  textio::RecordInput* input_ = nullptr;  // what read_ reads; the decoder's while the pass runs
  std::uint64_t readAt_ = 0;    // main thread only
  std::array<std::unique_ptr<DecodedIncrement>, kBuffers> ring_;
  bool inLine_ = false;         // no thread to be had: next() decodes
  bool passInLine_ = false;     // the first pass: next() decodes
  bool threadTried_ = false;
  std::uint64_t taken_ = 0;     // groups given back (main thread only; copied under the lock)
  textio::Mutex m_;
  std::uint64_t decoded_ ZELK_GUARDED_BY(m_) = 0;  // groups handed over decoded
  std::uint64_t freed_ ZELK_GUARDED_BY(m_) = 0;    // groups given back
  bool passEnded_ ZELK_GUARDED_BY(m_) = true;      // the decoder has handed over the pass's last group
  bool stop_ ZELK_GUARDED_BY(m_) = false;
  bool decoderWaits_ ZELK_GUARDED_BY(m_) = false;  // for half the ring to be free
  bool mainWaits_ ZELK_GUARDED_BY(m_) = false;     // for the next group
  std::condition_variable ready_, room_;
  std::thread thread_;
};

}  // namespace zelk
