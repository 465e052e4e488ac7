// Power averages: trapezoid-weighted sums of every feeder station's real and
// reactive power, imported and exported, over the power averaging periods of
// the POWER CALCS window; one block of file 9 at every period end.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "common/limits.hpp"
#include "common/stations.hpp"
#include "common/time_parts.hpp"
#include "increment/report_records.hpp"
#include "increment/run_reports.hpp"
#include "pipeline/pipeline.hpp"
#include "services/file_creators.hpp"
#include "textio/files.hpp"
#include "textio/layout.hpp"

namespace zelk {

namespace {

using textio::Layout;

// The weight that a half-weighted sample adds to PWWT.
constexpr double kHalf = 500000.0;

struct Sums {
  double pimp = 0, pexp = 0, qimp = 0, qexp = 0;
};

// What an entry's lines need besides its sums.
struct EntryContext {
  std::string_view fileRef;
  bool d3 = false;
  std::int32_t PWBEG = 0, INCSEC = 0;
};

void writeEntry(textio::LineWriter& out, const EntryContext& c, std::string_view label, std::string_view cls,
                const Sums& s) {
  static const Layout L("(TR2, A14, F15.2, F12.2, F17.2, F12.2)");
  out.write(UNIT_PWR, L, {label, s.pimp, s.pexp, s.qimp, s.qexp});
  if (!c.d3) return;
  const std::string_view ref = c.fileRef;
  WriteResultRecord(out, ref, cls, "MW-IMP  ", "AVERAGE ", label, c.PWBEG, c.INCSEC, s.pimp, 0.0f, kAverageLabelWidth);
  WriteResultRecord(out, ref, cls, "MW-EXP  ", "AVERAGE ", label, c.PWBEG, c.INCSEC, s.pexp, 0.0f, kAverageLabelWidth);
  WriteResultRecord(out, ref, cls, "MVAR-IMP", "AVERAGE ", label, c.PWBEG, c.INCSEC, s.qimp, 0.0f, kAverageLabelWidth);
  WriteResultRecord(out, ref, cls, "MVAR-EXP", "AVERAGE ", label, c.PWBEG, c.INCSEC, s.qexp, 0.0f, kAverageLabelWidth);
}

void writeEntry(RunState& st, std::int32_t INCSEC, std::string_view label, std::string_view cls, const Sums& s) {
  writeEntry(st.files, {st.opt.FILEREF.view(), st.opt.D3ON, st.pw.PWBEG, INCSEC}, label, cls, s);
}

// The entry of one feeder station, its values taken.
struct PowerEntry {
  Text<14> label;
  Text<8> cls;
  Sums sums;
};

// The next period starts with the half-weighted sample that ended this one.
void RestartPowerSums(StationAccumulators& pw, int k) {
  pw.PIMP(k) = pw.PINST(k) > 0 ? pw.PINST(k) : 0.0;
  pw.PEXP(k) = pw.PINST(k) < 0 ? pw.PINST(k) : 0.0;
  pw.QIMP(k) = pw.QINST(k) > 0 ? pw.QINST(k) : 0.0;
  pw.QEXP(k) = pw.QINST(k) < 0 ? pw.QINST(k) : 0.0;
}

// The entries of every feeder station at a period end, their sums taken
// where the columns are worked out, and those then restarted.
struct PowerSweep final : ColumnSweep {
  explicit PowerSweep(int stations) : ColumnSweep(0, stations) {}
  void node(NodeBranchAccumulators&, int) override {}
  void branch(NodeBranchAccumulators&, std::size_t, int) override {}
  void station(StationAccumulators& pw, int k) override {
    entries[static_cast<std::size_t>(k - 1)].sums = {pw.PIMP(k), pw.PEXP(k), pw.QIMP(k), pw.QEXP(k)};
    RestartPowerSums(pw, k);
  }
  Text<8> fileRef;
  EntryContext context;
  std::vector<PowerEntry> entries;  // by station, their labels set before the sweep is handed over
};

// Entries of every feeder station a block at most, made on their own.
constexpr std::size_t kEntriesPerBlock = 256;

// Entry e of the POWER CALCS card: up to three members, summed. A member that
// names no feeder station drops the whole entry, with a line on the listing.
void writeListedEntry(RunState& st, const StationAccumulators& pw, std::int32_t INCSEC, int e) {
  const RunOptions& opt = st.opt;
  const int members = !opt.PWRID(e, 3).isBlank() ? 3 : !opt.PWRID(e, 2).isBlank() ? 2 : 1;
  Text<14> label;
  label.blank();
  std::copy_n(opt.PWRID(e, 1).c.begin(), 4, label.c.begin());
  const StationCounts stations = CountStations(st.net);
  std::string_view entryCls;
  Sums s;
  for (int m = 1; m <= members; ++m) {
    const Text<4>& id = opt.PWRID(e, m);
    if (m == 2) {
      label.c[4] = '+';
      std::copy_n(id.c.begin(), 4, label.c.begin() + 5);
      std::fill(label.c.begin() + 9, label.c.end(), ' ');
    } else if (m == 3) {
      label.c[9] = '+';
      std::copy_n(id.c.begin(), 4, label.c.begin() + 10);
    }
    const std::optional<Station> sta = FindStation(st.net, stations, id.view());
    if (!sta) {
      st.files.writeList(UNIT_LST, {"FEEDER ", id.view(), " NOT FOUND FOR P/CALC"});
      return;
    }
    const int k = sta->number;
    if (m == 1) entryCls = sta->word;
    s.pimp += pw.PIMP(k);
    s.pexp += pw.PEXP(k);
    s.qimp += pw.QIMP(k);
    s.qexp += pw.QEXP(k);
  }
  writeEntry(st, INCSEC, label.view(), entryCls, s);
}

}  // namespace

bool InPowerWindow(const RunState& st, std::int32_t INCSEC) {
  return st.opt.PWSTART <= INCSEC && INCSEC <= st.opt.PWSTOP;
}

bool PowerPeriodEnds(const RunState& st, std::int32_t INCSEC) {
  return st.opt.PWPER != 0 && InPowerWindow(st, INCSEC) && INCSEC >= st.per.PWEND;
}

void WritePowerAverageHeading(RunState& st, const IncrementContext& c) {
  static const Layout L(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : REAL\", \" AND REACTIVE POWER AVERAGES FOR TIME PERIOD\", I2, "
      "\":\", I2, 2(\".\", I2.2), \" TO\", I2, \":\", I2, 2(\".\", I2.2), /, \"============================\", /, /, "
      "\"  FEEDER\", TR18, \"BR REAL POWER (MW)\", TR8, \"BR REACTIVE POWER (MVAR)\", /, "
      "TR25, \"IMPORTED    EXPORTED\", TR9, \"IMPORTED    EXPORTED\", /)");
  st.pw.PWBEG = c.INCSEC - st.opt.PWPER;
  OpenFile(st, UNIT_PWR);
  const TimeParts from = SplitTime(st.pw.PWBEG), to = c.time;
  if (st.opt.NPWR.raw() != 0) {
    st.files.write(UNIT_PWR, L, {from, to});
    return;
  }
  // Ahead of the entries, which are written later: the heading goes the
  // same way, so that no line to the file waits for those of the period
  // before.
  st.files.writeLater({UNIT_PWR}, 1, std::make_shared<const textio::Files::BlockMake>(
                                         [from, to](std::size_t, textio::LineWriter& out) { out.write(UNIT_PWR, L, {from, to}); }));
}

PowerStep PowerStepOf(const RunState& st, const IncrementContext& c) {
  PowerStep s;
  if (st.opt.PWPER == 0 || !InPowerWindow(st, c.INCSEC)) return s;
  s.sums = true;
  s.periodEnd = c.PWDUE;
  s.half = st.per.PWWT < 1000000.0 || s.periodEnd;
  if (s.periodEnd) {
    // A period whose only sample is the half-weighted first one has a weight
    // sum of 0: that sample is shown, divided by its own weight.
    s.importWeight = st.per.PWWT - kHalf;
    s.exportWeight = kHalf - st.per.PWWT;
    if (s.importWeight == 0.0) {
      s.importWeight = kHalf;
      s.exportWeight = -kHalf;
    }
  }
  return s;
}

void WritePowerAverageLines(RunState& st, const IncrementContext& c) {
  const std::int32_t INCSEC = c.INCSEC;
  const StationCounts stations = CountStations(st.net);
  const int nfdstn = stations.total();
  if (st.opt.NPWR.raw() == 0) {
    // The entries' labels are taken now, their sums where the columns are
    // worked out, in their place among the increments, each station's sums
    // then starting the next period; their lines are made behind the
    // program once those sums are there, a block of entries at a time, and
    // written in order.
    auto e = std::make_shared<PowerSweep>(nfdstn);
    e->fileRef = st.opt.FILEREF;
    e->context = {e->fileRef.view(), st.opt.D3ON, st.pw.PWBEG, INCSEC};
    e->entries.reserve(static_cast<std::size_t>(std::max(nfdstn, 0)));
    for (int k = 1; k <= nfdstn; ++k) {
      const Station sta = StationAt(st.net, stations, k);
      e->entries.push_back({Text<14>(sta.id), Text<8>(sta.word), {}});
    }
    PipelineOf(st).columns.sweep(e, PipelineOf(st).matches.plan);
    const std::size_t blocks = (e->entries.size() + kEntriesPerBlock - 1) / kEntriesPerBlock;
    st.files.writeLater({UNIT_PWR, UNIT_D3}, blocks, std::make_shared<const textio::Files::BlockMake>([e](std::size_t b, textio::LineWriter& out) {
      e->done();
      const std::size_t from = b * kEntriesPerBlock, to = std::min(e->entries.size(), from + kEntriesPerBlock);
      for (std::size_t i = from; i < to; ++i) {
        const PowerEntry& s = e->entries[i];
        writeEntry(out, e->context, s.label.view(), s.cls.view(), s.sums);
      }
    }));
  } else {
    StationAccumulators& pw = SettledStations(st);
    for (int e = 1; e <= st.opt.NPWR.n(); ++e) writeListedEntry(st, pw, INCSEC, e);  // negative: no entry
    for (int k = 1; k <= nfdstn; ++k) RestartPowerSums(pw, k);
  }
  st.per.PWWT = kHalf;
  st.per.PWEND = WrapAdd(st.per.PWEND, st.opt.PWPER);
}

}  // namespace zelk
