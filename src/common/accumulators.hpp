#pragma once
// Accumulators, increment histories, the power-average work tables and the
// period bookkeeping. (Owned by the increment subsystem.)
//
// Every table holds 0 at program start unless a start value is given here.
// SeedAccumulators gives the extremes, their times and the RMS sums their
// start values before the increment loop; the increment results update
// them; the end-of-run reports read them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/limits.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

struct RunState;

// The start values of a running minimum and of a running maximum: any
// sample replaces them.
inline constexpr float kMinimumSeed = 999999.0f;
inline constexpr float kMaximumSeed = -999999.0f;

struct Accumulators {
  // --- per train slot (slots 1 to I10) ---
  Table2<float, 2, MAXTRN> TVSUM;          // V: (1,i) moving, (2,i) moving at full power
  Table2<std::int32_t, 2, MAXTRN> TVCNT;   // samples in TVSUM(1,i) and TVSUM(2,i)
  Table2<double, 4, MAXTRN> TENRG;         // W s / var s: 1 P import, 2 Q import, 3 P export, 4 Q export
  Table<std::int32_t, MAXTRN> TLOWT;       // s below VLOW
  Table<std::int32_t, MAXTRN> THIGHT;      // s above VHIGH
  Table<float, MAXTRN> TVMIN;              // V (seeded kMinimumSeed)
  Table<std::int32_t, MAXTRN> TVMINT;      // s
  Table<float, MAXTRN> TVMAX;              // V (seeded kMaximumSeed)
  Table<std::int32_t, MAXTRN> TVMAXT;      // s

  // --- per named node (1 to NIDNOD) ---
  Table<float, MAXNOD> NVMIN;              // V (seeded kMinimumSeed)
  Table<std::int32_t, MAXNOD> NVMINT;
  Table<float, MAXNOD> NVMAX;              // V (seeded kMaximumSeed)
  Table<std::int32_t, MAXNOD> NVMAXT;
  Table<float, MAXNOD> NVSQ;               // V^2, trapezoid-weighted sum of the RMS period
  Table<float, MAXNOD> NVSQL;              // V^2, RMS carry (last half-weighted sample)

  // --- per branch (only MODL 1 branches are updated) ---
  Table<float, MAXBRN> BSMAX;              // A (seeded kMaximumSeed)
  Table<std::int32_t, MAXBRN> BSMAXT;
  Table<float, MAXBRN> BEMAX;              // A (seeded kMaximumSeed)
  Table<std::int32_t, MAXBRN> BEMAXT;
  Table<float, MAXBRN> BSSQ;               // A^2
  Table<float, MAXBRN> BESQ;               // A^2
  Table<float, MAXBRN> BSSQL;              // A^2, RMS carry
  Table<float, MAXBRN> BESQL;              // A^2, RMS carry

  // --- per feeder station (feeders, motor alternators, SVCs, metering points) ---
  Table<float, MAXFDSTN> FIMAX;            // A, signed (normal direction positive)
  Table<std::int32_t, MAXFDSTN> FIMAXT;
  Table<float, MAXFDSTN> FIMIN;            // A, signed (reverse direction negative)
  Table<std::int32_t, MAXFDSTN> FIMINT;
  Table<float, MAXFDSTN> FISQ;             // A^2
  Table<float, MAXFDSTN> FISQL;            // A^2, RMS carry

  // --- per transformer n and winding w (1, 2, 3, 4 = centre tap): TRIMAX(n, w) ---
  Table2<float, MAXTRANS, 4> TRIMAX;       // A
  Table2<std::int32_t, MAXTRANS, 4> TRIMAXT;
};

// One history table: a series of rows per slot (s1, s2), row n belonging to
// the n-th processed increment, rows 1 to MAXINC. A slot's series grows as
// rows are written, a block of kBlockRows zeroed rows at a time; a block is
// never moved once made, so the memory held is the rows written rounded up
// to a block per slot, with no spare capacity and no copying as a run grows.
// A row never written reads 0, and a slot never written takes no memory.
// Reading: T(s1, s2, n) / T(s1, n) or series(...); writing: at(...).
template <class T, int N1, int N2>
class HistoryTable {
 public:
  static constexpr int kBlockRows = 1000;

  // The rows of one slot: rows 1 to size() held, the rows after them 0.
  class Series {
   public:
    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    // Row r (from 1); 0 for a row not held.
    T row(std::size_t r) const {
      return (r >= 1 && r <= rows_) ? blocks_[(r - 1) / kBlockRows][(r - 1) % kBlockRows] : T{};
    }
    // Rows first, first + 1, ... into out, one per element; rows not held are 0.
    void copyRows(std::size_t first, std::span<T> out) const {
      std::size_t i = 0;
      std::size_t r = first;
      for (; i < out.size() && r < 1; ++i, ++r) out[i] = T{};  // row 0
      while (i < out.size() && r <= rows_) {
        const std::vector<T>& b = blocks_[(r - 1) / kBlockRows];
        const std::size_t off = (r - 1) % kBlockRows;
        const std::size_t n = std::min({out.size() - i, b.size() - off, rows_ - r + 1});
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(off), n, out.begin() + static_cast<std::ptrdiff_t>(i));
        i += n;
        r += n;
      }
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), T{});
    }

   private:
    friend class HistoryTable;
    std::vector<std::vector<T>> blocks_;
    std::size_t rows_ = 0;
  };

  // Reads (s1, s2, n); 0 for a row not written (n outside 1 to the rows held).
  T operator()(int s1, int s2, int n) const {
    return n < 1 ? T{} : series_[index(s1, s2)].row(static_cast<std::size_t>(n));
  }
  T operator()(int s1, int n) const requires(N2 == 1) { return (*this)(s1, 1, n); }

  // The element (s1, s2, n) for writing; the series grows to n rows (zeroed).
  T& at(int s1, int s2, int n) {
    checkSubscript(n, 1, MAXINC);
    Series& s = series_[index(s1, s2)];
    const std::size_t r = static_cast<std::size_t>(n - 1);
    const std::size_t b = r / kBlockRows;
    if (b >= s.blocks_.size()) grow(s, b + 1);
    if (s.rows_ <= r) s.rows_ = r + 1;
    written_ = true;
    return s.blocks_[b][r % kBlockRows];
  }
  T& at(int s1, int n) requires(N2 == 1) { return at(s1, 1, n); }

  // The rows of slot (s1, s2) held so far.
  const Series& series(int s1, int s2 = 1) const { return series_[index(s1, s2)]; }

  // All rows to 0 (memory released); costs nothing when nothing was written.
  void clear() {
    if (!written_) return;
    for (auto& s : series_) s = Series();
    written_ = false;
  }

  bool empty() const { return !written_; }

 private:
  static constexpr std::size_t kMaxBlocks = (static_cast<std::size_t>(MAXINC) + kBlockRows - 1) / kBlockRows;

  static std::size_t index(int s1, int s2) {
    checkSubscript(s1, 1, N1);
    checkSubscript(s2, 1, N2);
    return static_cast<std::size_t>(s1 - 1) + static_cast<std::size_t>(N1) * static_cast<std::size_t>(s2 - 1);
  }
  // Blocks up to `blocks`; the block list itself is made once at its full length.
  static void grow(Series& s, std::size_t blocks) {
    if (s.blocks_.empty()) s.blocks_.reserve(kMaxBlocks);
    while (s.blocks_.size() < blocks) s.blocks_.emplace_back(static_cast<std::size_t>(kBlockRows), T{});
  }

  std::array<Series, static_cast<std::size_t>(N1) * N2> series_{};
  bool written_ = false;
};

struct IncrementHistories {
  // BRSTORE(m, n): current magnitude (A) at monitored branch end m (BRSTID(m)).
  HistoryTable<float, MAXBRAMP, 1> BRSTORE;
  // FCMBSUM(d, m, n): complex current sum (A) of feeder combination m of direction d.
  HistoryTable<Complex, 2, MAXCOMB> FCMBSUM;
  // FDSTORE(d, k, n): slots 1 to NFEED the feeder current magnitude (A) when
  // it flowed in direction d with at least 0.1 A, else 0; the slots after
  // NFEED hold the persistent-current combination series of the final reports.
  HistoryTable<float, 2, MAXFDSLOT> FDSTORE;

  // FCMBSUM and FDSTORE to 0 (the control data reader); free when untouched.
  void clearFeederSeries() {
    FCMBSUM.clear();
    FDSTORE.clear();
  }
};

// The power-average work tables, kept by the increment results from call to
// call, per feeder station.
struct PowerAverageWork {
  Table<double, MAXFDSTN> PINST;  // W, latest sample (halved at a period boundary)
  Table<double, MAXFDSTN> QINST;  // var
  Table<double, MAXFDSTN> PIMP;   // W sums, then MW averages at the period end
  Table<double, MAXFDSTN> PEXP;
  Table<double, MAXFDSTN> QIMP;   // var sums, then MVAr averages
  Table<double, MAXFDSTN> QEXP;
  std::int32_t PWBEG = 0;         // s, start of the power period just ended
};

struct PeriodBookkeeping {
  std::int32_t NINC = 0;      // increments processed so far (row of the current increment)
  float RMSWT = 0.0f;         // RMS sample weight; seeded -0.5 before the loop
  double PWWT = -500000.0;    // running weight of the power averages
  std::int32_t PWEND = 0;     // s, end of the current power averaging period
  std::int32_t RMSEND = 0;    // s, end of the current RMS averaging period
};

// Working values of the increment results that live for the whole run.
struct IncrementState {
  bool firstCallDone = false;  // the first-call clears were done
};

// The start values before the first increment, once the network description
// and the run options are final: the threshold times of every train slot;
// the extremes, their times and the RMS sums of the counted train slots,
// named nodes, branches and feeder stations (and the distance gone of each
// counted train slot); the RMS sample weight; and, when the transformer
// maxima are tracked (MINMAXON 1), those maxima.
void SeedAccumulators(RunState& st);

}  // namespace zelk
