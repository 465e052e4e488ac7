// The decoder stage: increment groups decoded ahead of the main thread.

#include "simfile/increment_source.hpp"

#include "textio/record_input.hpp"

namespace zelk {

IncrementSource::IncrementSource(RunState& st) : st_(st), thread_(st.files.systemCalls()) {
  textio::MutexLock lk(hand_.m);
  static_cast<void>(hand_.end());  // no pass to decode yet
}

void IncrementSource::decode(DecodedIncrement& d) {
  DecodeIncrement(read_, input_, shape_, d);
  d.endsAt = input_ ? input_->position() : 0;
}

IncrementSource::~IncrementSource() {
  thread_.stop([this] {
    {
      textio::MutexLock lk(hand_.m);
      hand_.stop();
    }
    hand_.wakeProducer();
  });
}

void IncrementSource::start(bool full) {
  textio::MainThreadClaim on(main_);
  // The decoder is idle: the pass before has ended (or none has started).
  shape_ = IncrementShape::of(st_.net, full);
  read_ = ReadsOf(st_.files, UNIT_YAF);
  input_ = st_.files.recordInput(UNIT_YAF);
  // A pass decoded in line needs one buffer; the rest of the ring is made
  // when the decoder starts.
  if (!ring_[0]) ring_[0] = std::make_unique<DecodedIncrement>();
  {
    textio::MutexLock lk(hand_.m);
    hand_.restart();
    static_cast<void>(hand_.end());  // until the decoder has the pass
  }
  // The first pass reads little but the framing of the records, and what it
  // decodes costs as much to take as to decode: it is decoded in line.
  passInLine_ = !full;
  if (passInLine_) return;
  if (thread_.start(1, [this](int) { run(); }) == 0) return;
  // The rest of the ring, only for a decoder that was had: its thread waits
  // for the restart below, under the lock, before it touches a buffer.
  for (auto& b : ring_)
    if (!b) b = std::make_unique<DecodedIncrement>();
  // The decoder reads ahead itself: no thread of the record input's own
  // reads for it as well.
  if (input_) input_->readOnCallersThread();
  {
    textio::MutexLock lk(hand_.m);
    hand_.restart();
  }
  hand_.wakeProducer();
}

bool IncrementSource::next() {
  textio::MainThreadClaim on(main_);
  if (thread_.inLine() || passInLine_) {
    DecodedIncrement& d = *ring_[0];
    decode(d);
    readAt_ = d.endsAt;
    return ApplyIncrement(st_, shape_, d);
  }
  std::uint64_t taken = 0;
  {
    textio::MutexLock lk(hand_.m);
    // Woken again when half the ring is decoded, or the pass has ended.
    hand_.waitForBuffers(lk, 0);
    taken = hand_.done();
    if (hand_.handed() == taken) return false;  // the pass was over
  }
  // The buffer is the main thread's until it is given back, also when its
  // effects end the run.
  struct GiveBack {
    IncrementSource& s;
    ~GiveBack() {
      bool wake = false;
      {
        textio::MutexLock lk(s.hand_.m);
        wake = s.hand_.giveBack(0);
      }
      if (wake) s.hand_.wakeProducer();
    }
  } giveBack{*this};
  DecodedIncrement& d = *ring_[taken % kBuffers];
  readAt_ = d.endsAt;
  return ApplyIncrement(st_, shape_, d);
}

void IncrementSource::run() {
  for (;;) {
    DecodedIncrement* d = nullptr;
    {
      textio::MutexLock lk(hand_.m);
      hand_.waitForRestart(lk);
      hand_.waitForRoom(lk);
      if (hand_.stopped()) return;
      d = ring_[hand_.handed() % kBuffers].get();
    }
    try {
      decode(*d);
    } catch (...) {
      d->ending.kind = DecodeEnding::kFault;
      d->fault = std::current_exception();
    }
    bool wake = false;
    {
      textio::MutexLock lk(hand_.m);
      wake = hand_.handOver();
      if (d->ending.kind != DecodeEnding::kWhole) wake = hand_.end() || wake;
    }
    if (wake) hand_.wakeConsumers();
  }
}

}  // namespace zelk
