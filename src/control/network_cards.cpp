// The keycards that name feeder stations, branch ends and transformers:
// FEEDER STEPS, BRANCH STEPS and TRANSFORMER (step lists of report data file
// 4), FEEDER AMPS and FEEDER PERSISTENT CURRENT (feeder combinations) and
// BRANCH AMPS (monitored branch ends).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "control/cards.hpp"
#include "control/keycards.hpp"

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

// Up to three feeder-station identifiers in columns 12-15, 17-20 and 22-25
// into combination k of `ids`.
template <class Ids>
void readCombination(const Text<72>& card, Ids& ids, int k) {
  static const Layout L("(TR10, 3(TR1, A4))");
  readTexts(card.view(), L, {ids(k, 1).span(), ids(k, 2).span(), ids(k, 3).span()});
}

// A step list of report data file 4 (FEEDER STEPS, BRANCH STEPS,
// TRANSFORMER). Its keyword card gives the window, the item count and a file
// reference from column `tailColumn` on, and asks for report data file 4
// (also after a numeric-field error). Then come the item cards, one
// identifier each from column 12: at most `itemCardLimit` of them belong to
// the card (the cards after them are read as keycards), and the first
// MAXSTEPLIST identifiers are kept.
struct StepListCard {
  std::string_view name;  // in the messages
  int keycard;            // its number in the messages
  int tailColumn;
  int itemCardLimit;
  // Items that are branch ends: one without "/S" or "/E" ends the card, its
  // remaining item cards then being read as keycards.
  bool branchEnds = false;
};

// Every item card that the count announces belongs to the card.
constexpr int kEveryItemCard = std::numeric_limits<int>::max();

template <std::size_t L>
void StepList(RunState& st, const StepListCard& card, std::int32_t& from, std::int32_t& to,
              std::int32_t& count, Count<MAXSTEPLIST>& held, Table<Text<L>, MAXSTEPLIST>& ids) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  Text<8> ref;
  std::int32_t status = 0;
  ReadStepsCard(st, from, to, count, MAXSTEPLIST, ref, tailFrom(c.CARD, card.tailColumn), status);
  if (status != 0) NumFieldError(st, card.name, card.keycard, status);
  o.FILEREF = MergeFileRef(st, o.FILEREF, ref);
  o.D4ON = true;

  held = std::min(count, MAXSTEPLIST);
  const int itemCards = std::min(count, card.itemCardLimit);
  static const Layout LItem("(TR11, A)");
  for (int k = 1; k <= itemCards; ++k) {
    ReadItemCard(st);
    if (k > MAXSTEPLIST) continue;
    readTexts(c.CARD.view(), LItem, {ids(k).span()});
    if constexpr (L == 6) {
      if (card.branchEnds && !ValidBranchEnd(ids(k))) {
        BranchEndError(st);
        return;
      }
    }
  }
}

void FeederSteps(RunState& st) {
  RunOptions& o = st.opt;
  static constexpr StepListCard card{"FEEDER STEPS", 8, 19, kEveryItemCard};
  StepList(st, card, o.DFDFROM, o.DFDTO, st.ctl.feederStepsCount, o.NDFD, o.DFDID);
}

// A feeder-combination card: the window length and the count from the
// keyword card, then one item card per combination, the first MAXCOMB kept.
template <int Capacity, class Ids>
void CombinationCard(RunState& st, const Layout& head, std::string_view name, int keycard,
                     std::int32_t& window, Count<Capacity>& combinations, Ids& ids, bool twoOrThree) {
  ControlState& c = st.ctl;
  std::int32_t count = combinations.raw();
  const int status = readFromText(c.CARD.view(), head, {window, count});
  combinations = count;
  if (status != 0) NumFieldError(st, name, keycard, status);
  for (int k = 1; k <= count; ++k) {
    ReadItemCard(st);
    if (k > MAXCOMB) continue;
    readCombination(c.CARD, ids, k);
    if (twoOrThree && ids(k, 2).isBlank())
      RunError(st, "FEEDER COMBINATION CARD MUST CONSIST OF 2 OR 3 SEPARATE FEEDER STATIONS");
  }
  if (count > MAXCOMB) RunError(st, "max no. of feeder combinations is 20");
}

// FEEDER AMPS ... ITEMS, with " (R)" for the reverse direction.
void FeederAmps(RunState& st) {
  RunOptions& o = st.opt;
  const int d = at(st.ctl.CARD, 41, "(R)") ? 2 : 1;
  static const Layout L("(TR17, I3, TR11, I2)");
  CombinationCard(st, L, "FEEDER AMPS", 11, o.FCMBSTP(d), o.NFCMB(d), o.FCMBID(d), false);
}

// FEEDER PERSISTENT CURRENT ... COMBINATIONS, with " (R)" for the reverse
// direction. Each combination names two or three feeders.
void FeederPersistent(RunState& st) {
  RunOptions& o = st.opt;
  const int d = at(st.ctl.CARD, 62, "(R)") ? 2 : 1;
  static const Layout L("(TR31, I3, TR11, I2)");
  CombinationCard(st, L, "FEEDER PERS.", 13, o.FPCSTP(d), o.NFPC(d), o.FPCID(d), true);
}

void BranchSteps(RunState& st) {
  RunOptions& o = st.opt;
  static constexpr StepListCard card{"BRANCH STEPS", 9, 19, kEveryItemCard, true};
  StepList(st, card, o.DBRFROM, o.DBRTO, st.ctl.branchStepsCount, o.NDBR, o.DBRID);
}

// BRANCH AMPS OVER n STEPS FOR, and one item card of up to ten branch ends
// in columns 1-6, 8-13, ... 64-69 with blank separators between them.
void BranchAmps(RunState& st) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  static const Layout L("(TR17, I3)");
  const int status = readFromText(c.CARD.view(), L, {o.BRSTSTP});
  if (status != 0) NumFieldError(st, "BRANCH AMPS", 12, status);
  ReadItemCard(st);
  static const Layout LItem("(10(A6, A1))");
  std::vector<textio::Target> targets;
  for (int k = 1; k <= MAXBRAMP; ++k) {
    targets.emplace_back(o.BRSTID(k).span());
    targets.emplace_back(c.separators.span().subspan(static_cast<std::size_t>(k - 1), 1));
  }
  readTexts(c.CARD.view(), LItem, targets);
  if (!c.separators.isBlank()) {
    static const Layout LSep(R"~(("non-blank chara found between branch ", "name fields <", A, ">"))~");
    st.files.writeInto(c.MSG.span(), LSep, {c.separators.view()});
    RunError(st, c.MSG.view());
  }
  for (int k = 1; k <= MAXBRAMP; ++k) {
    if (o.BRSTID(k).isBlank()) break;
    o.NBRST = k;
    if (!ValidBranchEnd(o.BRSTID(k))) {
      BranchEndError(st);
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

void FeederCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  if (fitsStepsCard(card, "FEEDER STEPS FROM "))
    FeederSteps(st);
  else if (fitsFeederAmps(card))
    FeederAmps(st);
  else if (fitsPersistent(card))
    FeederPersistent(st);
  else
    SyntaxError(st, "FEEDER", 0);
}

void BranchCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  if (fitsStepsCard(card, "BRANCH STEPS FROM "))
    BranchSteps(st);
  else if (at(card, 1, "BRANCH AMPS OVER ") && at(card, 21, " STEPS FOR ") && blank(card, 32, 72))
    BranchAmps(st);
  else
    SyntaxError(st, "BRANCH", 0);
}

void TransformerCard(RunState& st) {
  RunOptions& o = st.opt;
  // Only the first MAXSTEPLIST item cards belong to the card.
  static constexpr StepListCard card{"TRANSFORMER", 10, 24, MAXSTEPLIST};
  StepList(st, card, o.DTRFROM, o.DTRTO, st.ctl.transformerCount, o.NDTR, o.DTRID);
}

}  // namespace zelk::control
