#pragma once
// The increment histories: one row per processed increment, rows 1 to
// MAXINC, of the values the end-of-run window searches read.
//
// A row holds every history value of its increment side by side, in this
// order: FDSTORE of direction 1, then of direction 2 (one slot per feeder),
// FCMBSUM of direction 1, then of direction 2 (real and imaginary part of
// each combination), BRSTORE (one slot per monitored branch end). So an
// increment writes into one contiguous row, and the end-of-run sections take
// the series they want by a pass over the rows that transposes a tile of
// rows at a time into per-series scratch.
//
// The widths are the slots the run uses (NFEED, NFCMB(1), NFCMB(2), NBRST),
// not the capacities. Rows are made as they are written, kBlockRows zeroed
// rows at a time; a block never moves once made, so the memory held is the
// rows written rounded up to a block. A row never written, and a slot beyond
// the widths, reads 0.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "common/limits.hpp"
#include "textio/layout.hpp"

namespace zelk {

class SettledColumns;  // pipeline/column_work.hpp
class ColumnWorker;    // pipeline/column_work.hpp

// The slots of a history row that a run uses.
struct HistoryWidths {
  int feeders = 0;                     // FDSTORE slots of each direction
  std::array<int, 2> combinations{};   // FCMBSUM slots of direction 1 and 2
  int branchEnds = 0;                  // BRSTORE slots
};

// The three histories of a row, for emptiness tests.
enum class History { BRSTORE, FCMBSUM, FDSTORE };

class IncrementHistories {
 public:
  static constexpr int kBlockRows = 256;

  IncrementHistories() = default;
  IncrementHistories(const IncrementHistories&) = delete;
  IncrementHistories& operator=(const IncrementHistories&) = delete;

  // Nothing written into that history since it was last cleared.
  bool empty(History h) const { return !written_[static_cast<std::size_t>(h)]; }

  // --- widths ---
  // Every width at least as given; the rows held keep their values (they
  // are laid out anew when a width grows, which the increments never need:
  // the row walk gives the run's widths before it writes the first row).
  void widen(const HistoryWidths& w);

  // --- writing ---
  // Row n for writing, made (zeroed) on first use; every slot written must
  // lie within the widths. Every slot of a row is the column work's from a
  // hand-over until it is settled (the column work writes them on the
  // threads of its parts), so the main thread writes them only with the
  // settled view (SettledColumns, which only the settling makes).
  class Row {
   public:
    // BRSTORE(m, n): current magnitude (A) at monitored branch end m (BRSTID(m)).
    void setBRSTORE(const SettledColumns&, int m, float v);
    // FCMBSUM(d, m, n): complex current sum (A) of feeder combination m of
    // direction d, added to member by member.
    void addFCMBSUM(const SettledColumns&, int d, int m, Complex v);
    // FDSTORE(d, k, n): feeder k's current magnitude (A) when it flowed in
    // direction d with at least 0.1 A, else 0. Only the feeder slots are
    // stored: the persistent-current report builds its combination series
    // apart.
    void setFDSTORE(const SettledColumns&, int d, int k, float v);

   private:
    friend class IncrementHistories;
    // The column work writes each of those in two steps: the slot alone
    // here, on the thread of its part, and the history noted as written
    // (IncrementHistories::mark) by the main thread.
    friend class ColumnWorker;
    void storeBRSTORE(int m, float v);
    void storeFCMBSUM(int d, int m, Complex v);
    void storeFDSTORE(int d, int k, float v);
    Row(IncrementHistories& h, float* p) : h_(&h), p_(p) {}
    IncrementHistories* h_;
    float* p_;
  };
  Row row(int n);

  // --- clearing: free when untouched; the rows are released once every
  // history is empty ---
  void clearFeederSeries();  // FCMBSUM and FDSTORE to 0 (the control data reader)

  // --- series: rows 1 to `rows` of each slot asked for (slots from 1),
  // one series after another in `out` (rows.size() x slots.size()
  // elements); rows not held and slots beyond the widths give 0; with the
  // settled view only, as the slots are the column work's ---
  void copyBRSTORE(const SettledColumns&, std::span<const int> ends, int rows, std::span<float> out) const;
  void copyFCMBSUM(const SettledColumns&, int d, std::span<const int> combinations, int rows,
                   std::span<Complex> out) const;
  void copyFDSTORE(const SettledColumns&, int d, std::span<const int> feeders, int rows,
                   std::span<float> out) const;

 private:
  friend class ColumnWorker;
  // History h noted as written.
  void mark(History h) { written_[static_cast<std::size_t>(h)] = true; }

  // Column groups of a row: FDSTORE d = 1, 2; FCMBSUM d = 1, 2; BRSTORE.
  enum Group { kFeeders1, kFeeders2, kCombinations1, kCombinations2, kBranchEnds, kGroups };
  struct Columns {
    std::array<int, kGroups> start{};  // first float of each group
    std::array<int, kGroups> count{};  // floats of each group
    int width = 0;                     // floats per row
  };
  static Columns columnsOf(const HistoryWidths& w);
  static Group feederGroup(int d);
  static Group combinationGroup(int d);

  // Row n (from 1 to rows_).
  const float* rowData(std::size_t n) const;
  // Rows 1 to `rows` of the listed slots (from 1; `per` floats each) of
  // group g, slot after slot into out; a tile of rows at a time.
  template <int per>
  void gather(Group g, std::span<const int> slots, int rows, float* out) const;
  void clearGroups(std::initializer_list<Group> groups, std::initializer_list<History> histories);
  void release();

  // A block of rows, zeroed. A block of at least kMappedBytes is a mapping
  // of its own with its pages made at once (one call into the system, not a
  // fault per page as the rows are first written), and needs no zeroing.
  struct BlockRelease {
    std::size_t mapped = 0;  // bytes of the mapping; 0 for an array of the heap
    void operator()(float* p) const noexcept;
  };
  using Block = std::unique_ptr<float[], BlockRelease>;
  static constexpr std::size_t kMappedBytes = 256 * 1024;
  static Block newBlock(std::size_t floats);

  HistoryWidths widths_;
  Columns columns_;
  std::vector<Block> blocks_;
  std::size_t rows_ = 0;
  std::array<bool, 3> written_{};
};

}  // namespace zelk
