#pragma once
// RunOptions: everything the keycards set, and the control data reader's
// own working values. (Owned by the control subsystem.)
//
// RunOptions is filled by one call of ReadKeycards, which starts from the
// start values given here, and read-only afterwards. Counts say how many
// leading entries of their table are meaningful. Texts that no card has set
// hold blanks.

#include <cstddef>
#include <cstdint>

#include "common/limits.hpp"
#include "common/numeric.hpp"
#include "common/table.hpp"
#include "common/time_parts.hpp"
#include "textio/fixed_text.hpp"

namespace zelk {

// A text of N blanks.
template <std::size_t N>
Text<N> blankText() {
  Text<N> t;
  t.blank();
  return t;
}

// A table of texts, every entry blank.
template <std::size_t L, std::size_t N>
Table<Text<L>, N> blankTexts() {
  Table<Text<L>, N> t;
  for (auto& x : t.v) x.blank();
  return t;
}

template <std::size_t L, std::size_t N1, std::size_t N2>
Table2<Text<L>, N1, N2> blankTexts2() {
  Table2<Text<L>, N1, N2> t;
  for (auto& x : t.v) x.blank();
  return t;
}

// Per direction (1 normal, 2 reverse) a table of (combination, member).
template <std::size_t L, std::size_t N1, std::size_t N2>
Table<Table2<Text<L>, N1, N2>, 2> blankTextsByDirection() {
  Table<Table2<Text<L>, N1, N2>, 2> t;
  for (auto& d : t.v)
    for (auto& x : d.v) x.blank();
  return t;
}

struct RunOptions {
  // Train step requests (TRAIN n STEPS). Request k writes step-output file
  // 40 + k; its window includes both ends.
  Count<MAXSTEP> NSTEP;
  Table<std::int32_t, MAXSTEP> STPTRN;   // train slot, 1 to MAXTRN
  Table<std::int32_t, MAXSTEP> STPFROM;  // seconds
  Table<std::int32_t, MAXSTEP> STPTO;

  // Snapshot times (SNAPSHOT AT), in card order.
  Count<MAXSNAP> NSNAP;
  Table<std::int32_t, MAXSNAP> SNAPT;

  // Step lists of report data file 4 (FEEDER STEPS, BRANCH STEPS,
  // TRANSFORMER). A count below 1 means none; it may be negative.
  std::int32_t DFDFROM = 0, DFDTO = 0;
  Count<MAXSTEPLIST> NDFD;
  Table<Text<4>, MAXSTEPLIST> DFDID = blankTexts<4, MAXSTEPLIST>();
  std::int32_t DBRFROM = 0, DBRTO = 0;
  Count<MAXSTEPLIST> NDBR;
  Table<Text<6>, MAXSTEPLIST> DBRID = blankTexts<6, MAXSTEPLIST>();  // "B001/S", "B001/E"
  std::int32_t DTRFROM = 0, DTRTO = 0;
  Count<MAXSTEPLIST> NDTR;
  Table<Text<4>, MAXSTEPLIST> DTRID = blankTexts<4, MAXSTEPLIST>();

  // Power averages (POWER CALCS). PWPER 0: no power averages. NPWR 0: one
  // entry per feeder station; negative: no entries. PWRID(entry, member).
  std::int32_t PWPER = 0;
  std::int32_t PWSTART = 0, PWSTOP = 0;
  Count<MAXPWR> NPWR;
  Table2<Text<4>, MAXPWR, 3> PWRID = blankTexts2<4, MAXPWR, 3>();

  // Train voltage thresholds (volts) and options: 0 no card, 1 time counted,
  // 2 also the step output (DETAILED OUTPUT).
  std::int32_t VLOW = 999999;
  std::int32_t VHIGH = 999999;
  std::int32_t LOWOPT = 0;
  std::int32_t HIGHOPT = 0;

  std::int32_t MINMAXON = 0;  // 1 after MINMAX VALUES REQUIRED
  // Listing of the electrical output file: 0 none, 1 whole file, 2 the
  // increments from LISTFROM to LISTTO, 3 the header only.
  std::int32_t LISTOPT = 0;
  std::int32_t LISTFROM = 0, LISTTO = 0;
  std::int32_t RMSPER = 0;  // seconds; 0 no RMS report

  // Branch rolling results (BRANCH AMPS): branch ends in the DBRID form.
  Count<MAXBRAMP> NBRST;
  Table<Text<6>, MAXBRAMP> BRSTID = blankTexts<6, MAXBRAMP>();
  std::int32_t BRSTSTP = 0;  // window length in increments

  // Feeder combinations per direction d (1 normal, 2 reverse).
  // FCMBID(d)(k, m): member m of combination k; members not given are blank.
  Table<std::int32_t, 2> FCMBSTP;  // window length in increments
  Table<Count<MAXCOMB>, 2> NFCMB;  // above MAXCOMB only when CTLOK is false
  Table<Table2<Text<4>, MAXCOMB, 3>, 2> FCMBID = blankTextsByDirection<4, MAXCOMB, 3>();
  // Persistent-current combinations; the reader fills at most the first
  // MAXCOMB of a direction, the later slots belong to the final reports.
  Table<std::int32_t, 2> FPCSTP;
  Table<Count<MAXFDSLOT>, 2> NFPC;
  Table<Table2<Text<4>, MAXFDSLOT, 3>, 2> FPCID = blankTextsByDirection<4, MAXFDSLOT, 3>();

  // Report data files and the run's file reference.
  bool D1ON = false;
  bool D2ON = false;
  bool D3ON = false;
  bool D4ON = false;
  Text<8> FILEREF = blankText<8>();
};

// Working values of the keycard reader that live for the whole run. A field
// that a failed read does not reach keeps what its handler last left there.
struct ControlState {
  Text<72> CARD = blankText<72>();   // the card just read
  Text<100> MSG = blankText<100>();  // message buffer of the ERROR blocks
  bool CTLOK = false;                // no keycard in error: true from the first card on, false after an error
  bool fatalRead = false;            // once true, the reading ends
  std::int32_t readStatus = 0;       // of the last card or field read

  // ReadStepsCard, shared by FEEDER STEPS, BRANCH STEPS and TRANSFORMER.
  TimeParts stepsFrom, stepsTo;
  Text<8> stepsRef = blankText<8>();
  // The item counts of the three step-list cards.
  std::int32_t feederStepsCount = 0, branchStepsCount = 0, transformerCount = 0;

  // POWER CALCS.
  TimeParts powerFrom, powerTo;
  // TRAIN VOLTS MIN and MAX (kilovolts).
  float voltsMinKV = 0.0f, voltsMaxKV = 0.0f;
  // TRAIN n STEPS.
  std::int32_t trainSlot = 0;
  TimeParts trainFrom, trainTo;
  Text<8> trainRef = blankText<8>();
  // LIST INPUT FILE FROM ... TO ...
  TimeParts listFrom, listTo;
  // SNAPSHOT AT.
  TimeParts snapTime;
  // DATA.
  Text<8> dataRef = blankText<8>();
  // BRANCH AMPS: the separators between the ten branch ends.
  Text<10> separators = blankText<10>();
};

}  // namespace zelk
