// Train step lines: both layouts column by column, the reverse-direction
// turn, power factor, speed and effort units, the slot -1 form with its copy
// to report data file 2, and the opening lines of the step-output files.

#include <cmath>
#include <string>
#include <vector>

#include "increment/train_steps.hpp"
#include "support/report_fixture.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {
namespace {

class TrainSteps : public RunStateFixture {
 protected:
  void SetUp() override {
    RunStateFixture::SetUp();
    st->net.I10 = 9;
    st->net.NLINK = 2;
    st->net.IDBRN(2) = "BR02";
    st->opt.FILEREF = "REF00001";
  }

  // A train in slot i with the values of the reference line.
  void placeTrain(int i) {
    auto& inc = st->inc;
    st->net.TRAINID(i) = "1A23";
    inc.INSIM(i) = 1;
    inc.NPG(i) = 1;
    inc.NUMRS(i) = 2;
    inc.DELTA(i) = 0.5f;
    inc.LS(i) = 12;
    inc.LSDIST(i) = 3456;
    inc.IDGONS(i) = 78901;
    inc.INSTSPD(i) = 88.0f;
    inc.AVSPD(i) = 44.0f;
    inc.TEBEU(i) = 2.5f;
    inc.PCNL(i) = 0.999f;
    inc.VTRAIN(i) = {25000.0f, 0.0f};
    inc.CTRAIN(i) = {300.0f, -400.0f};
  }

  // The listing line of slot 7 on the low train voltage report.
  std::string listingLine() {
    openUnit(UNIT_VLT);
    WriteTrainSnapshot(*st, 90061, UNIT_VLT, 7);
    auto l = lines(UNIT_VLT);
    EXPECT_EQ(l.size(), 1u);
    return l.empty() ? std::string() : l[0];
  }

  // The line of slot 7 on `unit` for each case's train voltage and current.
  template <class Case>
  std::vector<std::string> linesFor(int unit, const std::vector<Case>& cases) {
    placeTrain(7);
    openUnit(unit);
    for (const Case& c : cases) {
      st->inc.VTRAIN(7) = c.v;
      st->inc.CTRAIN(7) = c.i;
      WriteTrainSnapshot(*st, 0, unit, 7);
    }
    return lines(unit);
  }

  // The lines of slot 7 in the listing and the data layout, one each per
  // case after `apply` has set it up.
  struct BothLayouts {
    std::vector<std::string> listing, data;
  };
  template <class Case, class Apply>
  BothLayouts bothLayouts(const std::vector<Case>& cases, Apply apply) {
    placeTrain(7);
    openUnit(UNIT_VLT);
    openUnit(UNIT_DS1);
    for (const Case& c : cases) {
      apply(c);
      WriteTrainSnapshot(*st, 0, UNIT_VLT, 7);
      WriteTrainSnapshot(*st, 0, UNIT_DS1, 7);
    }
    BothLayouts l{lines(UNIT_VLT), lines(UNIT_DS1)};
    EXPECT_EQ(l.listing.size(), cases.size());
    EXPECT_EQ(l.data.size(), cases.size());
    return l;
  }

  std::string dataLine() {
    openUnit(UNIT_DS1);
    WriteTrainSnapshot(*st, 90061, UNIT_DS1, 7);
    auto l = lines(UNIT_DS1);
    EXPECT_EQ(l.size(), 1u);
    return l.empty() ? std::string() : l[0];
  }
};

TEST_F(TrainSteps, ListingLayoutColumns) {
  placeTrain(7);
  const std::string expected = std::string("1: 1.01.01") + "    7" + " " + "  1A23" + "  " + "BR02" + " 0.5000" +
                               "   12" + "    3456" + "   78901" + "  60.00" + "  30.00" + "        3" + "  99.9" +
                               "  25.0000" + "   0.00" + "    500.00" + "  -53.13" + "    1" + "   1";
  EXPECT_EQ(listingLine(), expected);
  EXPECT_EQ(expected.size(), 128u);
}

TEST_F(TrainSteps, DataLayoutColumns) {
  placeTrain(7);
  const std::string expected = std::string("   7") + " " + "1A23" + "  1010101" + "   12" + "    3456" + "   78901" +
                               "  " + "BR02" + " 0.500" + "       3" + "   99.9" + "  25.000" + "   0.0" + "   500.0" +
                               "  -53.1" + "    7500.0" + "  10000.0" + "  0.600" + "  60.00" + "  30.00" + " 1" +
                               " 1" + " " + "REF00001";
  EXPECT_EQ(dataLine(), expected);
  EXPECT_EQ(expected.size(), 148u);
}

// The current of a train feeding power back is shown negative with its phase
// turned by 180 degrees; P of 0 or just below 0 is not turned.
TEST_F(TrainSteps, ReverseDirectionTurn) {
  const float c10 = std::cos(-10.0f * 3.14159265f / 180.0f), s10 = std::sin(-10.0f * 3.14159265f / 180.0f);
  struct Case {
    const char* what;
    Complex v, i;
    const char* magnitude;  // columns 102-111
    const char* phase;      // columns 112-119
  };
  const std::vector<Case> cases = {
      {"P exactly 0", {0.0f, 1.0f}, {-1.0f, 0.0f}, "      1.00", "  180.00"},
      {"P of -0.0000005 W", {-0.0000005f, 0.0f}, {1.0f, 0.0f}, "      1.00", "    0.00"},
      {"phase 0 turns to -180", {-1.0f, 0.0f}, {1.0f, 0.0f}, "     -1.00", " -180.00"},
      {"phase -10 turns to 170", {-1000.0f, 0.0f}, {c10, s10}, "     -1.00", "  170.00"},
      {"phase 180 turns to 0", {1.0f, 0.0f}, {-1.0f, 0.0f}, "     -1.00", "    0.00"},
  };
  const auto l = linesFor(UNIT_VLT, cases);
  ASSERT_EQ(l.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(cols(l[n], 102, 111), cases[n].magnitude) << cases[n].what;
    EXPECT_EQ(cols(l[n], 112, 119), cases[n].phase) << cases[n].what;
  }
}

TEST_F(TrainSteps, PowerFactor) {
  struct Case {
    const char* what;
    Complex v, i;
    const char* factor;  // columns 115-121 of the data layout
  };
  const std::vector<Case> cases = {
      {"zero current", {25000.0f, 0.0f}, {0.0f, 0.0f}, "  1.000"},
      {"zero voltage", {0.0f, 0.0f}, {100.0f, 0.0f}, "  1.000"},
      {"feeding back", {25000.0f, 0.0f}, {-100.0f, 0.0f}, " -1.000"},
      {"lagging", {25000.0f, 0.0f}, {300.0f, -400.0f}, "  0.600"},
  };
  const auto l = linesFor(UNIT_DS1, cases);
  ASSERT_EQ(l.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) EXPECT_EQ(cols(l[n], 115, 121), cases[n].factor) << cases[n].what;
}

// Speeds in mph or km/h, effort in lbf or N rounded half away from zero; a
// METRIC other than 1 is imperial.
TEST_F(TrainSteps, SpeedAndEffortUnits) {
  struct Case {
    int metric;
    float tebeu;
    const char* effort;  // listing columns 71-79, data columns 52-59
    const char* speed;   // listing columns 57-63, data columns 122-128
  };
  const std::vector<Case> cases = {
      {0, 2.5f, "3", "60.00"}, {0, -2.5f, "-3", "60.00"}, {1, 1.0f, "4", "96.56"}, {2, 2.5f, "3", "60.00"},
  };
  const auto [listing, data] = bothLayouts(cases, [&](const Case& c) {
    st->net.METRIC = c.metric;
    st->inc.TEBEU(7) = c.tebeu;
  });
  ASSERT_EQ(listing.size(), cases.size());
  ASSERT_EQ(data.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const std::string effort = cases[n].effort;
    EXPECT_EQ(cols(listing[n], 71, 79), blanks(9 - static_cast<int>(effort.size())) + effort);
    EXPECT_EQ(cols(data[n], 52, 59), blanks(8 - static_cast<int>(effort.size())) + effort);
    EXPECT_EQ(cols(listing[n], 57, 63), std::string("  ") + cases[n].speed) << "METRIC " << cases[n].metric;
    EXPECT_EQ(cols(data[n], 122, 128), std::string("  ") + cases[n].speed) << "METRIC " << cases[n].metric;
    EXPECT_EQ(cols(data[n], 60, 66), "   99.9");
    EXPECT_EQ(cols(listing[n], 80, 85), "  99.9");
  }
}

// Slot -1 on a report file: a line holding one blank, then every slot in the
// simulation in ascending order; on the snapshot report each line is copied
// in the data layout to report data file 2 when it is wanted.
TEST_F(TrainSteps, EverySlotOnSnapshotReportWithCopy) {
  placeTrain(3);
  placeTrain(7);
  st->inc.INSIM(7) = 2;
  st->inc.INSIM(5) = 3;  // not in the simulation
  st->net.TRAINID(5) = "XXXX";
  st->opt.D2ON = true;
  openUnit(UNIT_SNP);
  openUnit(UNIT_D2);
  WriteTrainSnapshot(*st, 60, UNIT_SNP, -1);
  const auto snp = lines(UNIT_SNP);
  ASSERT_EQ(snp.size(), 3u);
  EXPECT_EQ(snp[0], " ");
  EXPECT_EQ(cols(snp[1], 11, 15), "    3");
  EXPECT_EQ(cols(snp[2], 11, 15), "    7");
  EXPECT_EQ(cols(snp[2], 120, 124), "    2");
  const auto d2 = lines(UNIT_D2);
  ASSERT_EQ(d2.size(), 2u);
  EXPECT_EQ(cols(d2[0], 1, 4), "   3");
  EXPECT_EQ(cols(d2[1], 1, 4), "   7");
  EXPECT_EQ(d2[1].size(), 148u);
}

TEST_F(TrainSteps, NoTrainGivesOnlyTheBlankLine) {
  st->opt.D2ON = true;
  openUnit(UNIT_SNP);
  openUnit(UNIT_D2);
  WriteTrainSnapshot(*st, 60, UNIT_SNP, -1);
  EXPECT_EQ(lines(UNIT_SNP), std::vector<std::string>{" "});
  EXPECT_TRUE(lines(UNIT_D2).empty());
}

// A voltage report gets no copy on file 22; a single slot never the blank
// line; an absent slot nothing at all.
TEST_F(TrainSteps, CopyOnlyFromSnapshotReportAndSingleSlotForms) {
  placeTrain(7);
  st->opt.D2ON = true;
  openUnit(UNIT_VLT);
  openUnit(UNIT_D2);
  openUnit(UNIT_DS1);
  WriteTrainSnapshot(*st, 60, UNIT_VLT, -1);
  WriteTrainSnapshot(*st, 60, UNIT_DS1, 7);
  WriteTrainSnapshot(*st, 60, UNIT_DS1, 4);
  EXPECT_EQ(lines(UNIT_VLT).size(), 2u);
  EXPECT_TRUE(lines(UNIT_D2).empty());
  const auto ds = lines(UNIT_DS1);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(cols(ds[0], 1, 4), "   7");
}

// A train on a branch number outside 1 to NLINK (NLINK limited to the
// table) is on no branch: four blanks in both layouts, also where the table
// holds an identifier beyond the count.
TEST_F(TrainSteps, BranchOutsideTheBranchesIsBlank) {
  struct Case {
    std::int32_t nlink, numrs;
    const char* branch;
  };
  const std::vector<Case> cases = {
      {2, 2, "BR02"},      {2, 3, "    "},          {2, 0, "    "},          {2, -1, "    "},
      {2, 123456, "    "}, {-1, 2, "    "},         {0, 2, "    "},          {MAXBRN + 1, MAXBRN, "BRMX"},
      {MAXBRN + 1, MAXBRN + 1, "    "},
  };
  st->net.IDBRN(3) = "BR03";
  st->net.IDBRN(MAXBRN) = "BRMX";
  const auto [listing, data] = bothLayouts(cases, [&](const Case& c) {
    st->net.NLINK = c.nlink;
    st->inc.NUMRS(7) = c.numrs;
  });
  ASSERT_EQ(listing.size(), cases.size());
  ASSERT_EQ(data.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(cols(listing[n], 25, 28), cases[n].branch) << "NLINK " << cases[n].nlink << ", NUMRS " << cases[n].numrs;
    EXPECT_EQ(cols(data[n], 42, 45), cases[n].branch) << "NLINK " << cases[n].nlink << ", NUMRS " << cases[n].numrs;
  }
}

TEST_F(TrainSteps, StepOutputHeadingWithMetricLabels) {
  st->net.METRIC = 1;
  st->opt.STPTRN(1) = 7;
  st->opt.STPFROM(1) = 3600;
  st->opt.STPTO(1) = 90061;
  openUnit(UNIT_DS1);
  WriteStepOutputHeading(*st, 1);
  const auto l = lines(UNIT_DS1);
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "OUTPUT OF ELECTRICAL RESULTS : STEP OUTPUT FOR TRAIN    7 FOR TIME PERIOD 0: 1.00.00 TO 1: 1.01.01");
  EXPECT_EQ(l[2], std::string(28, '='));
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[5].size(), 148u);
  EXPECT_EQ(l[5].substr(0, 20), "   TRAIN    TIME    ");
  EXPECT_EQ(l[6], std::string("  DETAILS  DHHMMSS") + blanks(17) + "GONE" + blanks(12) +
                      "    USED   BE     (KV)  (DEG)    (A)   (DEG)     (KW)   (KVAR)  FACTOR INST   AVG");
  EXPECT_EQ(l[7], blanks(121) + "(KM/H) (KM/H)");
}

TEST_F(TrainSteps, SnapshotDataFileHeading) {
  openUnit(UNIT_D2);
  WriteSnapshotDataHeading(*st);
  const auto l = lines(UNIT_D2);
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], "TRAIN SNAPSHOT OUTPUT");
  EXPECT_EQ(l[1], std::string(21, '='));
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3].size(), 148u);
  EXPECT_EQ(l[5], blanks(121) + " (MPH)  (MPH)");
}


// A whole run: a TRAIN 1 STEPS request over the first two of three
// increments, a snapshot at the second, and the report data files.
TEST(TrainStepsRun, StepOutputSnapshotAndDataFile2) {
  InProcessRun r({"demo"});
  writeYaf(r.dir / "demo.yaf", smallScenario(3));  // increments at 3600, 3610, 3620
  r.dir.write("demo.vuf",
              "TRAIN   1 STEPS FROM 0010000 TO 0010010 REF RUN1\r\n"
              "SNAPSHOT AT 0010010\r\n"
              "DATA\r\n");
  const RunResult res = r.run();
  ASSERT_EQ(res.status, 0) << res.out << res.err;

  auto after = [](const std::vector<std::string>& l, const std::string& first) {
    for (std::size_t n = 0; n < l.size(); ++n)
      if (l[n] == first) return std::vector<std::string>(l.begin() + static_cast<long>(n), l.end());
    ADD_FAILURE() << "no line " << first;
    return std::vector<std::string>();
  };
  const auto ds = after(crlfLines(r.dir.read("demo.zelk.ds1")),
                        "OUTPUT OF ELECTRICAL RESULTS : STEP OUTPUT FOR TRAIN    1 FOR TIME PERIOD 0: 1.00.00 TO "
                        "0: 1.00.10");
  ASSERT_EQ(ds.size(), 9u);  // title block, three heading lines, two step lines
  EXPECT_EQ(ds[6], blanks(121) + " (MPH)  (MPH)");
  EXPECT_EQ(cols(ds[7], 1, 18), "   1 T1    0010000");
  EXPECT_EQ(cols(ds[8], 1, 18), "   1 T1    0010010");
  EXPECT_EQ(cols(ds[8], 141, 148), "RUN1    ");

  const auto snp = after(crlfLines(r.dir.read("demo.zelk.snp")),
                         "OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT STEP OUTPUT AT 0: 1.00.10");
  ASSERT_GE(snp.size(), 8u);
  EXPECT_EQ(snp[6], " ");
  EXPECT_EQ(cols(snp[7], 1, 22), "0: 1.00.10    1   T1  ");

  const auto d2 = after(crlfLines(r.dir.read("demo.zelk.d2")), "TRAIN SNAPSHOT OUTPUT");
  ASSERT_EQ(d2.size(), 7u);  // title block, three heading lines, one step line
  EXPECT_EQ(cols(d2[6], 1, 18), "   1 T1    0010010");
}

// A file whose branch table holds more identifiers than its count: a train on
// branch 2 of a network of one branch is on no branch in its step lines.
TEST(TrainStepsRun, BranchBeyondTheCountIsBlank) {
  InProcessRun r({"demo"});
  auto s = smallScenario(1);
  s.NLINK = 1;
  s.MAXBRN = 2;
  s.branches[1].IDBRN = "B2";
  s.increments[0].trains[0].NUMRS = 2;
  writeYaf(r.dir / "demo.yaf", s);
  r.dir.write("demo.vuf", "TRAIN   1 STEPS FROM 0010000 TO 0010010\r\n");
  const RunResult res = r.run();
  ASSERT_EQ(res.status, 0) << res.out << res.err;
  const auto ds = crlfLines(r.dir.read("demo.zelk.ds1"));
  ASSERT_FALSE(ds.empty());
  EXPECT_EQ(cols(ds.back(), 1, 18), "   1 T1    0010000");
  EXPECT_EQ(cols(ds.back(), 42, 45), "    ");
}

}  // namespace
}  // namespace zelk::test
