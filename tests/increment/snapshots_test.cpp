// Snapshot and train voltage step output: the headings line by line, their
// labels and thresholds, the transformer table with its records, and the
// three blocks that one increment writes on files 18, 10 and 11.

#include <string>
#include <vector>

#include "increment/increment.hpp"
#include "increment/run_reports.hpp"
#include "support/report_fixture.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk::test {
namespace {

const std::string kEquals(28, '=');

std::vector<std::string> networkHeading(const std::string& title) {
  return {
      "",
      "",
      title,
      kEquals,
      "",
      "   NODE" + blanks(8) + "NODE VOLTAGE" + blanks(10) + "BRANCH" + blanks(4) + "BRANCH START CURRENT" + blanks(5) +
          "BRANCH END CURRENT" + blanks(8) + "FEEDER" + blanks(6) + "FEEDER CURRENT",
      blanks(15) + "MAG    PHASE" + blanks(25) + "MAG    PHASE" + blanks(12) + "MAG    PHASE" + blanks(23) + "MAG    PHASE",
      blanks(15) + "(KV)   (DEG)" + blanks(24) + "(AMP)   (DEG)" + blanks(11) + "(AMP)   (DEG)" + blanks(22) +
          "(AMP)   (DEG)",
      "",
  };
}

std::string trainUnits(const std::string& speed) {
  return "D:HH.MM.SS" + blanks(47) + speed + speed + blanks(4) + "USED TE/BE" + blanks(5) + "MAG" + blanks(3) + "PHASE" +
         blanks(5) + "MAG" + blanks(4) + "PHASE";
}

std::string forceUnits(const std::string& force) {
  return blanks(72) + force + blanks(9) + "(KV)   (DEGS)   (AMPS)  (DEGS)";
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Snapshots : public RunStateFixture {};

// A snapshot with no train in the simulation: between the train heading and
// the network heading stands only the line holding one blank.
TEST_F(Snapshots, SnapshotBlockWithoutTrain) {
  openUnit(UNIT_SNP);
  WriteSnapshotHeadings(*st, IncrementContext::at(3723));
  const std::vector<std::string> train = {
      "",
      "",
      "OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT STEP OUTPUT AT 0: 1.02.03",
      kEquals,
      "",
      "   TIME" + blanks(6) + "TRAIN     BRANCH DELTA  LS  LSDIST" + "  IDGONT" + blanks(4) + "VEL   AVSPD" + blanks(4) +
          "TE/BE" + blanks(3) + "%" + blanks(9) + "VOLTAGE" + blanks(8) + "CURRENT" + blanks(6) + "INSIM NPG",
      trainUnits(" (M/H) "),
      forceUnits("  (LBF) "),
      " ",
  };
  EXPECT_EQ(lines(UNIT_SNP),
            joined(train, networkHeading("OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT TAKEN AT 0: 1.02.03")));
}

TEST_F(Snapshots, MetricLabels) {
  st->net.METRIC = 1;
  openUnit(UNIT_SNP);
  WriteSnapshotHeadings(*st, IncrementContext::at(0));
  const auto l = lines(UNIT_SNP);
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[6], trainUnits("(KM/H) "));
  EXPECT_EQ(l[7], forceUnits("   (N)  "));
}

// The low and high train voltage headings: report word, threshold in kV
// ("KV)" in the train heading, " KV)" in the network heading), no empty line
// under the "=" line of the train heading, and the train lines between.
TEST_F(Snapshots, LowAndHighVoltageBlocks) {
  st->opt.VLOW = 19000;
  st->opt.VHIGH = 27500;
  st->net.I10 = 1;
  st->net.TRAINID(1) = "T001";
  st->inc.INSIM(1) = 1;
  openUnit(UNIT_VLT);
  openUnit(UNIT_HVT);
  WriteVoltageStepHeadings(*st, IncrementContext::at(3723), UNIT_VLT);
  WriteVoltageStepHeadings(*st, IncrementContext::at(3723), UNIT_HVT);

  auto block = [&](const std::string& word, const std::string& threshold) {
    const std::string time = " 0: 1.02.03" + blanks(6) + "(THRESHOLD =" + threshold;
    std::vector<std::string> train = {
        "",
        "",
        "OUTPUT OF ELECTRICAL RESULTS : " + word + " VOLTAGE STEP OUTPUT AT" + time + "KV)",
        kEquals,
        "   TIME" + blanks(6) + "TRAIN     BRANCH DELTA  LS  LSDIST" + "  IDGONT" + blanks(4) + "VEL  AVSPD" + blanks(5) +
            "TE/BE" + blanks(3) + "%" + blanks(9) + "VOLTAGE" + blanks(8) + "CURRENT" + blanks(6) + "INSIM NPG",
        trainUnits(" (M/H) "),
        forceUnits("  (LBF) "),
        " ",
    };
    return joined(train, networkHeading("OUTPUT OF ELECTRICAL RESULTS : " + word + " VOLTAGE VALUES AT" + time + " KV)"));
  };
  auto low = lines(UNIT_VLT);
  auto high = lines(UNIT_HVT);
  ASSERT_EQ(low.size(), 18u);
  ASSERT_EQ(high.size(), 18u);
  EXPECT_EQ(cols(low[8], 11, 22), "    1   T001");
  low.erase(low.begin() + 8);
  high.erase(high.begin() + 8);
  EXPECT_EQ(low, block(" LOW", " 19.0"));
  EXPECT_EQ(high, block("HIGH", " 27.5"));
}

// Transformer types C (all four cells), N (windings 1 and 2) and A (windings
// 1 and 2 and the centre tap); a winding node outside the named nodes shows
// blanks; each winding shown gives one snapshot record.
TEST_F(Snapshots, TransformerTable) {
  auto& net = st->net;
  net.NIDNOD = 3;
  net.IDNODE(1) = "N001";
  net.IDNODE(2) = "N002";
  net.IDNODE(3) = "N003";
  net.NTRANS = 3;
  const char* ids[] = {"TR01", "TR02", "TR03"};
  const char* types[] = {"C", "N", "A"};
  for (int n = 1; n <= 3; ++n) {
    net.IDTRAN(n) = ids[n - 1];
    net.TTYPE(n) = types[n - 1];
    for (int w = 1; w <= 3; ++w) net.NODTFR(n, w) = w;
    st->inc.TRCUR(1, n) = {100.0f, 0.0f};
    st->inc.TRCUR(2, n) = {0.0f, 200.0f};
    st->inc.TRCUR(3, n) = {-300.0f, 0.0f};
    st->inc.TRCUR(4, n) = {0.0f, -50.0f};
  }
  net.NODTFR(2, 1) = 4;  // outside 1 to NIDNOD
  st->opt.D3ON = true;
  openUnit(UNIT_SNP);
  openUnit(UNIT_D3);
  WriteTransformerSnapshot(*st, IncrementContext::at(60));

  const std::string w1 = "     100.0     0.00 ", w2 = "     200.0    90.00 ", w3 = "     300.0   180.00 ";
  const std::string tap = "      50.0   -90.00" + blanks(6);
  const std::vector<std::string> expected = {
      " TRANSFORMER <------ WINDING 1 ------><------ WINDING 2 ------><------ WINDING 3 ------><------ CENTRE TAP "
      "----->",
      " IDENTIFIER   NODE        CURRENT      NODE        CURRENT      NODE        CURRENT         CURRENT",
      " " + blanks(12) + "  ID     MAG      PHASE    ID     MAG      PHASE    ID     MAG      PHASE    MAG      PHASE",
      " " + blanks(12) + "        (AMPS)    (DEG)          (AMPS)    (DEG)          (AMPS)    (DEG)   (AMPS)    (DEG)  ",
      "    TR01    " + (" N001" + w1) + (" N002" + w2) + (" N003" + w3) + tap,
      "    TR02    " + ("     " + w1) + (" N002" + w2) + blanks(25) + blanks(25),
      "    TR03    " + (" N001" + w1) + (" N002" + w2) + blanks(25) + tap,
  };
  EXPECT_EQ(lines(UNIT_SNP), expected);

  const auto d3 = lines(UNIT_D3);
  const std::vector<std::string> records = {"CURRENT1 SNAPSHOT TR01", "CURRENT2 SNAPSHOT TR01", "CURRENT3 SNAPSHOT TR01",
                                            "CURRENTC SNAPSHOT TR01", "CURRENT1 SNAPSHOT TR02", "CURRENT2 SNAPSHOT TR02",
                                            "CURRENT1 SNAPSHOT TR03", "CURRENT2 SNAPSHOT TR03", "CURRENTC SNAPSHOT TR03"};
  ASSERT_EQ(d3.size(), records.size());
  for (std::size_t n = 0; n < records.size(); ++n) {
    EXPECT_EQ(cols(d3[n], 1, 9), "TRANSFOR ");
    EXPECT_EQ(cols(d3[n], 10, 31), records[n]);
  }
  EXPECT_EQ(cols(d3[3], 59, 85), "    50.0   AMPS  -90.0 DEG ");
}

// One increment with a snapshot and trains below VLOW and above VHIGH (both
// options 2): three blocks, on files 18, 10 and 11, each with the same
// network rows after its headings.
TEST_F(Snapshots, ThreeBlocksOfOneIncrement) {
  auto& net = st->net;
  net.NNODE = 1;
  net.NIDNOD = 1;
  net.IDNODE(1) = "N001";
  net.MODN(1) = 1;
  net.NLINK = 1;
  net.IDBRN(1) = "B001";
  net.I10 = 1;
  net.TRAINID(1) = "T001";
  net.A = 10.0f;
  st->inc.VNODE(1) = {25000.0f, 0.0f};
  st->inc.INSIM(1) = 1;
  st->inc.NUMRS(1) = 1;
  st->inc.VTRAIN(1) = {25000.0f, 0.0f};
  st->opt.VLOW = 30000;
  st->opt.VHIGH = 20000;
  st->opt.LOWOPT = 2;
  st->opt.HIGHOPT = 2;
  st->opt.NSNAP = 1;
  st->opt.SNAPT(1) = 3600;
  st->acc.TVMIN(1) = 999999.0f;
  st->acc.TVMAX(1) = -999999.0f;
  openUnit(UNIT_SNP);
  openUnit(UNIT_VLT);
  openUnit(UNIT_HVT);
  PipelineOf(*st).matches = BuildRowMatches(st->net, st->opt);
  ProcessIncrement(*st, 3600);

  const auto snp = lines(UNIT_SNP), low = lines(UNIT_VLT), high = lines(UNIT_HVT);
  ASSERT_EQ(snp.size(), 21u);  // 8 heading lines, 2 train lines, 9 heading lines, 1 row and the blank row
  ASSERT_EQ(low.size(), 20u);  // the voltage train heading has 7 lines
  ASSERT_EQ(high.size(), 20u);
  EXPECT_EQ(snp[2], "OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT STEP OUTPUT AT 0: 1.00.00");
  EXPECT_EQ(cols(snp[9], 11, 22), "    1   T001");
  EXPECT_EQ(cols(low[2], 1, 45), "OUTPUT OF ELECTRICAL RESULTS :  LOW VOLTAGE S");
  EXPECT_EQ(cols(high[2], 1, 45), "OUTPUT OF ELECTRICAL RESULTS : HIGH VOLTAGE S");
  const std::vector<std::string> rows(snp.end() - 2, snp.end());
  EXPECT_EQ(cols(rows[0], 4, 7), "N001");
  EXPECT_EQ(rows[1], blanks(124));
  EXPECT_EQ(std::vector<std::string>(low.end() - 2, low.end()), rows);
  EXPECT_EQ(std::vector<std::string>(high.end() - 2, high.end()), rows);
}

}  // namespace
}  // namespace zelk::test
