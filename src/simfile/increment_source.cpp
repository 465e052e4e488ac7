// The decoder stage: increment groups decoded ahead of the main thread.

#include "simfile/increment_source.hpp"

#include "textio/record_input.hpp"

namespace zelk {

IncrementSource::IncrementSource(RunState& st) : st_(st) {}

void IncrementSource::decode(DecodedIncrement& d) {
  DecodeIncrement(read_, input_, shape_, d);
  d.endsAt = input_ ? input_->position() : 0;
}

IncrementSource::~IncrementSource() {
  {
    textio::MutexLock lk(m_);
    stop_ = true;
  }
  room_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void IncrementSource::start(bool full) {
  // The decoder is idle: the pass before has ended (or none has started).
  shape_ = IncrementShape::of(st_.net, full);
  read_ = ReadsOf(st_.files, UNIT_YAF);
  input_ = st_.files.recordInput(UNIT_YAF);
  // A pass decoded in line needs one buffer; the rest of the ring is made
  // when the decoder starts.
  if (!ring_[0]) ring_[0] = std::make_unique<DecodedIncrement>();
  taken_ = 0;
  // The first pass reads little but the framing of the records, and what it
  // decodes costs as much to take as to decode: it is decoded in line.
  passInLine_ = !full;
  if (passInLine_) return;
  if (!threadTried_) {
    threadTried_ = true;
    for (auto& b : ring_)
      if (!b) b = std::make_unique<DecodedIncrement>();
    inLine_ = !st_.files.systemCalls().startThread(thread_, [this] { run(); });
  }
  if (inLine_) return;
  // The decoder reads ahead itself: no thread of the record input's own
  // reads for it as well.
  if (input_) input_->readOnCallersThread();
  {
    textio::MutexLock lk(m_);
    decoded_ = 0;
    freed_ = 0;
    passEnded_ = false;
  }
  room_.notify_one();
}

bool IncrementSource::next() {
  if (inLine_ || passInLine_) {
    DecodedIncrement& d = *ring_[0];
    decode(d);
    readAt_ = d.endsAt;
    return ApplyIncrement(st_, shape_, d);
  }
  {
    textio::MutexLock lk(m_);
    if (decoded_ == taken_ && !passEnded_) {
      // Woken again when half the ring is decoded, or the pass has ended.
      mainWaits_ = true;
      while (decoded_ - taken_ < kBuffers / 2 && !passEnded_) lk.wait(ready_);
      mainWaits_ = false;
    }
    if (decoded_ == taken_) return false;  // the pass was over
  }
  // The buffer is the main thread's until it is given back, also when its
  // effects end the run.
  struct GiveBack {
    IncrementSource& s;
    ~GiveBack() {
      bool wake = false;
      {
        textio::MutexLock lk(s.m_);
        s.freed_ = ++s.taken_;
        wake = s.decoderWaits_ && s.decoded_ - s.freed_ <= kBuffers / 2;
      }
      if (wake) s.room_.notify_one();
    }
  } giveBack{*this};
  DecodedIncrement& d = *ring_[taken_ % kBuffers];
  readAt_ = d.endsAt;
  return ApplyIncrement(st_, shape_, d);
}

void IncrementSource::run() {
  for (;;) {
    DecodedIncrement* d = nullptr;
    {
      textio::MutexLock lk(m_);
      while (!stop_ && passEnded_) lk.wait(room_);
      if (!stop_ && decoded_ - freed_ >= kBuffers) {
        decoderWaits_ = true;
        while (!stop_ && decoded_ - freed_ > kBuffers / 2) lk.wait(room_);
        decoderWaits_ = false;
      }
      if (stop_) return;
      d = ring_[decoded_ % kBuffers].get();
    }
    try {
      decode(*d);
    } catch (...) {
      d->ending.kind = DecodeEnding::kFault;
      d->fault = std::current_exception();
    }
    bool wake = false;
    {
      textio::MutexLock lk(m_);
      ++decoded_;
      if (d->ending.kind != DecodeEnding::kWhole) passEnded_ = true;
      wake = mainWaits_ && (decoded_ - taken_ >= kBuffers / 2 || passEnded_);
    }
    if (wake) ready_.notify_one();
  }
}

}  // namespace zelk
