// Snapshot and train voltage step output: the headings of the snapshot
// report (file 18) and of the low and high train voltage reports (files 10
// and 11) with their train lines, and the snapshot transformer table.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/helpers.hpp"
#include "common/limits.hpp"
#include "common/time_parts.hpp"
#include "increment/report_records.hpp"
#include "increment/run_reports.hpp"
#include "increment/train_steps.hpp"
#include "services/file_creators.hpp"
#include "textio/layout.hpp"

namespace zelk {

namespace {

using textio::joined;
using textio::Layout;

// Speed and force labels by METRIC; any value but 1 is imperial. The speed
// label is written with A7, the force label with A8.
std::string_view speedLabel(const RunState& st) { return st.net.METRIC == 1 ? "(KM/H)  " : " (M/H)  "; }
std::string_view forceLabel(const RunState& st) { return st.net.METRIC == 1 ? "   (N)  " : "  (LBF) "; }

// The network heading of the snapshot and train voltage blocks, from its
// second line on (the column headings).
constexpr std::string_view kNetworkColumns =
    "TR3, \"NODE\", TR8, \"NODE VOLTAGE\", TR10, \"BRANCH\", TR4, \"BRANCH START \", \"CURRENT\", TR5, "
    "\"BRANCH END CURRENT\", TR8, \"FEEDER\", TR6, \"FEEDER CURRENT\", /, "
    "TR15, \"MAG    PHASE\", TR25, \"MAG    PHASE\", TR12, \"MAG    PHASE\", TR23, \"MAG    PHASE\", /, "
    "TR15, \"(KV)   (DEG)\", TR24, \"(AMP)   (DEG)\", TR11, \"(AMP)   (DEG)\", TR22, \"(AMP)   (DEG)\", /)";

// The train column headings of the three blocks, from "D:HH.MM.SS" on.
constexpr std::string_view kTrainUnits =
    "\"D:HH.MM.SS\", TR47, 2A7, TR4, \"USED TE/BE\", TR5, \"MAG\", TR3, \"PHASE\", TR5, \"MAG\", TR4, "
    "\"PHASE\", /, TR72, A8, TR9, \"(KV)   (DEGS)   (AMPS)  (DEGS)\")";

}  // namespace

// The layouts are built on the first call and kept. The order is fixed: the train heading, then a
// blank line and the step line of every train slot in the simulation, then the network heading, so
// the network rows that the walk writes next fall under it.
void WriteSnapshotHeadings(RunState& st, const IncrementContext& c) {
  static const Layout trainHeading(joined(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT \", \"STEP OUTPUT AT\", I2, \":\", I2, \".\", I2.2, \".\", "
      "I2.2, /, \"============================\", /, /, \"   TIME\", TR6, \"TRAIN     BRANCH DELTA  LS  LSDIST\", "
      "\"  IDGONT\", TR4, \"VEL   AVSPD\", TR4, \"TE/BE\", TR3, \"%\", TR9, \"VOLTAGE\", TR8, \"CURRENT\", TR6, "
      "\"INSIM NPG\", /, ", kTrainUnits));
  static const Layout networkHeading(joined(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : SNAPSHOT \", \"TAKEN AT\", I2, \":\", I2, \".\", I2.2, \".\", I2.2, "
      "/, \"============================\", /, /, ", kNetworkColumns));
  const TimeParts& t = c.time;
  const int unit = UNIT_SNP;
  OpenFile(st, unit);
  const std::string_view speed = speedLabel(st);
  // The split time fills the title's four time fields; the speed label goes to both A7 fields and
  // the force label to the A8 field of the units line.
  st.files.write(unit, trainHeading, {t, speed, speed, forceLabel(st)});
  WriteTrainSnapshot(st, c.INCSEC, unit, -1);
  st.files.write(unit, networkHeading, {t});
}

void WriteVoltageStepHeadings(RunState& st, const IncrementContext& c, int unit) {
  static const Layout trainHeading(joined(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", A4, \" VOLTAGE \", \"STEP OUTPUT AT\", I2, \":\", I2, \".\", "
      "I2.2, \".\", I2.2, TR6, \"(THRESHOLD =\", F5.1, \"KV)\", /, \"============================\", /, "
      "\"   TIME\", TR6, \"TRAIN     BRANCH DELTA  LS  LSDIST\", \"  IDGONT\", TR4, \"VEL  AVSPD\", TR5, "
      "\"TE/BE\", TR3, \"%\", TR9, \"VOLTAGE\", TR8, \"CURRENT\", TR6, \"INSIM NPG\", /, ", kTrainUnits));
  static const Layout networkHeading(joined(
      "(/, /, \"OUTPUT OF ELECTRICAL RESULTS : \", A4, \" VOLTAGE \", \"VALUES AT\", I2, \":\", I2, \".\", I2.2, "
      "\".\", I2.2, TR6, \"(THRESHOLD =\", F5.1, \" KV)\", /, \"============================\", /, /, ",
      kNetworkColumns));
  // Only UNIT_VLT counts as low: any other unit gets the HIGH word and VHIGH. The threshold is
  // shown in kV with F5.1, so a VLOW of 19000 prints as 19.0.
  const bool low = unit == UNIT_VLT;
  // Both words are four characters, the width of the A4 field.
  const std::string_view word = low ? " LOW" : "HIGH";
  const float threshold = static_cast<float>(low ? st.opt.VLOW : st.opt.VHIGH) / 1000.0f;
  const TimeParts& t = c.time;
  OpenFile(st, unit);
  const std::string_view speed = speedLabel(st);
  st.files.write(unit, trainHeading, {word, t, threshold, speed, speed, forceLabel(st)});
  // Every train slot in the simulation gets its line, not only the trains past the threshold.
  WriteTrainSnapshot(st, c.INCSEC, unit, -1);
  st.files.write(unit, networkHeading, {word, t, threshold});
}

// Four heading lines come first, then one line per transformer 1 to NTRANS, made of four
// 25-character cells. Windings 1 and 2 are always shown, winding 3 only when TTYPE is "C", and the
// centre tap when TTYPE is "C" or "A". A type "A" transformer thus shows windings 1, 2 and the
// tap, with cell 3 blank. A blank cell writes no ResultRecord.
void WriteTransformerSnapshot(RunState& st, const IncrementContext& ctx) {
  static const Layout h1(
      "(\" TRANSFORMER \", \"<------ WINDING 1 ------>\", \"<------ WINDING 2 ------>\", "
      "\"<------ WINDING 3 ------>\", \"<------ CENTRE TAP ----->\")");
  static const Layout h2("(\" IDENTIFIER  \", 3(\" NODE        CURRENT     \"), \"    CURRENT\")");
  static const Layout h3("(\" \", TR12, 3(\"  ID     MAG      PHASE  \"), \"  MAG      PHASE\")");
  static const Layout h4("(\" \", TR12, 3(\"        (AMPS)    (DEG)  \"), \" (AMPS)    (DEG)  \")");
  // 1 + 4 + 10 + 9 + 1 characters: a winding cell fills the whole A25 of the line.
  static const Layout windingCell("(TR1, A4, F10.1, F9.2, TR1)");
  static const Layout tapCell("(F10.1, F9.2)");
  // Gives the eight-character quantity word of a winding, e.g. "CURRENT2" for winding 2.
  static const Layout quantityOf("(\"CURRENT\", I1)");
  static const Layout line("(TR4, A4, TR4, 4A25)");
  // Stands for a node number outside 1 to NIDNOD.
  static constexpr std::string_view kNoNode = "    ";

  const int unit = UNIT_SNP;
  st.files.write(unit, h1);
  st.files.write(unit, h2);
  st.files.write(unit, h3);
  st.files.write(unit, h4);

  const NetworkDescription& net = st.net;
  const int ntrans = net.NTRANS.n();
  for (int n = 1; n <= ntrans; ++n) {
    const std::string_view type = net.TTYPE(n).view();
    const bool centreTapped = type == "C";
    const bool hasTap = centreTapped || type == "A";
    Text<25> cell[4];
    for (int w = 1; w <= 4; ++w) {
      Text<25>& c = cell[w - 1];
      const bool shown = w <= 2 || (w == 3 && centreTapped) || (w == 4 && hasTap);
      if (!shown) {
        c.blank();
        continue;
      }
      float mag = 0, phase = 0;
      // TRCUR holds one current per winding plus the centre tap as w = 4; it is turned to
      // magnitude and phase for both the cell and the record.
      ComplexToPolar(st.inc.TRCUR(w, n), mag, phase);
      Text<8> quantity;
      if (w <= 3) {
        const int p = net.NODTFR(n, w);
        // A node number outside the node table shows as four blanks instead of indexing IDNODE.
        const std::string_view node = (p >= 1 && p <= net.NIDNOD.n()) ? net.IDNODE(p).view() : kNoNode;
        st.files.writeInto(c.span(), windingCell, {node, mag, phase});
        st.files.writeInto(quantity.span(), quantityOf, {static_cast<std::int32_t>(w)});
      } else {
        st.files.writeInto(c.span(), tapCell, {mag, phase});
        quantity = "CURRENTC";
      }
      // The start time is given as 0 because the SNAPSHOT kind does not show it, while the phase
      // is shown for that kind.
      if (st.opt.D3ON)
        WriteResultRecord(st, "TRANSFOR", quantity.view(), "SNAPSHOT", net.IDTRAN(n).view(), 0, ctx.INCSEC, mag, phase);
    }
    st.files.write(unit, line,
                   {net.IDTRAN(n).view(), cell[0].view(), cell[1].view(), cell[2].view(), cell[3].view()});
  }
}

}  // namespace zelk
