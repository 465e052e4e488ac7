// The option keycards: STEP, TSO, RMS CALCS, POWER CALCS with its item cards,
// TRAIN VOLTS MIN and MAX, TRAIN n STEPS, MINMAX VALUES REQUIRED, LIST INPUT
// FILE, SNAPSHOT AT and DATA.

#include <cstdint>

#include "common/numeric.hpp"
#include "control/cards.hpp"
#include "control/keycards.hpp"

namespace zelk::control {

using textio::Layout;
using textio::readFromText;

namespace {

// TRAIN VOLTS MIN and TRAIN VOLTS MAX: the threshold in kV in columns 17-20,
// then " KV " alone or " KV DETAILED OUTPUT".
void VoltsCard(RunState& st, std::string_view name, int keycard, float& kV, std::int32_t& volts,
               std::int32_t& option) {
  const Text<72>& card = st.ctl.CARD;
  // The card must carry " KV " in columns 21-24, and columns 25-72 must be blank or hold "DETAILED
  // OUTPUT". A card that fails this is reported, and kV, volts and option keep their earlier
  // values.
  if (!(at(card, 21, " KV ") && blankOr(card, 25, 72, "DETAILED OUTPUT"))) {
    SyntaxError(st, name, keycard);
    return;
  }
  static const Layout L("(TR16, F4.1)");
  const int status = readFromText(card.view(), L, {kV});
  // A bad number is reported, but the card is still processed, so volts and option are set from
  // whatever kV now holds.
  if (status != 0) NumFieldError(st, name, keycard, status);
  // Converts kilovolts to volts, rounding to the nearest volt before truncation. For example, 25.0
  // kV gives 25000.5, which truncates to 25000.
  const float v = kV * 1000.0f + 0.5f;
  volts = TruncToInt32(v);
  // Sets 2 when columns 25-28 start "DETAILED OUTPUT" and 1 for the plain " KV " form.
  option = at(card, 25, "DETA") ? 2 : 1;
}

// TRAIN n STEPS in its two forms: A with a train slot of up to three digits
// in columns 7-9, B with up to five in columns 7-11.
void TrainStepsCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  // A quick test for either position of " STEPS ": column 10 for the three-digit slot, column 12
  // for the five-digit one. A card matching neither is reported against keycard 0.
  if (!at(card, 10, " STEPS ") && !at(card, 12, " STEPS ")) {
    SyntaxError(st, "TRAIN", 0);
    return;
  }
  // The fixed text of the rest of the card, moved right by shift columns. Form B's two extra slot
  // digits push everything 2 columns along, so fits(2) checks " STEPS FROM " at 12, " TO " at 31
  // and the reference at 42.
  auto fits = [&](int shift) {
    return at(card, 10 + shift, " STEPS FROM ") && at(card, 29 + shift, " TO ") &&
           (at(card, 40 + shift, " REF ") || blank(card, 40 + shift, 44 + shift)) && blank(card, 53 + shift, 72);
  };
  bool formB = false;
  // Form A is tried first, and only form A also requires "TRAIN " in columns 1-6.
  if (at(card, 1, "TRAIN ") && fits(0)) {
    formB = false;
  } else if (fits(2)) {
    formB = true;
  } else {
    SyntaxError(st, "TRAIN n STEPS", 3);
    return;
  }
  static const Layout LSlotA("(TR6, BN, I3)");
  static const Layout LSlotB("(TR6, BN, I5)");
  // Reads the slot from column 7, three or five digits wide. BN makes blanks in the field count as
  // nothing rather than zeros.
  int status = readFromText(card.view(), formB ? LSlotB : LSlotA, {c.trainSlot});
  if (status != 0) NumFieldError(st, "TRAIN n STEPS", 3, status);
  if (c.trainSlot < 1 || c.trainSlot > MAXTRN) {
    static const Layout LBad(R"~(("invalid train no. supplied:", I6))~");
    st.files.writeInto(c.MSG.span(), LBad, {c.trainSlot});
    RunError(st, c.MSG.view());
    return;
  }
  // A slot with a blank DBNAME holds no TAVO train, so it is refused.
  if (st.net.DBNAME(c.trainSlot).isBlank()) {
    RunError(st, "non-TAVO train requested");
    return;
  }
  // The limit is checked before counting, so a refused card leaves NSTEP and the step tables
  // unchanged.
  if (o.NSTEP.raw() >= MAXSTEP) {
    RunError(st, "max no. of this card type is 5");
    return;
  }
  // The count is raised before the read, so k is the new entry's 1-based index.
  ++o.NSTEP;
  const int k = o.NSTEP.n();
  static const Layout LReqA("(TR6, I3, TR12, I1, 3I2, TR4, I1, 3I2, TR5, A8)");
  static const Layout LReqB("(TR6, I5, TR12, I1, 3I2, TR4, I1, 3I2, TR5, A8)");
  TimeParts& f = c.trainFrom;
  TimeParts& t = c.trainTo;
  // Form A trace: slot in columns 7-9, from-time day in column 22 with hours, minutes and seconds
  // in 23-28, to-time in 33-39, reference in 45-52. Form B shifts each field by 2 columns. The
  // slot is read again into STPTRN(k).
  status = readFromText(card.view(), formB ? LReqB : LReqA,
                        {o.STPTRN(k), f.day, f.hour, f.minute, f.second, t.day, t.hour, t.minute, t.second,
                         c.trainRef.span()});
  // The entry stays counted even when a field failed to read.
  if (status != 0) NumFieldError(st, "TRAIN n STEPS", 3, status);
  o.FILEREF = MergeFileRef(st, o.FILEREF, c.trainRef);
  o.STPFROM(k) = JoinTime(f);
  o.STPTO(k) = JoinTime(t);
  // A start after the end of the simulation only draws a warning on the listing; the entry is
  // kept.
  if (o.STPFROM(k) > st.net.ENDSEC) {
    static const Layout LLate(R"~(("Warning: simulation ended at ", A, " but step output is requested from ", A))~");
    const Text<10> end = FmtDayTime(st, st.net.ENDSEC);
    const Text<10> from = FmtDayTime(st, o.STPFROM(k));
    st.files.write(UNIT_LST, LLate, {end.view(), from.view()});
  }
}

}  // namespace

void StepCard(RunState& st) { KeycardError(st, "Above keycard no longer valid"); }

void TsoCard(RunState& st) { RunError(st, "TSO command not supported."); }

void RmsCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  RunOptions& o = st.opt;
  // Columns 1-16 must match exactly, trailing blanks included. The period is then read from
  // columns 17-19, and columns 20-72 must be blank.
  if (!(at(card, 1, "RMS CALCS       ") && blank(card, 20, 72))) {
    SyntaxError(st, "RMS CALCS", 15);
    return;
  }
  static const Layout L("(TR16, I3)");
  const int status = readFromText(card.view(), L, {o.RMSPER});
  if (status != 0) NumFieldError(st, "RMS CALCS", 15, status);
  // Minutes become seconds, so 15 gives 900. A zero or negative period is reported and left as
  // read.
  if (o.RMSPER > 0)
    o.RMSPER *= 60;
  else
    RunError(st, "RMS averaging period < 1 minute");
}

void PowerCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  // Field trace: minutes in columns 19-20, from-time in 35-41, to-time in 46-52, item count in
  // 58-59. Each field sits between the fixed texts checked here.
  if (!(at(card, 1, "POWER CALCS EVERY ") && at(card, 21, " MINUTES FROM ") && at(card, 42, " TO ") &&
        at(card, 53, " FOR ") && at(card, 60, " ITEMS") && blank(card, 66, 72))) {
    SyntaxError(st, "POWER CALCS", 7);
    return;
  }
  static const Layout L("(TR18, I2, TR14, I1, 3I2, TR4, I1, 3I2, TR5, I2)");
  TimeParts& f = c.powerFrom;
  TimeParts& t = c.powerTo;
  // NPWR is read through a plain int32 copy and stored back afterwards, whether or not the read
  // succeeded.
  std::int32_t entries = o.NPWR.raw();
  const int status = readFromText(
      card.view(), L,
      {o.PWPER, f.day, f.hour, f.minute, f.second, t.day, t.hour, t.minute, t.second, entries});
  o.NPWR = entries;
  if (status != 0) NumFieldError(st, "POWER CALCS", 7, status);
  // The period is turned into seconds without any range check.
  o.PWPER *= 60;
  o.PWSTART = JoinTime(f);
  o.PWSTOP = JoinTime(t);
  // A zero or too-early start is moved to BEGSEC and noted on the listing.
  if (o.PWSTART == 0 || o.PWSTART < st.net.BEGSEC) {
    o.PWSTART = st.net.BEGSEC;
    static const Layout LEarly(
        R"~(("Warning: start time requested is zero or ", "before start of simulation.  Power calcs ", )~"
        R"~("will start at start of simulation (", A, ")"))~");
    const Text<10> begin = FmtDayTime(st, st.net.BEGSEC);
    st.files.write(UNIT_LST, LEarly, {begin.view()});
  }
  // A zero or too-late stop is cut to ENDSEC with no message.
  if (o.PWSTOP == 0 || o.PWSTOP > st.net.ENDSEC) o.PWSTOP = st.net.ENDSEC;

  // The item cards: entry e from item card e. Cards past the table's end
  // are read and listed only, and the count is cut to the table.
  static const Layout LItem("(TR11, 3(A4, TR1))");
  // Every announced item card is consumed, so the next keycard read starts after them. A zero or
  // negative count reads none. Item trace: the three names sit in columns 12-15, 17-20 and 22-25,
  // and every other column must be blank.
  for (int e = 1; e <= o.NPWR.raw(); ++e) {
    ReadItemCard(st);
    if (e > MAXPWR) continue;
    if (!(blank(c.CARD, 1, 11) && blank(c.CARD, 16, 16) && blank(c.CARD, 21, 21) && blank(c.CARD, 26, 72))) {
      SyntaxError(st, "POWER CALCS", 7);
      // A malformed item card leaves its PWRID entries unchanged.
      continue;
    }
    readTexts(c.CARD.view(), LItem, {o.PWRID(e, 1).span(), o.PWRID(e, 2).span(), o.PWRID(e, 3).span()});
  }
  // The count is cut only after all item cards have been read.
  if (o.NPWR.raw() > MAXPWR) {
    o.NPWR = MAXPWR;
    RunError(st, "max no. of power average entries is 40");
  }
}

void TrainCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  if (at(card, 1, "TRAIN VOLTS MIN "))
    VoltsCard(st, "TRAIN VOLTS MIN", 6, c.voltsMinKV, o.VLOW, o.LOWOPT);
  else if (at(card, 1, "TRAIN VOLTS MAX "))
    VoltsCard(st, "TRAIN VOLTS MAX", 5, c.voltsMaxKV, o.VHIGH, o.HIGHOPT);
  else
    TrainStepsCard(st);
}

void MinmaxCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  // The whole card must be this text, with nothing after column 22.
  if (!(at(card, 1, "MINMAX VALUES REQUIRED") && blank(card, 23, 72))) {
    SyntaxError(st, "MINMAX", 4);
    return;
  }
  st.opt.MINMAXON = 1;
}

void ListCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  // The plain form requires columns 16-72 blank, so it never takes one of the longer forms. In the
  // main program, LISTOPT 3 gives only the network listing, while 2 also lists increments within
  // the window, both ends included.
  if (at(card, 1, "LIST INPUT FILE") && blank(card, 16, 72)) {
    o.LISTOPT = 1;
  } else if (at(card, 1, "LIST INPUT FILE HEADER ONLY") && blank(card, 28, 72)) {
    o.LISTOPT = 3;
  } else if (at(card, 1, "LIST INPUT FILE FROM ") && at(card, 29, " TO ") && blank(card, 40, 72)) {
    o.LISTOPT = 2;
    // The same time columns as the TRAIN form A card: from-time in 22-28, to-time in 33-39.
    static const Layout L("(TR21, I1, 3I2, TR4, I1, 3I2)");
    TimeParts& f = c.listFrom;
    TimeParts& t = c.listTo;
    const int status =
        readFromText(card.view(), L, {f.day, f.hour, f.minute, f.second, t.day, t.hour, t.minute, t.second});
    if (status != 0) NumFieldError(st, "LIST", 1, status);
    o.LISTFROM = JoinTime(f);
    o.LISTTO = JoinTime(t);
  } else {
    SyntaxError(st, "LIST INPUT FILE", 1);
  }
}

void SnapshotCard(RunState& st) {
  const Text<72>& card = st.ctl.CARD;
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  // The time sits in columns 13-19, and columns 20-72 must be blank.
  if (!(at(card, 1, "SNAPSHOT AT ") && blank(card, 20, 72))) {
    SyntaxError(st, "SNAPSHOT AT", 2);
    return;
  }
  // The limit is checked before counting, so a refused card leaves NSNAP unchanged.
  if (o.NSNAP.raw() >= MAXSNAP) {
    RunError(st, "MAX. NUMBER OF ABOVE TYPE = 20");
    return;
  }
  // The count is raised before the read, so a time that fails to read still takes a slot.
  ++o.NSNAP;
  static const Layout L("(TR12, I1, 3I2)");
  TimeParts& t = c.snapTime;
  const int status = readFromText(card.view(), L, {t.day, t.hour, t.minute, t.second});
  if (status != 0) NumFieldError(st, "SNAPSHOT", 2, status);
  o.SNAPT(o.NSNAP.n()) = JoinTime(t);
}

void DataCard(RunState& st) {
  ControlState& c = st.ctl;
  RunOptions& o = st.opt;
  // No syntax check: the reference is read from columns 22-29. The three flags make the main
  // program open report data files D1 to D3; D4 is not set here.
  static const Layout L("(TR21, A8)");
  readTexts(c.CARD.view(), L, {c.dataRef.span()});
  o.FILEREF = MergeFileRef(st, o.FILEREF, c.dataRef);
  o.D1ON = o.D2ON = o.D3ON = true;
}

}  // namespace zelk::control
