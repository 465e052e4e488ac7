// The end-of-run searches spread over the pool of workers: every item
// searched once by one range, a fault of a range rethrown once all are done,
// and the rolling and persistent sections written with the same bytes
// whatever the threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/pipeline.hpp"
#include "reports/final_reports_fixture.hpp"
#include "reports/rolling.hpp"
#include "support/history_values.hpp"

namespace zelk {
namespace {

using test::CoresCalls;

class SpreadSearches : public reports_test::ReportFixture {
 protected:
  // A run state on `cores` processors, its files in folder `name`.
  void on(CoresCalls& calls, const std::string& name) {
    st.reset();
    st = std::make_unique<RunState>(out, err, calls);
    out.str("");
    err.str("");
    folder = name;
    std::filesystem::create_directory(dir / folder);
    for (const int unit : {UNIT_MXN, UNIT_D3})
      ASSERT_EQ(0, st->files.open(unit, path(folder + "/" + std::to_string(unit)), textio::OpenMode::New,
                                  textio::FileKind::Text));
  }
  std::string folder;
};

TEST_F(SpreadSearches, EveryItemOnceWhateverTheThreads) {
  for (const int cores : {1, 2, 8, 11}) {  // pools of 0, 1, 2 and 4 threads
    CoresCalls calls(cores);
    on(calls, "cores" + std::to_string(cores));
    for (const std::size_t n : {1u, 2u, 3u, 5u, 64u}) {
      SCOPED_TRACE(std::to_string(cores) + " processors, " + std::to_string(n) + " items");
      std::vector<int> searched(n, 0);  // each element written by its range alone
      rolling::SpreadSearches(*st, n, [&](std::size_t first, std::size_t last) {
        EXPECT_LE(first, last);
        EXPECT_LE(last, n);
        for (std::size_t i = first; i < last && i < n; ++i) ++searched[i];
      });
      EXPECT_EQ(searched, std::vector<int>(n, 1));
    }
    st.reset();  // before the system calls it makes
  }
}

// A range that throws, on the main thread (the last item's) or on a thread
// of the pool (the first item's): the others are all done when the fault
// comes out, so that nothing still writes into the caller's results.
TEST_F(SpreadSearches, AFaultIsRethrownOnceEveryRangeIsDone) {
  constexpr std::size_t kItems = 12;
  for (const int cores : {1, 8}) {
    CoresCalls calls(cores);
    on(calls, "cores" + std::to_string(cores));
    for (const std::size_t faulty : {kItems - 1, std::size_t{0}}) {
      SCOPED_TRACE(std::to_string(cores) + " processors, item " + std::to_string(faulty));
      std::vector<int> searched(kItems, 0);
      EXPECT_THROW(rolling::SpreadSearches(*st, kItems,
                                           [&](std::size_t first, std::size_t last) {
                                             if (first <= faulty && faulty < last) throw std::runtime_error("fault");
                                             std::mt19937 slow(1);  // some work before the results
                                             for (int i = 0; i < 200000; ++i) slow();
                                             for (std::size_t i = first; i < last; ++i) searched[i] = 1;
                                           }),
                   std::runtime_error);
      int done = 0;
      for (const int s : searched) done += s;
      EXPECT_GT(done, 0);
      EXPECT_EQ(searched[faulty], 0);
      // Every item outside the faulty range is done: it is the only one left out.
      std::size_t from = faulty, to = faulty + 1;
      while (from > 0 && searched[from - 1] == 0) --from;
      while (to < kItems && searched[to] == 0) ++to;
      EXPECT_EQ(static_cast<std::size_t>(done), kItems - (to - from));
    }
    st.reset();
  }
}

// Every section of the end of the run with more items than ranges, values
// too wide for their fields among them, and the records of file 3: the same
// files and standard error on 1, 2, 8 and 11 processors.
TEST_F(SpreadSearches, SectionsAreTheSameWhateverTheThreads) {
  constexpr int kRows = 80, kEnds = 7, kCombinations = 5, kFeeders = 40;
  std::map<int, std::string> first;
  for (const int cores : {1, 2, 8, 11}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    on(calls, "cores" + std::to_string(cores));
    RunOptions& o = st->opt;
    st->net.A = 10.0f;
    st->net.BEGSEC = 3600;
    st->per.NINC = kRows;
    o.D3ON = true;
    std::mt19937 rng(5);
    const auto amps = [&] { return static_cast<float>(rng() % 40000) / 8.0f; };
    o.NBRST = kEnds;
    o.BRSTSTP = 9;
    for (int m = 1; m <= kEnds; ++m) {
      o.BRSTID(m) = "B" + std::to_string(m) + (m % 2 ? "  /S" : "  /E");
      for (int n = 1; n <= kRows; ++n) test::writeBRSTORE(*st, m, n, m == 3 ? 5.0e7f : amps());
    }
    for (int j = 1; j <= kFeeders; ++j) st->net.IDFEED(j) = "F" + std::to_string(j);
    st->net.NFEED = kFeeders;
    for (int k = 1; k <= 2; ++k) {
      o.FCMBSTP(k) = 6 + k;
      o.NFCMB(k) = kCombinations;
      o.FPCSTP(k) = 11 - k;
      o.NFPC(k) = kCombinations;
      for (int g = 1; g <= kCombinations; ++g) {
        o.FCMBID(k)(g, 1) = "F" + std::to_string(g);
        if (g % 2 == 0) o.FCMBID(k)(g, 2) = "F" + std::to_string(g + 10);
        o.FPCID(k)(g, 1) = "F" + std::to_string(g + 1);
        o.FPCID(k)(g, 2) = "F" + std::to_string(g + 20);
        if (g % 2) o.FPCID(k)(g, 3) = "F" + std::to_string(g + 30);
        for (int n = 1; n <= kRows; ++n) test::addToFCMBSUM(*st, k, g, n, Complex(amps(), amps() - 2500.0f));
      }
      for (int j = 1; j <= kFeeders; ++j)
        for (int n = 1; n <= kRows; ++n)
          test::writeFDSTORE(*st, k, j, n, j % 9 == 0 ? 2.0e7f : (rng() % 10 == 0 ? 0.0f : amps()));
    }

    WriteBranchRollingReport(*st, SettleColumns(*st));
    for (int k = 1; k <= 2; ++k) WriteFeederRollingReport(*st, k);
    for (int k = 1; k <= 2; ++k) WritePersistentCurrentReport(*st, k);
    st->files.flushAll();

    std::map<int, std::string> got;
    for (const int unit : {UNIT_MXN, UNIT_D3}) got[unit] = dir.read(folder + "/" + std::to_string(unit));
    std::string errors = err.str();
    for (std::size_t at; (at = errors.find(folder)) != std::string::npos;) errors.replace(at, folder.size(), "FOLDER");
    got[0] = errors;
    ASSERT_NE(errors.find("(63)"), std::string::npos);
    // Two of each end, of each direction three of each of the three
    // single-feeder combinations, and every feeder pair.
    ASSERT_EQ(test::crlfLines(got[UNIT_D3]).size(),
              static_cast<std::size_t>(2 * kEnds + 2 * 3 * 3 + 2 * kFeeders * kFeeders));
    if (first.empty())
      first = got;
    else
      EXPECT_EQ(got, first);
    st.reset();
  }
}

}  // namespace
}  // namespace zelk
