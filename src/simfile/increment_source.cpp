// The decoder stage: increment groups decoded ahead of the main thread.

#include "simfile/increment_source.hpp"

#include <algorithm>
#include <new>

#include "pipeline/pipeline.hpp"
#include "textio/record_input.hpp"

namespace zelk {

int IncrementSource::decodersFor(int processors) {
  // Measured on the history run: two decoders from eight processors on,
  // one below (the main thread and the pool want the rest).
  return processors >= 8 ? 2 : 1;
}

IncrementSource::IncrementSource(RunState& st) : st_(st), thread_(st.files.systemCalls()) {}

IncrementSource::~IncrementSource() {
  {
    textio::MainThreadClaim on(main_);
    dropShares();
  }
  thread_.stop([this] {
    {
      textio::MutexLock lk(hand_.m);
      hand_.stop();
    }
    hand_.wakeProducers();
  });
}

void IncrementSource::decodeInLine(DecodedIncrement& d) {
  DecodeIncrement(read_, input_, shape_, d);
  d.endsAt = input_ ? input_->position() : 0;
}

void IncrementSource::idle() {
  if (!thread_.tried() || thread_.inLine()) return;
  textio::MutexLock lk(hand_.m);
  // The main thread, the one consumer, is the one that would wait.
  static_cast<void>(hand_.limit(0));
  hand_.waitForFilled(lk);
}

bool IncrementSource::atPlacesWanted() const {
  // Not where the reads of the network records met a damaged record: the
  // reader finds the end of the file there.
  return input_ && input_->readsOn() && !starts_.empty();
}

void IncrementSource::start(bool full) {
  textio::MainThreadClaim on(main_);
  // The decoders take no group of the pass before from here on.
  idle();
  shape_ = IncrementShape::of(st_.net, full);
  read_ = ReadsOf(st_.files, UNIT_YAF);
  input_ = st_.files.recordInput(UNIT_YAF);
  taken_ = 0;
  passOver_ = false;
  endedAt_ = input_ ? input_->position() : 0;
  // A pass decoded in line needs one buffer; the rest of the ring is made
  // when the decoders start.
  if (!ring_[0]) ring_[0] = std::make_unique<DecodedIncrement>();
  // The first pass reads little but the framing of the records, and what it
  // decodes costs as much to take as to decode: it is decoded in line, and
  // notes where each group starts.
  passInLine_ = !full;
  noting_.clear();
  dropShares();
  if (passInLine_) {
    starts_.clear();
    return;
  }
  if (!thread_.tried()) {
    const int want = atPlacesWanted() ? decodersFor(st_.files.systemCalls().cores()) : 1;
    const int had = thread_.start(want, [this](int j) { run(j); });
    if (had == 0) return;
    // The rest of the ring (some made for the first pass's shares), only
    // for decoders that were had: their threads claim nothing before the
    // ring's first round starts, below.
    for (auto& b : ring_)
      if (!b) b = std::make_unique<DecodedIncrement>();
    // The decoders read themselves: no thread of the record input's own
    // reads for them as well.
    if (input_) input_->readOnCallersThread();
  }
  if (thread_.inLine()) return;
  const bool atPlaces = thread_.count() > 1 && atPlacesWanted();
  if (atPlaces && inputs_.empty())
    for (int j = 0; j < thread_.count(); ++j) inputs_.push_back(input_->another());
  {
    textio::MutexLock lk(hand_.m);
    atPlaces_ = atPlaces;
    hand_.restart(atPlaces ? starts_.size() : textio::RingHandOver::kNoLimit, atPlaces ? thread_.count() : 1);
  }
  hand_.wakeProducers();
}

void IncrementSource::spreadFirstPass(std::uint64_t first, std::uint64_t from) {
  textio::WorkerPool& pool = PipelineOf(st_).pool;
  const auto threads = static_cast<std::size_t>(pool.threads());
  if (threads == 0 || 2 * threads + 1 > kBuffers) return;
  // Two buffers of the ring for each thread's walk (ring_[0] is the main
  // thread's).
  std::array<DecodedIncrement*, kBuffers> buffers{};
  try {
    for (std::size_t b = 1; b <= 2 * threads; ++b) {
      if (!ring_[b]) ring_[b] = std::make_unique<DecodedIncrement>();
      buffers[b - 1] = ring_[b].get();
    }
    shares_ = FirstPassShares::make(shape_, *input_, first, from, std::span(buffers).first(2 * threads));
  } catch (const std::bad_alloc&) {
    return;  // the pass goes on in line, as where there are no threads
  }
  if (!shares_) return;
  sharesSettled_ = false;
  pool.add(*shares_);
}

bool IncrementSource::fromShare() {
  if (!taking_) {
    const std::uint64_t at = input_->position();
    if (!shares_->due(at)) return false;
    if (!sharesSettled_) {
      // The pool's job; it owes no lines.
      st_.files.settleBehind();
      sharesSettled_ = true;
    }
    taking_ = shares_->take(at);
    if (!taking_) return false;
    takenOfShare_ = 0;
  }
  const FirstPassShares::Share& s = *taking_;
  noting_.push_back(s.starts[takenOfShare_]);
  ++takenOfShare_;
  const bool last = takenOfShare_ == s.starts.size();
  readAt_ = last ? s.end : s.starts[takenOfShare_];
  if (!last) return true;
  // What the share's groups leave (read whole: it goes on), then the
  // groups after it from where its walk stopped.
  taking_ = nullptr;
  static_cast<void>(ApplyIncrement(st_, shape_, *s.effects));
  input_->seek(s.end);
  return true;
}

void IncrementSource::dropShares() {
  taking_ = nullptr;
  if (!shares_) return;
  if (!sharesSettled_) {
    shares_->stop();
    static_cast<void>(PipelineOf(st_).pool.settle());  // the job owes no lines
  }
  shares_.reset();
}

bool IncrementSource::next() {
  textio::MainThreadClaim on(main_);
  if (passOver_) return false;
  if (thread_.inLine() || passInLine_) {
    if (shares_ && fromShare()) return true;
    DecodedIncrement& d = *ring_[0];
    const std::uint64_t at = input_ ? input_->position() : 0;
    decodeInLine(d);
    if (!shape_.full && input_ && d.ending.kind == DecodeEnding::kWhole) noting_.push_back(at);
    readAt_ = d.endsAt;
    const bool more = ApplyIncrement(st_, shape_, d);
    if (!more) {
      passOver_ = true;
      if (!shape_.full) {
        dropShares();
        starts_ = std::move(noting_);
      }
    } else if (!shape_.full && input_ && noting_.size() == 1) {
      spreadFirstPass(at, d.endsAt);
    }
    return more;
  }
  const std::uint64_t k = taken_;
  // Past the groups noted, or a group read at its place that does not start
  // where the one before ended (the file changed since the first pass):
  // the rest of the pass is read in turn, here.
  bool inTurn = false;
  {
    textio::MutexLock lk(hand_.m);
    if (hand_.handed() <= k && k >= hand_.limit()) {
      inTurn = true;
    } else {
      hand_.waitForBuffers(lk, 0);
      inTurn = atPlaces_ && starts_[k] != endedAt_;
    }
  }
  if (inTurn) {
    idle();
    passInLine_ = true;
    input_->seek(endedAt_);
    return next();
  }
  ++taken_;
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
      if (wake) s.hand_.wakeProducers();
    }
  } giveBack{*this};
  DecodedIncrement& d = *ring_[k % kBuffers];
  readAt_ = endedAt_ = d.endsAt;
  const bool more = ApplyIncrement(st_, shape_, d);
  passOver_ = !more;
  return more;
}

void IncrementSource::run(int j) {
  textio::RecordInput* in = nullptr;
  RecordRead read;
  for (;;) {
    DecodedIncrement* d = nullptr;
    std::uint64_t k = 0, at = 0;
    bool atPlaces = false;
    {
      textio::MutexLock lk(hand_.m);
      if (!hand_.waitToClaim(lk, j)) return;
      k = hand_.claim();
      atPlaces = atPlaces_;
      if (atPlaces) at = starts_[k];
      d = ring_[k % kBuffers].get();
    }
    try {
      if (atPlaces) {
        if (!in) {
          in = inputs_[static_cast<std::size_t>(j)].get();
          read = [in](textio::Record& rec, std::size_t want) { return in->read(rec, want); };
        }
        in->seek(at);
        DecodeIncrement(read, in, shape_, *d);
        d->endsAt = in->position();
      } else {
        DecodeIncrement(read_, input_, shape_, *d);
        d->endsAt = input_ ? input_->position() : 0;
      }
    } catch (...) {
      d->ending.kind = DecodeEnding::kFault;
      d->fault = std::current_exception();
    }
    bool wake = false;
    {
      textio::MutexLock lk(hand_.m);
      // No group after one that ends the pass is taken.
      if (d->ending.kind != DecodeEnding::kWhole) wake = hand_.limit(k + 1);
      wake = hand_.fill(k) || wake;
    }
    if (wake) hand_.wakeConsumers();
  }
}

}  // namespace zelk
