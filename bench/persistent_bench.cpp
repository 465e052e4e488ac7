// The feeder maximum persistent currents at the capacities: 1000 feeders,
// 25000 stored increments, both directions, 20 combinations per direction,
// with and without the NFEED x NFEED records of report data file 3. The
// section's time must not grow with the window: a window of 500 has to run
// within 1.5 times the time of a window of 5.
//
//   bench_persistent [repeats]     (default 3; the best time of each is kept)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

using namespace zelk;

void fill(RunState& st) {
  st.net.NFEED = MAXFED;
  st.net.A = 1.0f;
  st.net.BEGSEC = 0;
  st.per.NINC = MAXINC;
  for (int j = 1; j <= MAXFED; ++j) st.net.IDFEED(j) = "F" + std::to_string(j);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> amps(0.1f, 2000.0f);
  st.hist.widen(HistoryWidths{.feeders = MAXFED});
  const SettledColumns settled = SettleColumns(st);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= MAXFED; ++j)
      for (int n = 1; n <= MAXINC; ++n) {
        // A feeder flows in one direction most of the time; an interruption
        // now and then gives the window minima something to find.
        const bool flows = (rng() % 100) < (k == 1 ? 97u : 20u);
        st.hist.row(n).setFDSTORE(settled, k, j, flows ? amps(rng) : 0.0f);
      }
  for (int k = 1; k <= 2; ++k) {
    st.opt.NFPC(k) = MAXCOMB;
    for (int g = 1; g <= MAXCOMB; ++g) {
      st.opt.FPCID(k)(g, 1) = "F" + std::to_string(g);
      st.opt.FPCID(k)(g, 2) = "F" + std::to_string(g + 100);
      st.opt.FPCID(k)(g, 3) = g % 2 ? "F" + std::to_string(g + 200) : std::string();
    }
  }
}

double runOnce(RunState& st, int W, bool d3, const std::filesystem::path& dir) {
  st.opt.FPCSTP(1) = W;
  st.opt.FPCSTP(2) = W;
  st.opt.D3ON = d3;
  std::filesystem::remove(dir / "bench.mxn");
  std::filesystem::remove(dir / "bench.d3");
  if (st.files.open(UNIT_MXN, (dir / "bench.mxn").string(), textio::OpenMode::New, textio::FileKind::Text) != 0 ||
      st.files.open(UNIT_D3, (dir / "bench.d3").string(), textio::OpenMode::New, textio::FileKind::Text) != 0) {
    std::fprintf(stderr, "cannot create the output files in %s\n", dir.c_str());
    std::exit(2);
  }
  const auto t0 = std::chrono::steady_clock::now();
  WritePersistentCurrentReport(st, 1);
  WritePersistentCurrentReport(st, 2);
  st.files.close(UNIT_MXN);
  st.files.close(UNIT_D3);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = std::filesystem::temp_directory_path() / ("zelk_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ostringstream out, err;
  auto st = std::make_unique<RunState>(out, err);
  fill(*st);

  int status = 0;
  for (bool d3 : {false, true}) {
    double best[2] = {1e300, 1e300};
    const int windows[2] = {5, 500};
    for (int r = 0; r < repeats; ++r)
      for (int w = 0; w < 2; ++w) best[w] = std::min(best[w], runOnce(*st, windows[w], d3, dir));
    const double ratio = best[1] / best[0];
    std::printf("persistent currents, 1000 feeders, 25000 increments, both directions%s:\n",
                d3 ? ", with the file 3 records" : "");
    std::printf("  window %3d: %8.3f s\n  window %3d: %8.3f s\n  ratio %.2f (bound 1.5) %s\n", windows[0], best[0],
                windows[1], best[1], ratio, ratio <= 1.5 ? "ok" : "TOO SLOW");
    if (ratio > 1.5) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
