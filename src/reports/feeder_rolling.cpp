// Feeder rolling average currents of the feeder combinations of one
// direction: per combination the window of its largest average complex
// current, and what every combination of the direction averaged over it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "common/stations.hpp"
#include "increment/report_records.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/rolling.hpp"
#include "services/file_creators.hpp"

namespace zelk {
namespace rolling {

namespace {

// The magnitude of a window's complex sum, in double precision, over W,
// rounded to single precision.
float averageOfSum(float re, float im, int W) {
  const double r = static_cast<double>(re);
  const double i = static_cast<double>(im);
  return static_cast<float>(std::sqrt(r * r + i * i) / static_cast<double>(W));
}

}  // namespace

float FeederRollingAverage(std::span<const std::complex<float>> x, int W, int i) {
  float re = 0.0f, im = 0.0f;
  for (int t = 0; t < W; ++t) {
    const std::complex<float> v = x[static_cast<std::size_t>(i + t)];
    re += v.real();
    im += v.imag();
  }
  return averageOfSum(re, im, W);
}

void FeederRollingAverages(std::span<const std::complex<float>> x, int W, std::span<float> out) {
  const int windows = static_cast<int>(out.size());
  for (int i0 = 0; i0 < windows; i0 += kLanes) {
    const int nl = std::min(kLanes, windows - i0);
    if (nl < kLanes) {
      for (int l = 0; l < nl; ++l) out[static_cast<std::size_t>(i0 + l)] = FeederRollingAverage(x, W, i0 + l);
      continue;
    }
    float re[kLanes] = {}, im[kLanes] = {};
    const std::complex<float>* base = x.data() + i0;
    for (int t = 0; t < W; ++t) {
      const std::complex<float>* p = base + t;
      for (int l = 0; l < kLanes; ++l) {
        re[l] += p[l].real();
        im[l] += p[l].imag();
      }
    }
    for (int l = 0; l < kLanes; ++l) out[static_cast<std::size_t>(i0 + l)] = averageOfSum(re[l], im[l], W);
  }
}

}  // namespace rolling

namespace {

// Class word of a feeder-station identifier: the first class that holds it.
// The classes are searched with the SVCs before the motor alternators, unlike
// the feeder-station numbering: an identifier held by both is labelled an SVC
// here, as this report has always done.
constexpr std::array<StationKind, 4> kClassSearch{StationKind::Feeder, StationKind::Svc,
                                                  StationKind::MotorAlternator, StationKind::Meter};

std::string_view stationClass(const NetworkDescription& net, const Text<4>& id) {
  const std::optional<Station> sta = FindStation(net, CountStations(net), id.view(), kClassSearch);
  return sta ? sta->word : "????????";
}

}  // namespace

void WriteFeederRollingReport(RunState& st, int k) {
  const SettledColumns settled = SettleColumns(st);
  if (k != 1 && k != 2) return;
  const RunOptions& o = st.opt;
  const int W = o.FCMBSTP(k);
  const int NINC = std::min(st.per.NINC, MAXINC);
  if (W < 1 || W >= NINC || o.NFCMB(k).raw() < 1) return;
  const int nc = o.NFCMB(k).n();
  const auto& id = o.FCMBID(k);  // (combination, member)
  const int windows = NINC - W + 1;

  OpenFile(st, UNIT_MXN);

  std::vector<Text<14>> label(static_cast<std::size_t>(nc));
  for (int m = 1; m <= nc; ++m)
    label[static_cast<std::size_t>(m - 1)] = rolling::CombinationLabel(id(m, 1), id(m, 2), id(m, 3), false);

  static const textio::Layout heading(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", \"FEEDER ROLLING AVERAGE \", A7, \" CURRENTS (OVER\", I4, "
      "\" TIME STEPS)\", /, \"============================\", /, \" FEEDER \", A14, \" AT MAXIMUM BETWEEN \", "
      "I1, \":\", I2, 2(\".\", I2.2), \" - \", I1, \":\", I2, 2(\".\", I2.2), /, /, TR5, \"FEEDER\", TR7, "
      "\"AVERAGE CURRENT (AMPS)\", /)");
  static const textio::Layout line("(TR1, A14, F14.1)");
  const std::string_view direction = k == 1 ? " NORMAL" : "REVERSE";

  // The series of every combination of the direction, taken in one pass:
  // each combination's own for its search, then the W rows of its best
  // window of every combination.
  std::vector<Complex> series(static_cast<std::size_t>(nc) * static_cast<std::size_t>(NINC));
  settled.hist.copyFCMBSUM(settled, k, rolling::Slots(1, nc), NINC, series);
  // The best windows, a range of combinations at a time.
  std::vector<int> best(static_cast<std::size_t>(nc));
  rolling::SpreadSearches(st, best.size(), [&](std::size_t first, std::size_t last) {
    std::vector<float> averages(static_cast<std::size_t>(windows));
    for (std::size_t u = first; u < last; ++u) {
      rolling::FeederRollingAverages(rolling::SeriesAt(series, static_cast<int>(u), NINC), W, averages);
      float largest = 0.0f;
      int bestWindow = 0;
      for (int i = 0; i < windows; ++i) {
        if (averages[static_cast<std::size_t>(i)] >= largest) {
          largest = averages[static_cast<std::size_t>(i)];
          bestWindow = i;
        }
      }
      best[u] = bestWindow;
    }
  });
  for (int m = 1; m <= nc; ++m) {
    const auto u = static_cast<std::size_t>(m - 1);
    const int bestWindow = best[u];
    const rolling::WindowTimes t = rolling::TimesOfWindow(bestWindow, W, st.net.A, st.net.BEGSEC);
    st.files.write(UNIT_MXN, heading,
                   {direction, static_cast<std::int32_t>(W), label[u].view(), SplitTime(t.start), SplitTime(t.end)});

    st.progress.tick(Pass::EndOfRun, 0);
    const bool single = id(m, 2).isBlank();
    for (int m2 = 1; m2 <= nc; ++m2) {
      const auto u2 = static_cast<std::size_t>(m2 - 1);
      const float value = rolling::FeederRollingAverage(rolling::SeriesAt(series, m2 - 1, NINC), W, bestWindow);
      st.files.write(UNIT_MXN, line, {label[u2].view(), value});
      if (o.D3ON && single && id(m2, 2).isBlank()) {
        const std::string_view kind = m2 != m ? "AVERAGE " : (k == 1 ? "MAX-AV  " : "MAX-AV-R");
        WriteResultRecord(st, stationClass(st.net, id(m2, 1)), "CURRENT ", kind, id(m2, 1).view(), t.start, t.end,
                          value, 0.0f);
      }
    }
  }
}

}  // namespace zelk
