// The first pass's shares walked on the pool of workers.

#include "simfile/first_pass_shares.hpp"

#include <algorithm>
#include <utility>

#include "textio/system_calls.hpp"

namespace zelk {

std::unique_ptr<FirstPassShares> FirstPassShares::make(const IncrementShape& shape, const textio::RecordInput& in,
                                                       std::uint64_t first, std::uint64_t from,
                                                       std::span<DecodedIncrement* const> buffers) {
  const auto threads = static_cast<int>(buffers.size() / 2);
  if (threads < 1 || from <= first) return nullptr;
  const auto shares = static_cast<std::uint64_t>(threads) + 1;
  const std::uint64_t size = in.fileSize();
  // At least two groups of the first one's size a share.
  if (size <= from || (size - from) / shares / 2 < from - first) return nullptr;
  std::vector<std::unique_ptr<textio::RecordInput>> inputs;
  for (int w = 0; w < threads; ++w) inputs.push_back(in.another());
  const std::int64_t incrementBytes = inputs.front()->segmentAt(first);
  if (incrementBytes < 0) return nullptr;
  std::unique_ptr<FirstPassShares> job(new FirstPassShares(shape, size, static_cast<std::uint32_t>(incrementBytes)));
  job->inputs_ = std::move(inputs);
  job->buffers_.assign(buffers.begin(), buffers.end());
  job->shares_.resize(shares);
  for (std::uint64_t i = 0; i < shares; ++i) {
    Share& s = job->shares_[i];
    s.cut = from + (size - from) / shares * i;
    s.limit = i + 1 == shares ? size : from + (size - from) / shares * (i + 1);
  }
  return job;
}

void FirstPassShares::run(int part, int, std::vector<std::uint64_t>&) {
  Share& s = shares_[static_cast<std::size_t>(part) + 1];
  try {
    const auto w = static_cast<std::size_t>(part);
    walk(s, *inputs_[w], buffers_[2 * w], buffers_[2 * w + 1]);
  } catch (...) {
    // (memory) Of no use: the main thread walks the share in line, and
    // meets what failed here at its place, if it fails again.
    s.starts.clear();
    s.effects = nullptr;
  }
}

void FirstPassShares::walk(Share& s, textio::RecordInput& in, DecodedIncrement* last, DecodedIncrement* d) {
  const RecordRead read = [&in](textio::Record& rec, std::size_t want) { return in.read(rec, want); };
  const auto stopped = [this] { return stop_.load(std::memory_order_relaxed) || textio::pendingInterrupt() != 0; };
  const auto whole = [&] { return d->ending.kind == DecodeEnding::kWhole; };

  // The first group: where the next group, or the end of the file, follows it.
  std::uint64_t at = s.cut;
  for (;; ++at) {
    if (stopped()) return;
    at = in.findSegment(at, s.limit, incrementBytes_);
    if (at >= s.limit) return;
    in.seek(at);
    DecodeIncrement(read, &in, shape_, *d);
    if (!whole()) continue;
    const std::uint64_t next = in.position();
    if (next == size_ || in.segmentAt(next) == incrementBytes_) break;
  }

  // Each slot's last train record, and when it came.
  struct Last {
    std::uint64_t seen = 0;
    DecodedTrain train;
  };
  std::vector<Last> trains;
  std::vector<std::uint32_t> slotAt;  // by slot: its place in `trains` + 1, 0 for none
  std::uint64_t seen = 0;
  s.end = at;
  for (;;) {
    s.starts.push_back(s.end);
    for (const DecodedTrain& t : d->trains) {
      const auto slot = static_cast<std::size_t>(t.ITR);  // inside the tables: the decoding checks it
      if (slot >= slotAt.size()) slotAt.resize(slot + 1, 0);
      if (slotAt[slot] == 0) {
        trains.emplace_back();
        slotAt[slot] = static_cast<std::uint32_t>(trains.size());
      }
      trains[slotAt[slot] - 1] = {++seen, t};
    }
    std::swap(last, d);
    s.end = in.position();
    if (s.end >= s.limit || stopped()) break;
    DecodeIncrement(read, &in, shape_, *d);
    if (!whole()) break;
  }

  std::ranges::sort(trains, {}, &Last::seen);
  last->trains.clear();
  for (const Last& t : trains) last->trains.push_back(t.train);
  last->ending = DecodeEnding{};
  last->ending.reachedTrains = true;
  s.effects = last;
}

FirstPassShares::Share* FirstPassShares::take(std::uint64_t at) {
  for (; due(at); ++next_) {
    Share& s = shares_[next_];
    if (s.starts.empty() || at > s.starts.front()) continue;  // of no use
    if (at < s.starts.front()) return nullptr;                 // the main thread walks on towards it
    ++next_;
    return &s;
  }
  return nullptr;
}

}  // namespace zelk
