// The keycards that name feeder stations, branch ends and transformers:
// FEEDER STEPS, BRANCH STEPS and TRANSFORMER (step lists of report data file
// 4), FEEDER AMPS and FEEDER PERSISTENT CURRENT (feeder combinations) and
// BRANCH AMPS (monitored branch ends).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/cards.hpp"

namespace zelk::control {

using textio::Layout;
using textio::readFromText;

namespace {

// The step-list cards FEEDER STEPS and BRANCH STEPS share one layout.
bool fitsStepsCard(const Text<72>& card, std::string_view head) {
  return at(card, 1, head) && at(card, 26, " TO ") && at(card, 37, " FOR ") &&
         (at(card, 44, " ITEMS REF ") || at(card, 44, " ITEMS     ")) && blank(card, 63, 72);
}

bool fitsFeederAmps(const Text<72>& card) {
  return at(card, 1, "FEEDER AMPS OVER ") && at(card, 21, " STEPS FOR ") && at(card, 34, " ITEMS") &&
         blankOr(card, 40, 72, " (R)");
}

bool fitsPersistent(const Text<72>& card) {
  return at(card, 1, "FEEDER PERSISTENT CURRENT OVER ") && at(card, 35, " STEPS FOR ") &&
         at(card, 48, " COMBINATIONS") && blankOr(card, 61, 72, " (R)");
}

// The identifier in columns 12-15 of the item card just read.
void readItemId(const Text<72>& card, Text<4>& id) {
  static const Layout L("(TR11, A)");
  readFromText(card.view(), L, {id.span()});
}

// Up to three feeder-station identifiers in columns 12-15, 17-20 and 22-25
// into combination k of `ids`.
template <class Ids>
void readCombination(const Text<72>& card, Ids& ids, int k) {
  static const Layout L("(TR10, 3(TR1, A4))");
  readFromText(card.view(), L, {ids(k, 1).span(), ids(k, 2).span(), ids(k, 3).span()});
}

// The keyword card of a step list, its tail from column `col`: the window
// and item count, the file reference, and report data file 4 wanted (also
// after a numeric-field error).
void StepListHead(RunState& st, bool& CTLOK, int col, std::string_view name, int keycard, std::int32_t& from,
                  std::int32_t& to, std::int32_t& count) {
  RunOptions& o = st.opt;
  Text<8> ref;
  std::int32_t status = 0;
  ReadStepsCard(st, from, to, count, MAXSTEPLIST, ref, tailFrom(st.ctl.CARD, col), status);
  if (status != 0) NumFieldError(st, name, keycard, status, CTLOK);
  o.FILEREF = MergeFileRef(st, o.FILEREF, ref);
  o.D4ON = true;
}

void FeederSteps(RunState& st, bool& CTLOK) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  std::int32_t& n = c.feederStepsCount;
  StepListHead(st, CTLOK, 19, "FEEDER STEPS", 8, o.DFDFROM, o.DFDTO, n);
  for (int k = 1; k <= n; ++k) {
    ReadItemCard(st, CTLOK);
    if (k <= MAXSTEPLIST) readItemId(c.CARD, o.DFDID(k));
  }
  o.NDFD = std::min(n, MAXSTEPLIST);
}

// A feeder-combination card: the window length and the count from the
// keyword card, then one item card per combination, the first MAXCOMB kept.
template <class Ids>
void CombinationCard(RunState& st, bool& CTLOK, const Layout& head, std::string_view name, int keycard,
                     std::int32_t& window, std::int32_t& count, Ids& ids, bool twoOrThree) {
  ControlState& c = st.ctl;
  const int status = readFromText(c.CARD.view(), head, {window, count});
  if (status != 0) NumFieldError(st, name, keycard, status, CTLOK);
  for (int k = 1; k <= count; ++k) {
    ReadItemCard(st, CTLOK);
    if (k > MAXCOMB) continue;
    readCombination(c.CARD, ids, k);
    if (twoOrThree && ids(k, 2).isBlank())
      RunError(st, "FEEDER COMBINATION CARD MUST CONSIST OF 2 OR 3 SEPARATE FEEDER STATIONS", CTLOK);
  }
  if (count > MAXCOMB) RunError(st, "max no. of feeder combinations is 20", CTLOK);
}

// FEEDER AMPS ... ITEMS, with " (R)" for the reverse direction.
void FeederAmps(RunState& st, bool& CTLOK) {
  RunOptions& o = st.opt;
  const int d = at(st.ctl.CARD, 41, "(R)") ? 2 : 1;
  static const Layout L("(TR17, I3, TR11, I2)");
  CombinationCard(st, CTLOK, L, "FEEDER AMPS", 11, o.FCMBSTP(d), o.NFCMB(d), o.FCMBID(d), false);
}

// FEEDER PERSISTENT CURRENT ... COMBINATIONS, with " (R)" for the reverse
// direction. Each combination names two or three feeders.
void FeederPersistent(RunState& st, bool& CTLOK) {
  RunOptions& o = st.opt;
  const int d = at(st.ctl.CARD, 62, "(R)") ? 2 : 1;
  static const Layout L("(TR31, I3, TR11, I2)");
  CombinationCard(st, CTLOK, L, "FEEDER PERS.", 13, o.FPCSTP(d), o.NFPC(d), o.FPCID(d), true);
}

void BranchSteps(RunState& st, bool& CTLOK) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  std::int32_t& n = c.branchStepsCount;
  StepListHead(st, CTLOK, 19, "BRANCH STEPS", 9, o.DBRFROM, o.DBRTO, n);
  o.NDBR = std::min(n, MAXSTEPLIST);
  static const Layout LItem("(TR11, A6)");
  for (int k = 1; k <= n; ++k) {
    ReadItemCard(st, CTLOK);
    if (k > MAXSTEPLIST) continue;
    readFromText(c.CARD.view(), LItem, {o.DBRID(k).span()});
    if (!ValidBranchEnd(o.DBRID(k))) {
      // The card ends here: its remaining item cards are read as keycards.
      BranchEndError(st, CTLOK);
      return;
    }
  }
}

// BRANCH AMPS OVER n STEPS FOR, and one item card of up to ten branch ends
// in columns 1-6, 8-13, ... 64-69 with blank separators between them.
void BranchAmps(RunState& st, bool& CTLOK) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  static const Layout L("(TR17, I3)");
  const int status = readFromText(c.CARD.view(), L, {o.BRSTSTP});
  if (status != 0) NumFieldError(st, "BRANCH AMPS", 12, status, CTLOK);
  ReadItemCard(st, CTLOK);
  static const Layout LItem("(10(A6, A1))");
  std::vector<textio::Target> targets;
  for (int k = 1; k <= MAXBRAMP; ++k) {
    targets.emplace_back(o.BRSTID(k).span());
    targets.emplace_back(c.separators.span().subspan(static_cast<std::size_t>(k - 1), 1));
  }
  readFromText(c.CARD.view(), LItem, targets);
  if (!c.separators.isBlank()) {
    static const Layout LSep(R"~(("non-blank chara found between branch ", "name fields <", A, ">"))~");
    st.files.writeInto(c.MSG.span(), LSep, {c.separators.view()});
    RunError(st, c.MSG.view(), CTLOK);
  }
  for (int k = 1; k <= MAXBRAMP; ++k) {
    if (o.BRSTID(k).isBlank()) break;
    o.NBRST = k;
    if (!ValidBranchEnd(o.BRSTID(k))) {
      BranchEndError(st, CTLOK);
      break;
    }
  }
}

}  // namespace
}  // namespace zelk::control

namespace zelk {

using textio::Layout;
using textio::readFromText;

void ReadStepsCard(RunState& st, std::int32_t& from, std::int32_t& to, std::int32_t& count, int limit,
                   Text<8>& REF, std::string_view tail, std::int32_t& status) {
  ControlState& c = st.ctl;
  TimeParts& f = c.stepsFrom;
  TimeParts& t = c.stepsTo;
  static const Layout L("(I1, 3I2, TR4, I1, 3I2, TR5, I2, TR11, A8)");
  status = readFromText(tail, L,
                        {f.day, f.hour, f.minute, f.second, t.day, t.hour, t.minute, t.second, count,
                         c.stepsRef.span()});
  from = JoinTime(f);
  to = JoinTime(t);
  REF = c.stepsRef;
  if (count > limit) {
    static const Layout LMany(R"~(("*** ONLY 1-", I2, " ITEMS ALLOWED HERE; YOU TRIED ", "TO DEFINE ", I2))~");
    st.files.write(textio::UNIT_STDERR, LMany, {static_cast<std::int32_t>(limit), count});
  }
}

}  // namespace zelk

namespace zelk::control {

void FeederCard(RunState& st, bool& CTLOK) {
  const Text<72>& card = st.ctl.CARD;
  if (fitsStepsCard(card, "FEEDER STEPS FROM "))
    FeederSteps(st, CTLOK);
  else if (fitsFeederAmps(card))
    FeederAmps(st, CTLOK);
  else if (fitsPersistent(card))
    FeederPersistent(st, CTLOK);
  else
    SyntaxError(st, "FEEDER", 0, CTLOK);
}

void BranchCard(RunState& st, bool& CTLOK) {
  const Text<72>& card = st.ctl.CARD;
  if (fitsStepsCard(card, "BRANCH STEPS FROM "))
    BranchSteps(st, CTLOK);
  else if (at(card, 1, "BRANCH AMPS OVER ") && at(card, 21, " STEPS FOR ") && blank(card, 32, 72))
    BranchAmps(st, CTLOK);
  else
    SyntaxError(st, "BRANCH", 0, CTLOK);
}

void TransformerCard(RunState& st, bool& CTLOK) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  std::int32_t& n = c.transformerCount;
  StepListHead(st, CTLOK, 24, "TRANSFORMER", 10, o.DTRFROM, o.DTRTO, n);
  o.NDTR = std::min(n, MAXSTEPLIST);
  // Only the first MAXSTEPLIST item cards belong to the card.
  for (int k = 1; k <= o.NDTR; ++k) {
    ReadItemCard(st, CTLOK);
    readItemId(c.CARD, o.DTRID(k));
  }
}

}  // namespace zelk::control
