// The keycard reader: the reading loop, the reading and listing of one card,
// the key table, the shared messages, the file-reference rule and the time
// text of warnings.

#include "control/keycards.hpp"

#include <array>

#include "common/time_parts.hpp"
#include "control/cards.hpp"

namespace zelk {

using textio::UNIT_STDERR;
using textio::UNIT_STDOUT;

namespace {

// A COMM card is listed by the reader and then ignored, since its handler does nothing.
void CommentCard(RunState&) {}

}  // namespace

// The reader compares columns 1 to 4 with each key in this order and takes the first match, so
// "RMS " and "TSO " need a blank in column 4 of the card.
const std::array<control::Keycard, 13> control::kKeycards{{
    {"STEP", control::StepCard},
    {"RMS ", control::RmsCard},
    {"POWE", control::PowerCard},
    {"TRAI", control::TrainCard},
    {"MINM", control::MinmaxCard},
    {"LIST", control::ListCard},
    {"SNAP", control::SnapshotCard},
    {"FEED", control::FeederCard},
    {"BRAN", control::BranchCard},
    {"TSO ", control::TsoCard},
    {"DATA", control::DataCard},
    {"TRAN", control::TransformerCard},
    {"COMM", CommentCard},
}};

// Written to the listing file only, not through KeycardError; reading goes on, and only CTLOK
// records the failure.
void NumFieldError(RunState& st, std::string_view name, int keycard, std::int32_t status) {
  static const textio::Layout L(
      R"~(("Syntax error in ", A, " keycard (", I2, ") when reading a ", "numeric field.  Error code=", I4))~");
  st.files.write(UNIT_LST, L, {name, static_cast<std::int32_t>(keycard), status});
  st.ctl.CTLOK = false;
}

// Once FILEREF is set, every later REF is reported and dropped, so the first card that gives one
// decides.
Text<8> MergeFileRef(RunState& st, const Text<8>& FILEREF, const Text<8>& REF) {
  if (FILEREF.isBlank()) return REF;
  static const textio::Layout L(R"~(("*** File ref (", A, ") ignored, since """, A, """ already ", "supplied"))~");
  st.files.write(UNIT_STDERR, L, {REF.trimmed(), FILEREF.trimmed()});
  return FILEREF;
}

// One digit of day, then hour, minute and second in two digits with leading zeros: 93784 splits
// into 1, 2, 3, 4 and reads 1:02:03:04.
Text<10> FmtDayTime(RunState& st, std::int32_t time) {
  static const textio::Layout L(R"~((I1, 3(":", I2.2)))~");
  Text<10> text;
  st.files.writeInto(text.span(), L, {SplitTime(time)});
  return text;
}

void ReadCard(RunState& st, bool endIsError) {
  ControlState& c = st.ctl;
  // Kept in readStatus so that ReadKeycards can tell the normal end of the file from an error
  // after this call.
  const std::int32_t status = st.files.readLine(UNIT_CTL, c.CARD.span());
  c.readStatus = status;
  if (status == textio::ST_OK) {
    static const textio::Layout LCard("(A)");
    st.files.write(UNIT_LST, LCard, {c.CARD.view()});
    // A tab puts the card in error but leaves fatalRead unset, so the card is still handed on; the
    // reported column is 1-based, so a tab at offset 0 reports column 1.
    const auto tab = c.CARD.view().find('\t');
    if (tab != std::string_view::npos) {
      c.CTLOK = false;
      static const textio::Layout LTab(
          R"~(("record contains one or more tab characters;", " the first is in column", I3))~");
      st.files.writeInto(c.MSG.span(), LTab, {static_cast<std::int32_t>(tab + 1)});
      KeycardError(st, c.MSG.view());
    }
    return;
  }
  if (status == textio::ST_EOF) {
    // Among keyword cards the end of the file is the normal end, and neither flag changes.
    if (!endIsError) return;
    KeycardError(st, "Unexpected end of control data found.");
  } else {
    static const textio::Layout LRead(R"~(("A fatal read error occurred (code", I4, ")"))~");
    st.files.writeInto(c.MSG.span(), LRead, {status});
    KeycardError(st, c.MSG.view());
  }
  // Both the unexpected end and a read error are fatal; callers end the run when they see
  // fatalRead.
  c.fatalRead = true;
  c.CTLOK = false;
}

bool ReadKeycards(RunState& st) {
  st.opt = RunOptions{};  // every option at its start value
  st.hist.clearFeederSeries();
  ControlState& c = st.ctl;
  c.CTLOK = true;
  for (;;) {
    ReadCard(st, false);
    if (c.readStatus == textio::ST_EOF) break;
    // Tested after the end-of-file check, since an end of file among keyword cards leaves
    // fatalRead unset.
    if (c.fatalRead) control::FatalEnd(st);
    // Compared exactly, so a lower-case key or a leading blank finds no handler.
    const std::string_view key = c.CARD.view().substr(0, 4);
    void (*handler)(RunState&) = nullptr;
    for (const control::Keycard& k : control::kKeycards) {
      if (k.key == key) {
        handler = k.handler;
        break;
      }
    }
    // An unknown key fails the run, but reading goes on with the next card.
    if (handler == nullptr)
      control::RunError(st, "Keycard not recognised");
    else
      handler(st);
  }
  static const textio::Layout LEnd(R"~((/, "End of input card listing ", 11("----")))~");
  st.files.write(UNIT_LST, LEnd);
  // D2ON is turned off when NSNAP is 0, whatever the cards set.
  if (st.opt.NSNAP.raw() == 0) st.opt.D2ON = false;
  return c.CTLOK;
}

namespace control {

// The colon stops the output when the values run out, so with keycard 0 the message ends after the
// card name.
void SyntaxError(RunState& st, std::string_view name, int keycard) {
  static const textio::Layout L(R"~(("Syntax error in """, A, """ card above", :, " (keycard ", I2, ")"))~");
  if (keycard > 0)
    st.files.writeInto(st.ctl.MSG.span(), L, {name, static_cast<std::int32_t>(keycard)});
  else
    st.files.writeInto(st.ctl.MSG.span(), L, {name});
  RunError(st, st.ctl.MSG.view());
}

void RunError(RunState& st, std::string_view text) {
  KeycardError(st, text);
  st.ctl.CTLOK = false;
}

// Item cards must be present: with endIsError true an end of file is fatal, and FatalEnd does not
// return.
void ReadItemCard(RunState& st) {
  ReadCard(st, true);
  if (st.ctl.fatalRead) FatalEnd(st);
}

void FatalEnd(RunState& st) {
  static const textio::Layout LLst(
      R"~((/, "Input card listing terminated due to a fatal error", " --------------------"))~");
  static const textio::Layout LOut(R"~((/, /, "Run terminated due to a fatal error."))~");
  st.files.write(UNIT_LST, LLst);
  st.files.write(UNIT_STDOUT, LOut);
  st.files.exitRun(999);
}

// Only columns 5 and 6 are checked: "BUS1/S" passes, while "BUS1/X" and "BUS/S " fail.
bool ValidBranchEnd(const Text<6>& end) {
  const std::string_view mark = end.view().substr(4, 2);
  return mark == "/S" || mark == "/E";
}

void BranchEndError(RunState& st) {
  RunError(st, R"~(each branch name must be followed immediately by "/S" or "/E")~");
}

}  // namespace control
}  // namespace zelk
