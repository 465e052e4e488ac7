// Power averages: trapezoid weights over the periods, the half sample that
// two periods share, the entries of up to three stations, dropped entries,
// the AverageRecords and the restart.

#include <string>
#include <utility>
#include <vector>

#include "increment/run_reports.hpp"
#include "pipeline/pipeline.hpp"
#include "support/report_fixture.hpp"

namespace zelk::test {
namespace {

struct PQ {
  double P = 0, Q = 0;
};

class PowerAverages : public RunStateFixture {
 protected:
  void SetUp() override {
    RunStateFixture::SetUp();
    openUnit(UNIT_PWR);
    openUnit(UNIT_LST);
  }

  void feeders(std::vector<const char*> ids) {
    st->net.NFEED = static_cast<int>(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) st->net.IDFEED(static_cast<int>(k + 1)) = ids[k];
  }

  // Stations 1 to 5: feeders FD01 and FD02, motor alternator MA01, SVC SV01,
  // metering point MP01.
  void everyClass() {
    feeders({"FD01", "FD02"});
    st->net.NMOTA = 1;
    st->net.IDMOTA(1) = "MA01";
    st->net.NSTATV = 1;
    st->net.IDSTAT(1) = "SV01";
    st->net.NMETER = 1;
    st->net.IDMETER(1) = "MP01";
  }

  void period(int start, int stop, int per) {
    st->opt.PWSTART = start;
    st->opt.PWSTOP = stop;
    st->opt.PWPER = per;
    st->per.PWEND = start + per;  // as the main program sets it
  }

  // One increment as ProcessIncrement orders it: the weight, the heading at a
  // period end, the stations' samples in the row walk, the lines. A station
  // given no sample is one the walk passes over.
  void increment(std::int32_t t, const std::vector<std::pair<int, PQ>>& samples) {
    if (InPowerWindow(*st, t)) st->per.PWWT += 1000000.0;
    IncrementContext c = IncrementContext::at(t);
    c.PWDUE = PowerPeriodEnds(*st, t);
    if (c.PWDUE) WritePowerAverageHeading(*st, c);
    const PowerStep step = PowerStepOf(*st, c);
    StationAccumulators& acc = SettledStations(*st);
    for (const auto& [k, pq] : samples) {
      acc.PINST(k) = pq.P;
      acc.QINST(k) = pq.Q;
      AddPowerSample(acc, step, k);
    }
    if (c.PWDUE) {
      PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);  // the walk's plan, as a run has it
      WritePowerAverageLines(*st, c);
    }
  }

  // The entry lines of file 9 (the heading lines left out).
  std::vector<std::string> entryLines() {
    std::vector<std::string> r;
    for (const auto& l : lines(UNIT_PWR))
      if (l.size() == 72) r.push_back(l);
    return r;
  }
};

std::string entry(const std::string& label, const char* pimp, const char* pexp, const char* qimp, const char* qexp) {
  auto right = [](const std::string& s, int w) { return blanks(w - static_cast<int>(s.size())) + s; };
  return "  " + label + blanks(14 - static_cast<int>(label.size())) + right(pimp, 15) + right(pexp, 12) +
         right(qimp, 17) + right(qexp, 12);
}

// 600-second periods, increments every 60 s from 0: the first period weighs
// the 11 samples 0 to 600 as 1/2, 1, ..., 1, 1/2; the second starts with the
// half sample of 600.
TEST_F(PowerAverages, TrapezoidPeriodsShareTheirHalfSample) {
  feeders({"FD01"});
  period(0, 100000, 600);
  for (std::int32_t t = 0; t <= 1200; t += 60) increment(t, {{1, {t * 10000.0, -2000000.0}}});

  const auto l = lines(UNIT_PWR);
  ASSERT_EQ(l.size(), 18u);
  const std::vector<std::string> heading = {
      "",
      "",
      "OUTPUT OF ELECTRICAL RESULTS : REAL AND REACTIVE POWER AVERAGES FOR TIME PERIOD 0: 0.00.00 TO 0: 0.10.00",
      std::string(28, '='),
      "",
      "  FEEDER" + blanks(18) + "BR REAL POWER (MW)" + blanks(8) + "BR REACTIVE POWER (MVAR)",
      blanks(25) + "IMPORTED    EXPORTED" + blanks(9) + "IMPORTED    EXPORTED",
      "",
  };
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 8), heading);
  EXPECT_EQ(l[8], entry("FD01", "3.00", "0.00", "0.00", "2.00"));
  EXPECT_EQ(l[11], "OUTPUT OF ELECTRICAL RESULTS : REAL AND REACTIVE POWER AVERAGES FOR TIME PERIOD 0: 0.10.00 TO 0: 0.20.00");
  EXPECT_EQ(l[17], entry("FD01", "9.00", "0.00", "0.00", "2.00"));
  EXPECT_EQ(st->per.PWEND, 1800);
  EXPECT_EQ(st->per.PWWT, 500000.0);
}

// A first period that ends at its first in-window increment has a weight sum
// of 0: it shows that half-weighted sample's power.
TEST_F(PowerAverages, ZeroWeightPeriodShowsItsSample) {
  feeders({"FD01", "FD02"});
  period(0, 100000, 60);
  increment(120, {{1, {3000000.0, 1000000.0}}, {2, {-4000000.0, -1500000.0}}});
  EXPECT_EQ(entryLines(), (std::vector<std::string>{entry("FD01", "3.00", "0.00", "1.00", "0.00"),
                                                    entry("FD02", "0.00", "4.00", "0.00", "1.50")}));
}

// Every class of station, in the station numbering, with its class word; a
// station that the walk passed over shows 0.00 throughout.
TEST_F(PowerAverages, OneEntryPerStationWithClassWords) {
  everyClass();
  st->opt.D3ON = true;
  openUnit(UNIT_D3);
  period(0, 100000, 60);
  const std::vector<std::pair<int, PQ>> samples = {
      {1, {1e6, 0}}, {3, {2e6, 0}}, {4, {-1e6, 0}}, {5, {5e5, 0}}};
  increment(0, samples);
  increment(60, samples);
  EXPECT_EQ(entryLines(), (std::vector<std::string>{
                              entry("FD01", "1.00", "0.00", "0.00", "0.00"),
                              entry("FD02", "0.00", "0.00", "0.00", "0.00"),
                              entry("MA01", "2.00", "0.00", "0.00", "0.00"),
                              entry("SV01", "0.00", "1.00", "0.00", "0.00"),
                              entry("MP01", "0.50", "0.00", "0.00", "0.00"),
                          }));
  const auto d3 = lines(UNIT_D3);
  ASSERT_EQ(d3.size(), 20u);
  const std::vector<std::string> classes = {"SUPPLYPT", "SUPPLYPT", "MOTORALT", "SVC     ", "METERING"};
  const std::vector<std::string> quantities = {"MW-IMP  ", "MW-EXP  ", "MVAR-IMP", "MVAR-EXP"};
  for (std::size_t n = 0; n < d3.size(); ++n) {
    EXPECT_EQ(cols(d3[n], 1, 8), classes[n / 4]) << n;
    EXPECT_EQ(cols(d3[n], 10, 17), quantities[n % 4]) << n;
  }
  EXPECT_EQ(d3[0], "SUPPLYPT MW-IMP   AVERAGE  FD01" + blanks(11) + "0000000 0000100      1.000 MW   " + blanks(11) +
                       blanks(8));
  EXPECT_EQ(cols(d3[15], 59, 73), "     0.000 MVAR");
  EXPECT_EQ(cols(d3[13], 59, 68), "     1.000");
}

// Listed entries: labels of two and three members, the class of member 1, and
// an entry dropped (with a listing line) when any member names no station.
TEST_F(PowerAverages, ListedEntries) {
  everyClass();
  auto& id = st->opt.PWRID;
  id(1, 1) = "FD01";
  id(1, 2) = "FD02";
  id(2, 1) = "MA01";
  id(2, 2) = "XX99";
  id(3, 1) = "SV01";
  id(3, 2) = "FD01";
  id(3, 3) = "MP01";
  id(4, 1) = "XX98";
  st->opt.NPWR = 4;
  st->opt.D3ON = true;
  openUnit(UNIT_D3);
  period(0, 100000, 60);
  const std::vector<std::pair<int, PQ>> samples = {
      {1, {1e6, 0}}, {2, {2e6, 0}}, {3, {5e6, 0}}, {4, {-1e6, 0}}, {5, {5e5, 0}}};
  increment(0, samples);
  increment(60, samples);
  EXPECT_EQ(entryLines(), (std::vector<std::string>{entry("FD01+FD02", "3.00", "0.00", "0.00", "0.00"),
                                                    entry("SV01+FD01+MP01", "1.50", "1.00", "0.00", "0.00")}));
  EXPECT_EQ(lines(UNIT_LST), (std::vector<std::string>{" FEEDER XX99 NOT FOUND FOR P/CALC",
                                                       " FEEDER XX98 NOT FOUND FOR P/CALC"}));
  const auto d3 = lines(UNIT_D3);
  ASSERT_EQ(d3.size(), 8u);
  EXPECT_EQ(cols(d3[0], 1, 42), "SUPPLYPT MW-IMP   AVERAGE  FD01+FD02      ");
  EXPECT_EQ(cols(d3[4], 1, 42), "SVC      MW-IMP   AVERAGE  SV01+FD01+MP01 ");
}

// A negative entry count writes the heading and no line; the sums still
// restart from the half sample that ended the period.
TEST_F(PowerAverages, NegativeEntryCountStillRestarts) {
  feeders({"FD01"});
  st->opt.NPWR = -3;
  period(0, 100000, 60);
  increment(0, {{1, {4e6, -2e6}}});
  increment(60, {{1, {4e6, -2e6}}});
  EXPECT_EQ(lines(UNIT_PWR).size(), 8u);
  EXPECT_TRUE(entryLines().empty());
  EXPECT_EQ(SettledStations(*st).PIMP(1), 2e6);
  EXPECT_EQ(SettledStations(*st).PEXP(1), 0.0);
  EXPECT_EQ(SettledStations(*st).QIMP(1), 0.0);
  EXPECT_EQ(SettledStations(*st).QEXP(1), -1e6);
  EXPECT_EQ(st->per.PWWT, 500000.0);
  EXPECT_EQ(st->per.PWEND, 120);
}

// Outside the window, or without a period, nothing is summed or written.
TEST_F(PowerAverages, NothingOutsideTheWindow) {
  feeders({"FD01"});
  period(100, 200, 60);
  increment(60, {{1, {4e6, 0}}});
  increment(260, {{1, {4e6, 0}}});
  EXPECT_EQ(SettledStations(*st).PIMP(1), 0.0);
  st->opt.PWPER = 0;
  increment(160, {{1, {4e6, 0}}});
  EXPECT_EQ(SettledStations(*st).PIMP(1), 0.0);
  EXPECT_TRUE(lines(UNIT_PWR).empty());
}

}  // namespace
}  // namespace zelk::test
