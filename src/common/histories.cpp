/*
 * Keeps the increment history rows in blocks of kBlockRows rows, each row laid out by columnsOf as
 * five contiguous column groups, and gathers per-slot series back out of them. row() makes blocks
 * on demand and records the highest row asked for in rows_; each Row setter writes one slot and
 * marks its history as written. widen lays every held block out anew when a width grows.
 * clearGroups zeroes column groups, or frees every block once no history is marked written.
 */
#include "common/histories.hpp"

#include <algorithm>
#include <climits>
#include <new>

#include <sys/mman.h>

#include "common/table.hpp"

namespace zelk {

namespace {
constexpr std::size_t kBlock = static_cast<std::size_t>(IncrementHistories::kBlockRows);
// Rounds up: (25000 + 255) / 256 gives 98 blocks, enough for rows 1 to MAXINC.
constexpr std::size_t kMaxBlocks = (static_cast<std::size_t>(MAXINC) + kBlock - 1) / kBlock;
// Rows transposed together: a tile of the wanted columns stays in the
// first-level cache while each series takes its part.
constexpr std::size_t kTileRows = 64;
}  // namespace

IncrementHistories::Block IncrementHistories::newBlock(std::size_t floats) {
  const std::size_t bytes = floats * sizeof(float);
  // A row of w floats makes a block of 1024 w bytes, so a mapping is used from 256 floats per row
  // upwards; below that a value-initialised array gives the zeros.
  if (bytes < kMappedBytes) return Block(new float[floats](), BlockRelease{});
  // An anonymous mapping reads 0 throughout.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return Block(static_cast<float*>(p), BlockRelease{bytes});
}

// The size recorded when the block was made decides the release: 0 for the array, the mapping's
// length otherwise.
void IncrementHistories::BlockRelease::operator()(float* p) const noexcept {
  if (mapped == 0)
    delete[] p;
  else
    ::munmap(p, mapped);
}

IncrementHistories::Columns IncrementHistories::columnsOf(const HistoryWidths& w) {
  Columns l;
  // Each FCMBSUM slot takes two floats. Feeders 3, combinations {2, 1}, branch ends 4 give counts
  // 3, 3, 4, 2, 4, starts 0, 3, 6, 10, 12 and width 16.
  l.count = {w.feeders, w.feeders, 2 * w.combinations[0], 2 * w.combinations[1], w.branchEnds};
  for (int g = 0; g < kGroups; ++g) {
    l.start[static_cast<std::size_t>(g)] = l.width;
    l.width += l.count[static_cast<std::size_t>(g)];
  }
  return l;
}

IncrementHistories::Group IncrementHistories::feederGroup(int d) {
  // Once d passes the check, 1 gives direction 1 and any other value gives direction 2.
  checkSubscript(d, 1, 2);
  return d == 1 ? kFeeders1 : kFeeders2;
}

IncrementHistories::Group IncrementHistories::combinationGroup(int d) {
  checkSubscript(d, 1, 2);
  return d == 1 ? kCombinations1 : kCombinations2;
}

// n is not checked here and must lie in 1..rows_: n = 300 is block 1, row 43 of it.
const float* IncrementHistories::rowData(std::size_t n) const {
  const std::size_t r = n - 1;
  return blocks_[r / kBlock].get() + (r % kBlock) * static_cast<std::size_t>(columns_.width);
}

void IncrementHistories::widen(const HistoryWidths& w) {
  HistoryWidths to = widths_;
  to.feeders = std::max(to.feeders, w.feeders);
  to.combinations[0] = std::max(to.combinations[0], w.combinations[0]);
  to.combinations[1] = std::max(to.combinations[1], w.combinations[1]);
  to.branchEnds = std::max(to.branchEnds, w.branchEnds);
  // Widths are merged field by field, so they never shrink; when none grows the blocks stay
  // untouched.
  if (to.feeders == widths_.feeders && to.combinations == widths_.combinations &&
      to.branchEnds == widths_.branchEnds)
    return;
  const Columns from = columns_;
  const Columns l = columnsOf(to);
  // Each block is rebuilt at the new width, group by group into the new starts; new slots read 0
  // because newBlock zeroes.
  for (auto& block : blocks_) {
    Block wider = newBlock(kBlock * static_cast<std::size_t>(l.width));
    for (std::size_t r = 0; r < kBlock; ++r) {
      const float* src = block.get() + r * static_cast<std::size_t>(from.width);
      float* dst = wider.get() + r * static_cast<std::size_t>(l.width);
      for (std::size_t g = 0; g < kGroups; ++g) std::copy_n(src + from.start[g], from.count[g], dst + l.start[g]);
    }
    block = std::move(wider);
  }
  widths_ = to;
  columns_ = l;
}

IncrementHistories::Row IncrementHistories::row(int n) {
  checkSubscript(n, 1, MAXINC);
  const std::size_t r = static_cast<std::size_t>(n - 1);
  // Reserving every block at once keeps the vector from growing again as blocks are added.
  if (blocks_.empty()) blocks_.reserve(kMaxBlocks);
  // Blocks are made in order up to the one holding n, so asking first for row 1000 makes four
  // blocks.
  while (blocks_.size() <= r / kBlock)
    blocks_.push_back(newBlock(kBlock * static_cast<std::size_t>(columns_.width)));
  // rows_ is the highest row asked for, whether or not its slots were written.
  rows_ = std::max(rows_, r + 1);
  // The Row points into the block as it stands; widen and release replace or free blocks, so a Row
  // is good only until the next of those.
  return Row(*this, blocks_[r / kBlock].get() + (r % kBlock) * static_cast<std::size_t>(columns_.width));
}

// The settled view is not read; only having one is required.
void IncrementHistories::Row::setBRSTORE(const SettledColumns&, int m, float v) {
  storeBRSTORE(m, v);
  h_->mark(History::BRSTORE);
}

void IncrementHistories::Row::addFCMBSUM(const SettledColumns&, int d, int m, Complex v) {
  storeFCMBSUM(d, m, v);
  h_->mark(History::FCMBSUM);
}

void IncrementHistories::Row::setFDSTORE(const SettledColumns&, int d, int k, float v) {
  storeFDSTORE(d, k, v);
  h_->mark(History::FDSTORE);
}

void IncrementHistories::Row::storeBRSTORE(int m, float v) {
  checkSubscript(m, 1, h_->widths_.branchEnds);
  p_[h_->columns_.start[kBranchEnds] + m - 1] = v;
}

void IncrementHistories::Row::storeFCMBSUM(int d, int m, Complex v) {
  // Any d other than 1 is checked against the direction-2 width, matching combinationGroup.
  checkSubscript(m, 1, h_->widths_.combinations[static_cast<std::size_t>(d == 1 ? 0 : 1)]);
  float* c = p_ + h_->columns_.start[combinationGroup(d)] + 2 * (m - 1);
  // Adds rather than stores, so the members of a combination sum into its slot.
  c[0] += v.real();
  c[1] += v.imag();
}

void IncrementHistories::Row::storeFDSTORE(int d, int k, float v) {
  checkSubscript(k, 1, h_->widths_.feeders);
  p_[h_->columns_.start[feederGroup(d)] + k - 1] = v;
}

void IncrementHistories::clearGroups(std::initializer_list<Group> groups, std::initializer_list<History> histories) {
  bool any = false;
  for (History h : histories) any = any || !empty(h);
  // When every named history is already empty nothing is done.
  if (!any) return;
  for (History h : histories) written_[static_cast<std::size_t>(h)] = false;
  // When clearing leaves no history written the blocks are freed rather than zeroed; otherwise the
  // groups are zeroed in every row of every block, including rows past rows_.
  if (std::none_of(written_.begin(), written_.end(), [](bool w) { return w; })) {
    release();
    return;
  }
  const auto width = static_cast<std::size_t>(columns_.width);
  for (auto& block : blocks_)
    for (std::size_t r = 0; r < kBlock; ++r)
      for (Group g : groups)
        std::fill_n(block.get() + r * width + columns_.start[g], columns_.count[g], 0.0f);
}

void IncrementHistories::release() {
  // Swapping with an empty vector frees its capacity too; rows_ back to 0 makes gather read
  // nothing until rows are made again.
  std::vector<Block>().swap(blocks_);
  rows_ = 0;
}

void IncrementHistories::clearFeederSeries() {
  clearGroups({kFeeders1, kFeeders2, kCombinations1, kCombinations2}, {History::FCMBSUM, History::FDSTORE});
}

template <int per>
void IncrementHistories::gather(Group g, std::span<const int> slots, int rows, float* out) const {
  const std::size_t n = rows < 0 ? 0 : static_cast<std::size_t>(rows);
  // Rows past rows_ are never read; the last loop gives them 0.
  const std::size_t held = std::min(n, rows_);
  const auto u = static_cast<std::size_t>(g);
  constexpr auto e = static_cast<std::size_t>(per);
  // The first float of each slot in a row; -1 for a slot beyond the widths.
  std::vector<int> column(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const int c = (slots[s] - 1) * per;
    // Slot 0 and a slot beyond its group give -1: with count 4 (two combinations), slot 3 has c =
    // 4 and 4 + 2 exceeds 4.
    column[s] = (slots[s] >= 1 && c + per <= columns_.count[u]) ? columns_.start[u] + c : -1;
  }
  const float* tile[kTileRows];
  for (std::size_t r0 = 0; r0 < held; r0 += kTileRows) {
    const std::size_t t = std::min(kTileRows, held - r0);
    // The row pointers of the tile are looked up once and reused for every slot.
    for (std::size_t i = 0; i < t; ++i) tile[i] = rowData(r0 + i + 1);
    for (std::size_t s = 0; s < slots.size(); ++s) {
      float* o = out + (s * n + r0) * e;
      if (column[s] < 0) {
        std::fill_n(o, t * e, 0.0f);
        continue;
      }
      const auto c = static_cast<std::size_t>(column[s]);
      for (std::size_t i = 0; i < t; ++i)
        for (std::size_t j = 0; j < e; ++j) o[i * e + j] = tile[i][c + j];
    }
  }
  // Fills rows held + 1 to rows of each slot; nothing when every row asked for is held.
  for (std::size_t s = 0; s < slots.size(); ++s) std::fill(out + (s * n + held) * e, out + (s + 1) * n * e, 0.0f);
}

namespace {
// A negative row count counts as 0.
std::size_t seriesSize(std::size_t slots, int rows) { return slots * static_cast<std::size_t>(rows < 0 ? 0 : rows); }
}  // namespace

void IncrementHistories::copyBRSTORE(const SettledColumns&, std::span<const int> ends, int rows,
                                     std::span<float> out) const {
  // out.size() is checked to be at least slots × rows.
  checkSubscript(static_cast<long>(out.size()), static_cast<long>(seriesSize(ends.size(), rows)), LONG_MAX);
  gather<1>(kBranchEnds, ends, rows, out.data());
}

void IncrementHistories::copyFCMBSUM(const SettledColumns&, int d, std::span<const int> combinations, int rows,
                                     std::span<Complex> out) const {
  checkSubscript(static_cast<long>(out.size()), static_cast<long>(seriesSize(combinations.size(), rows)), LONG_MAX);
  // A complex value is its real and imaginary part, one after the other.
  gather<2>(combinationGroup(d), combinations, rows, reinterpret_cast<float*>(out.data()));
}

void IncrementHistories::copyFDSTORE(const SettledColumns&, int d, std::span<const int> feeders, int rows,
                                     std::span<float> out) const {
  checkSubscript(static_cast<long>(out.size()), static_cast<long>(seriesSize(feeders.size(), rows)), LONG_MAX);
  gather<1>(feederGroup(d), feeders, rows, out.data());
}

}  // namespace zelk
