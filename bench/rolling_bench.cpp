// The branch and feeder rolling sections at their costliest window, half the
// 25000 stored increments: 10 branch ends, and 20 combinations in each
// direction. Every window's sums are formed from its own rows, so the time
// grows with the windows times W; this driver shows what that costs.
//
//   bench_rolling

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/run_state.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/rolling.hpp"
#include "textio/files.hpp"

int main() {
  using namespace zelk;
  const auto dir = std::filesystem::temp_directory_path() / ("zelk_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ostringstream out, err;
  auto st = std::make_unique<RunState>(out, err);
  st->net.A = 1.0f;
  st->per.NINC = MAXINC;
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> amps(0.0f, 2000.0f);
  st->opt.NBRST = MAXBRAMP;
  st->hist.widen(HistoryWidths{.combinations = {MAXCOMB, MAXCOMB}, .branchEnds = MAXBRAMP});
  st->opt.BRSTSTP = MAXINC / 2;
  const SettledColumns settled = SettleColumns(*st);
  for (int b = 1; b <= MAXBRAMP; ++b) {
    st->opt.BRSTID(b) = std::string("B").append(std::to_string(b)).append("/S");
    for (int n = 1; n <= MAXINC; ++n) st->hist.row(n).setBRSTORE(settled, b, amps(rng));
  }
  for (int k = 1; k <= 2; ++k) {
    st->opt.FCMBSTP(k) = MAXINC / 2;
    st->opt.NFCMB(k) = MAXCOMB;
    for (int m = 1; m <= MAXCOMB; ++m) {
      st->opt.FCMBID(k)(m, 1) = std::string("F").append(std::to_string(m));
      for (int n = 1; n <= MAXINC; ++n) st->hist.row(n).addFCMBSUM(settled, k, m, Complex(amps(rng), amps(rng) - 1000.0f));
    }
  }
  if (st->files.open(UNIT_MXN, (dir / "bench.mxn").string(), textio::OpenMode::New, textio::FileKind::Text) != 0)
    return 2;

  auto timed = [](auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const double branch = timed([&] { WriteBranchRollingReport(*st, SettleColumns(*st)); });
  const double feeder = timed([&] {
    WriteFeederRollingReport(*st, 1);
    WriteFeederRollingReport(*st, 2);
  });
  std::printf("window of 12500 over 25000 stored increments:\n");
  std::printf("  branch rolling, 10 ends:                          %8.3f s\n", branch);
  std::printf("  feeder rolling, 20 combinations, both directions: %8.3f s\n", feeder);
  st->files.close(UNIT_MXN);
  std::filesystem::remove_all(dir);
  return 0;
}
