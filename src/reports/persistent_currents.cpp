// Feeder maximum persistent currents of one direction: per feeder and per
// persistent-current combination the largest current carried without
// interruption for a window of stored increments, that is the largest
// window minimum, with the window's span.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "increment/report_records.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/rolling.hpp"
#include "services/file_creators.hpp"

namespace zelk {
namespace rolling {

// Monotonic queue of row indices whose values rise from front to back; a
// row is dropped from the back only by a strictly smaller one, so the front
// is always the first row holding the window's minimum, the value a scan of
// the window's own rows keeps.
void WindowMinima(std::span<const float> x, int W, std::span<float> out) {
  const int n = static_cast<int>(x.size());
  if (W < 1 || n < W) return;
  // Every entry is written before it is read: no zeroing of the n entries.
  const auto queue = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n));
  int head = 0, tail = 0;
  for (int r = 0; r < n; ++r) {
    const float v = x[static_cast<std::size_t>(r)];
    while (tail > head && x[static_cast<std::size_t>(queue[static_cast<std::size_t>(tail - 1)])] > v) --tail;
    queue[static_cast<std::size_t>(tail++)] = r;
    if (queue[static_cast<std::size_t>(head)] <= r - W) ++head;
    if (r >= W - 1) out[static_cast<std::size_t>(r - W + 1)] = x[static_cast<std::size_t>(queue[static_cast<std::size_t>(head)])];
  }
}

namespace {

// The largest of the window minima and its window; ties go to the later one.
PersistentBest bestOf(std::span<const float> minima) {
  PersistentBest best;
  for (std::size_t i = 0; i < minima.size(); ++i) {
    if (minima[i] >= best.value) {
      best.value = minima[i];
      best.window = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

PersistentBest PersistentSearch(std::span<const float> x, int W, std::span<float> minima) {
  WindowMinima(x, W, minima);
  return bestOf(minima);
}

}  // namespace rolling

namespace {

// Feeder series taken from the history rows together, over all the ranges
// searched at once: 16 MB of scratch at the full history. Each pass over the
// rows takes a range's share of them, its own cache lines of each row (on
// eight processors 32 feeders, two lines): the rows lie a page or more
// apart, and a pass costs by the rows it visits more than by the values.
constexpr int kFeederGroup = 160;

// Position of a member among IDFEED(1..nfeed), compared as 4 characters, the
// last match winning; 0 when none matches. A blank member names no feeder.
int feederOf(const NetworkDescription& net, int nfeed, const Text<4>& member) {
  if (member.isBlank()) return 0;
  int found = 0;
  for (int j = 1; j <= nfeed; ++j)
    if (net.IDFEED(j).view() == member.view()) found = j;
  return found;
}

}  // namespace

void WritePersistentCurrentReport(RunState& st, int k) {
  const SettledColumns settled = SettleColumns(st);
  if (k != 1 && k != 2) return;
  const RunOptions& o = st.opt;
  const NetworkDescription& net = st.net;
  const int W = o.FPCSTP(k);
  const int NINC = std::min(st.per.NINC, MAXINC);
  if (W < 1 || W >= NINC) return;
  const int nfeed = net.NFEED.n();
  const int ncomb = o.NFPC(k).n();
  const int windows = NINC - W + 1;

  static const textio::Layout heading(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", \"FEEDER MAXIMUM PERSISTENT \", A7, \" CURRENTS (OVER\", I4, "
      "\" TIME STEPS)\", /, \"==============================\", /, /, TR5, \"FEEDER\", TR10, "
      "\"MAXIMUM PERSISTENT\", TR11, \"STEP END TIME SPAN\", /, TR21, \"  CURRENT (AMPS)\", /)");
  static const textio::Layout feederLine(
      "(TR6, A4, F22.2, TR16, I1, \":\", I2, 2(\".\", I2.2), \" - \", I1, \":\", I2, 2(\".\", I2.2))");
  static const textio::Layout combinationLine(
      "(TR1, A14, F17.2, TR16, I1, \":\", I2, 2(\".\", I2.2), \" - \", I1, \":\", I2, 2(\".\", I2.2))");

  OpenFile(st, UNIT_MXN);
  st.files.write(UNIT_MXN, heading, {k == 1 ? " NORMAL" : "REVERSE", static_cast<std::int32_t>(W)});

  // The series of feeders first + 1 to last as stored (rows not held are
  // 0), taken from the history rows a range's share of kFeederGroup
  // feeders at a time, in feeder order, into scratch of the caller's range.
  const int shares = rolling::SearchShares(st);
  const auto perRange = static_cast<std::size_t>((kFeederGroup + shares - 1) / shares);
  auto eachFeederOf = [&](std::size_t first, std::size_t last, auto f) {
    std::vector<float> group;
    for (std::size_t j0 = first; j0 < last; j0 += perRange) {
      const int count = static_cast<int>(std::min(perRange, last - j0));
      group.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(NINC));
      settled.hist.copyFDSTORE(settled, k, rolling::Slots(static_cast<int>(j0) + 1, count), NINC, group);
      for (int i = 0; i < count; ++i) f(static_cast<int>(j0) + i + 1, rolling::SeriesAt(group, i, NINC));
    }
  };
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) st.progress.tick(Pass::EndOfRun, 0);
  };

  // Every item's best window: the feeders first, then the combinations,
  // whose series are the single-precision sums of their members' series,
  // member 1, 2, 3 in turn; a range of them at a time.
  const auto nWindows = static_cast<std::size_t>(windows);
  std::vector<rolling::PersistentBest> feederBest(static_cast<std::size_t>(nfeed));
  rolling::SpreadSearches(st, feederBest.size(), [&](std::size_t first, std::size_t last) {
    std::vector<float> minima(nWindows);
    eachFeederOf(first, last, [&](int j, std::span<const float> x) {
      feederBest[static_cast<std::size_t>(j - 1)] = rolling::PersistentSearch(x, W, minima);
    });
  });
  ticks(nfeed);

  // The members found, combination after combination and in member order:
  // those of combination g are members[from[g - 1]] to members[from[g] - 1].
  const auto& id = o.FPCID(k);  // (combination, member)
  std::vector<Text<14>> label(static_cast<std::size_t>(ncomb));
  std::vector<int> members;  // the feeders found
  std::vector<std::size_t> from(1, 0);
  for (int g = 1; g <= ncomb; ++g) {
    label[static_cast<std::size_t>(g - 1)] = rolling::CombinationLabel(id(g, 1), id(g, 2), id(g, 3), true);
    for (int member = 1; member <= 3; ++member) {
      const int j = feederOf(net, nfeed, id(g, member));
      if (j != 0) members.push_back(j);
    }
    from.push_back(members.size());
  }

  // A range of combinations takes its members' series in one pass.
  std::vector<rolling::PersistentBest> combinationBest(static_cast<std::size_t>(ncomb));
  rolling::SpreadSearches(st, combinationBest.size(), [&](std::size_t first, std::size_t last) {
    const std::span<const int> theirs(members.data() + from[first], from[last] - from[first]);
    std::vector<float> memberSeries(theirs.size() * static_cast<std::size_t>(NINC));
    settled.hist.copyFDSTORE(settled, k, theirs, NINC, memberSeries);
    std::vector<float> sum(static_cast<std::size_t>(NINC));
    std::vector<float> minima(nWindows);
    int next = 0;  // the first series of memberSeries not yet added
    for (std::size_t g = first; g < last; ++g) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (std::size_t i = from[g]; i < from[g + 1]; ++i) {
        const std::span<const float> x = rolling::SeriesAt(memberSeries, next++, NINC);
        for (int n = 0; n < NINC; ++n) sum[static_cast<std::size_t>(n)] += x[static_cast<std::size_t>(n)];
      }
      combinationBest[g] = rolling::PersistentSearch(sum, W, minima);
    }
  });

  // With D3ON every feeder q gets, before its line, the minimum of every
  // feeder j over q's best window: record(q, j) = minimum j of window best(q),
  // taken from each feeder's window minima in one pass, a range of feeders j
  // at a time.
  std::vector<float> records;
  if (o.D3ON && nfeed > 0) {
    records.resize(static_cast<std::size_t>(nfeed) * static_cast<std::size_t>(nfeed));
    rolling::SpreadSearches(st, static_cast<std::size_t>(nfeed), [&](std::size_t first, std::size_t last) {
      std::vector<float> minima(nWindows);
      eachFeederOf(first, last, [&](int j, std::span<const float> x) {
        rolling::WindowMinima(x, W, minima);
        for (int q = 1; q <= nfeed; ++q)
          records[static_cast<std::size_t>(q - 1) * static_cast<std::size_t>(nfeed) + static_cast<std::size_t>(j - 1)] =
              minima[static_cast<std::size_t>(feederBest[static_cast<std::size_t>(q - 1)].window)];
      });
    });
    ticks(nfeed);
  }

  auto writeLine = [&](const textio::Layout& layout, std::string_view name, const rolling::PersistentBest& best,
                       const rolling::WindowTimes& t) {
    st.files.write(UNIT_MXN, layout, {name, best.value, SplitTime(t.start), SplitTime(t.end)});
  };

  // Feeder q's line, after its records when there are any. The records of
  // a feeder are made together as a block of lines, apart from the main
  // thread where there are processors for it, and sent in feeder order.
  auto feederTimes = [&](std::size_t i) {
    return rolling::TimesOfWindow(feederBest[i].window, W, net.A, net.BEGSEC);
  };
  auto feederLineOf = [&](std::size_t i) {
    writeLine(feederLine, net.IDFEED(static_cast<int>(i) + 1).view(), feederBest[i], feederTimes(i));
    st.progress.tick(Pass::EndOfRun, 0);
  };
  if (records.empty()) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(nfeed); ++i) feederLineOf(i);
  } else {
    // What the formatting threads read, copied out of the run state: the
    // records, the feeders' names and the times of their best windows.
    struct Values {
      std::vector<float> records;
      std::vector<Text<4>> ids;
      std::vector<rolling::WindowTimes> times;
      Text<8> fileRef;
      std::string_view bestKind;  // a literal
    };
    auto values = std::make_shared<Values>();
    values->records = std::move(records);
    values->fileRef = o.FILEREF;
    values->bestKind = k == 1 ? "MAX-PERS" : "MAX-PS-R";
    for (std::size_t i = 0; i < static_cast<std::size_t>(nfeed); ++i) {
      values->ids.push_back(net.IDFEED(static_cast<int>(i) + 1));
      values->times.push_back(feederTimes(i));
    }
    auto recordsOf = [v = std::shared_ptr<const Values>(std::move(values))](std::size_t i, textio::LineWriter& out) {
      const rolling::WindowTimes t = v->times[i];
      const std::size_t n = v->ids.size();
      const float* row = v->records.data() + i * n;
      for (std::size_t j = 0; j < n; ++j) {
        const std::string_view kind = j != i ? "PERSIST " : v->bestKind;
        WriteResultRecord(out, v->fileRef.view(), "SUPPLYPT", "CURRENT ", kind, v->ids[j].view(), t.start, t.end,
                          row[j], 0.0f);
      }
    };
    st.files.writeInOrder(static_cast<std::size_t>(nfeed), recordsOf, feederLineOf);
  }
  for (int g = 1; g <= ncomb; ++g) {
    const rolling::PersistentBest& best = combinationBest[static_cast<std::size_t>(g - 1)];
    writeLine(combinationLine, label[static_cast<std::size_t>(g - 1)].view(), best,
              rolling::TimesOfWindow(best.window, W, net.A, net.BEGSEC));
  }
}

}  // namespace zelk
