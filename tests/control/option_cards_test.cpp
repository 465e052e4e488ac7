// The option keycards: RMS CALCS, POWER CALCS, TRAIN VOLTS MIN and MAX,
// TRAIN n STEPS, MINMAX VALUES REQUIRED, LIST INPUT FILE, SNAPSHOT AT, DATA.
// Each case is a control file, the whole listing it gives (before the end
// lines), CTLOK and the run options it leaves.

#include <gtest/gtest.h>

#include "control/control_run.hpp"

namespace zelk::testing {
namespace {

// This is listed as a plain line, not an error block, when a POWER CALCS start is zero or before
// the run's start. The run used by these cases starts at 0:01:00:00, which is 3600 seconds.
const std::string kPowerEarly =
    "Warning: start time requested is zero or before start of simulation.  Power calcs will start at start of "
    "simulation (0:01:00:00)";

// The period is read from a fixed field in minutes and stored in seconds.
TEST(OptionCards, RmsCalcs) {
  // 030 minutes gives 30 × 60 = 1800 seconds.
  const std::string ok = "RMS CALCS       030";
  const std::string zero = "RMS CALCS       000";
  // Periods under one minute are refused only after the value is stored, so -5 stays in RMSPER
  // while CTLOK goes false.
  const std::string negative = "RMS CALCS       -05";
  // Starting the field one column early is a syntax error that stores nothing, leaving RMSPER at
  // 0.
  const std::string shifted = "RMS CALCS      030";
  runCases({
      {"30 minutes", {ok}, {ok}, true, [](const RunOptions& o) { EXPECT_EQ(o.RMSPER, 1800); }},
      {"0 minutes", {zero}, concat({{zero}, errorBlock("RMS averaging period < 1 minute")}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.RMSPER, 0); }},
      {"negative keeps the value read", {negative}, concat({{negative}, errorBlock("RMS averaging period < 1 minute")}),
       false, [](const RunOptions& o) { EXPECT_EQ(o.RMSPER, -5); }},
      {"period one column left", {shifted}, concat({{shifted}, syntaxError("RMS CALCS", 15)}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.RMSPER, 0); }},
  });
}

TEST(OptionCards, PowerCalcs) {
  // EVERY 15 gives PWPER 900 seconds, FROM 0011000 (1 h 10 min) gives 4200, and TO 0013000 (1 h 30
  // min) gives 5400. The count says how many item cards follow.
  const std::string card = "POWER CALCS EVERY 15 MINUTES FROM 0011000 TO 0013000 FOR 02 ITEMS";
  // Zero times take the run's own window of 3600 to 7200 seconds, and only the early-start warning
  // is listed.
  const std::string zeroTimes = "POWER CALCS EVERY 05 MINUTES FROM 0000000 TO 0000000 FOR 00 ITEMS";
  // A FROM of 30 seconds and a TO of 3 hours are clipped to the same 3600 to 7200 window, again
  // with only the early-start warning.
  const std::string outside = "POWER CALCS EVERY 05 MINUTES FROM 0000030 TO 0030000 FOR 00 ITEMS";
  const std::string two = "POWER CALCS EVERY 15 MINUTES FROM 0011000 TO 0013000 FOR 02 ITEMS";
  // A count of -1 is stored as read and takes no card, so the F004 card after it is read as a
  // keycard.
  const std::string negative = "POWER CALCS EVERY 15 MINUTES FROM 0011000 TO 0013000 FOR -1 ITEMS";
  // ITEM in place of ITEMS fails the keycard before anything is stored, leaving PWPER at 0 and the
  // feeder card to the keycard reader.
  const std::string badWord = "POWER CALCS EVERY 15 MINUTES FROM 0011000 TO 0013000 FOR 01 ITEM";
  // An item card names up to three feeders from column 12 as one entry. PWRID(entry, position)
  // keeps four blanks where a card names fewer.
  const std::string item1 = "           F001 F002 F003";
  const std::string item2 = "           F004";
  // A non-blank in column 5 makes this item card a syntax error. Its entry stays blank, but the
  // count holds and the next card is still read as entry 2.
  const std::string col5 = "    X      F009";
  runCases({
      {"two entries",
       {card, item1, item2},
       {card, item1, item2},
       true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.PWPER, 900);
         EXPECT_EQ(o.PWSTART, 4200);
         EXPECT_EQ(o.PWSTOP, 5400);
         EXPECT_EQ(o.NPWR.raw(), 2);
         EXPECT_EQ(o.PWRID(1, 1).view(), "F001");
         EXPECT_EQ(o.PWRID(1, 2).view(), "F002");
         EXPECT_EQ(o.PWRID(1, 3).view(), "F003");
         EXPECT_EQ(o.PWRID(2, 1).view(), "F004");
         EXPECT_EQ(o.PWRID(2, 2).view(), "    ");
       }},
      {"zero times take the run window",
       {zeroTimes},
       {zeroTimes, kPowerEarly},
       true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.PWPER, 300);
         EXPECT_EQ(o.PWSTART, 3600);
         EXPECT_EQ(o.PWSTOP, 7200);
         EXPECT_EQ(o.NPWR.raw(), 0);
       }},
      {"times outside the run window are clipped",
       {outside},
       {outside, kPowerEarly},
       true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.PWSTART, 3600);
         EXPECT_EQ(o.PWSTOP, 7200);
       }},
      {"a bad item card loses only its entry",
       {two, col5, item2},
       concat({{two, col5}, syntaxError("POWER CALCS", 7), {item2}}),
       false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NPWR.raw(), 2);
         EXPECT_EQ(o.PWRID(1, 1).view(), "    ");
         EXPECT_EQ(o.PWRID(2, 1).view(), "F004");
       }},
      {"a negative count reads no item cards",
       {negative, item2},
       concat({{negative, item2}, errorBlock("Keycard not recognised")}),
       false,
       [](const RunOptions& o) { EXPECT_EQ(o.NPWR.raw(), -1); }},
      {"a syntax error leaves the item cards to be read as keycards",
       {badWord, item1},
       concat({{badWord}, syntaxError("POWER CALCS", 7), {item1}, errorBlock("Keycard not recognised")}),
       false,
       [](const RunOptions& o) { EXPECT_EQ(o.PWPER, 0); }},
  });
}

TEST(OptionCards, PowerCalcsWithMoreThan40EntriesKeepsTheFirst40) {
  std::vector<std::string> cards{"POWER CALCS EVERY 15 MINUTES FROM 0011000 TO 0013000 FOR 41 ITEMS"};
  // P001 to P040 fill the 40-entry table. The 41st card is read and listed, but its text is not
  // checked.
  for (int e = 1; e <= 40; ++e) cards.push_back("           P" + std::string(e < 10 ? "00" : "0") + std::to_string(e));
  cards.push_back("  beyond the table: read and listed, not checked");
  auto listing = cards;
  // The limit error comes once, after all 41 cards, and the count is held at 40.
  for (const auto& l : errorBlock("max no. of power average entries is 40")) listing.push_back(l);
  runCases({{"41 item cards", cards, listing, false, [](const RunOptions& o) {
               EXPECT_EQ(o.NPWR.raw(), 40);
               EXPECT_EQ(o.PWRID(1, 1).view(), "P001");
               EXPECT_EQ(o.PWRID(40, 1).view(), "P040");
             }}});
}

TEST(OptionCards, TrainVolts) {
  // Thresholds never set keep 999999 with option 0. A parsed card sets option 1, or 2 with
  // DETAILED OUTPUT, and when two MIN cards appear the later one stands.
  auto volts = [](std::int32_t low, std::int32_t lowopt, std::int32_t high, std::int32_t highopt) {
    return [=](const RunOptions& o) {
      EXPECT_EQ(o.VLOW, low);
      EXPECT_EQ(o.LOWOPT, lowopt);
      EXPECT_EQ(o.VHIGH, high);
      EXPECT_EQ(o.HIGHOPT, highopt);
    };
  };
  // Kilovolts are stored as whole volts: 25.0 gives 25000. " 250" with no point reads as 25.0, so
  // one decimal is implied; "  25" reads as 2.5, giving 2500; and 19.9 gives 19900.
  const std::string point = "TRAIN VOLTS MIN 25.0 KV";
  const std::string implied = "TRAIN VOLTS MIN  250 KV";
  const std::string leftBlanks = "TRAIN VOLTS MIN   25 KV";
  const std::string rounded = "TRAIN VOLTS MIN 19.9 KV";
  const std::string detailed = "TRAIN VOLTS MIN 25.0 KV DETAILED OUTPUT";
  // Exactly one blank may come before DETAILED. A second blank, or a missing KV, is a syntax error
  // that leaves both sides at their defaults.
  const std::string twoBlanks = "TRAIN VOLTS MIN 25.0 KV  DETAILED OUTPUT";
  const std::string noKv = "TRAIN VOLTS MIN 25.0";
  const std::string maxDetailed = "TRAIN VOLTS MAX 27.5 KV DETAILED OUTPUT";
  // A trailing blank after KV is accepted as plain output.
  const std::string maxPlain = "TRAIN VOLTS MAX 27.5 KV ";
  // A non-digit fails the numeric read as a single listing line, and so does a minus with no
  // exponent digits after it. Either way the option is already 1 while the threshold is 0.
  const std::string letter = "TRAIN VOLTS MIN 2X.0 KV";
  const std::string huge = "TRAIN VOLTS MAX 9E30 KV";
  const std::string beyondSingle = "TRAIN VOLTS MIN 9E99 KV";
  const std::string noExponentDigits = "TRAIN VOLTS MIN 250- KV";
  runCases({
      {"decimal point", {point}, {point}, true, volts(25000, 1, 999999, 0)},
      {"implied decimal", {implied}, {implied}, true, volts(25000, 1, 999999, 0)},
      {"blanks on the left", {leftBlanks}, {leftBlanks}, true, volts(2500, 1, 999999, 0)},
      {"rounded to the volt", {rounded}, {rounded}, true, volts(19900, 1, 999999, 0)},
      {"detailed output", {detailed}, {detailed}, true, volts(25000, 2, 999999, 0)},
      {"two blanks before DETAILED", {twoBlanks}, concat({{twoBlanks}, syntaxError("TRAIN VOLTS MIN", 6)}), false,
       volts(999999, 0, 999999, 0)},
      {"no KV", {noKv}, concat({{noKv}, syntaxError("TRAIN VOLTS MIN", 6)}), false, volts(999999, 0, 999999, 0)},
      {"maximum detailed", {maxDetailed}, {maxDetailed}, true, volts(999999, 0, 27500, 2)},
      {"maximum plain", {maxPlain}, {maxPlain}, true, volts(999999, 0, 27500, 1)},
      {"a threshold beyond the integer range", {huge}, {huge}, true, volts(999999, 0, INT32_MIN, 1)},
      {"the second card stands", {point, leftBlanks}, {point, leftBlanks}, true, volts(2500, 1, 999999, 0)},
      {"a letter in the threshold",
       {letter},
       {letter, "Syntax error in TRAIN VOLTS MIN keycard ( 6) when reading a numeric field.  Error code=  64"},
       false, volts(0, 1, 999999, 0)},
      {"a threshold beyond single precision", {beyondSingle}, {beyondSingle}, true, volts(INT32_MIN, 1, 999999, 0)},
      {"an exponent without digits",
       {noExponentDigits},
       {noExponentDigits, "Syntax error in TRAIN VOLTS MIN keycard ( 6) when reading a numeric field.  Error code=  64"},
       false, volts(0, 1, 999999, 0)},
  });
}

TEST(OptionCards, TrainSteps) {
  // Form A has a three-column train slot and an optional REF, while form B has a five-column slot.
  // FROM 0010000 is 3600 seconds and TO 0013000 is 5400.
  const std::string formA = "TRAIN  12 STEPS FROM 0010000 TO 0013000 REF ABC";
  const std::string formB = "TRAIN 12345 STEPS FROM 0010500 TO 0020000";
  const std::string slot0 = "TRAIN   0 STEPS FROM 0010000 TO 0013000";
  // Slots 0 and 30001 are refused, with the slot echoed in five columns. A slot with no train in
  // the run's scenario, such as 7, is refused as well.
  const std::string slotHigh = "TRAIN 30001 STEPS FROM 0010000 TO 0013000";
  const std::string noTrain = "TRAIN   7 STEPS FROM 0010000 TO 0013000";
  // A start after the simulation's end at 0:02:00:00 only draws a warning; the request is kept
  // with STPFROM 10800.
  const std::string late = "TRAIN  12 STEPS FROM 0030000 TO 0040000";
  // STEP without the S does not match the TRAIN keycard at all. UNTIL in place of TO matches
  // neither form of TRAIN n STEPS.
  const std::string noSteps = "TRAIN 12 STEP FROM 0010000 TO 0013000";
  const std::string badTo = "TRAIN  12 STEPS FROM 0010000 UNTIL 0013000";
  // The slot is stored before the times are read, so a bad FROM keeps the request while CTLOK goes
  // false.
  const std::string badTime = "TRAIN  12 STEPS FROM 00100X0 TO 0013000 REF XYZ";
  std::vector<std::string> six;
  // Trains 11 to 15 use up the five allowed requests. The sixth card, for train 16, is refused
  // with its REF SIXTH.
  for (int k = 1; k <= 5; ++k) six.push_back("TRAIN  1" + std::to_string(k) + " STEPS FROM 0010000 TO 0013000");
  six.push_back("TRAIN  16 STEPS FROM 0010000 TO 0013000 REF SIXTH");
  runCases({
      {"form A", {formA}, {formA}, true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSTEP.raw(), 1);
         EXPECT_EQ(o.STPTRN(1), 12);
         EXPECT_EQ(o.STPFROM(1), 3600);
         EXPECT_EQ(o.STPTO(1), 5400);
         EXPECT_EQ(o.FILEREF.view(), "ABC     ");
       }},
      {"form B, five digits", {formB}, {formB}, true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSTEP.raw(), 1);
         EXPECT_EQ(o.STPTRN(1), 12345);
         EXPECT_EQ(o.STPFROM(1), 3900);
         EXPECT_EQ(o.STPTO(1), 7200);
         EXPECT_TRUE(o.FILEREF.isBlank());
       }},
      {"slot 0", {slot0}, concat({{slot0}, errorBlock("invalid train no. supplied:     0")}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.NSTEP.raw(), 0); }},
      {"slot above the table", {slotHigh}, concat({{slotHigh}, errorBlock("invalid train no. supplied: 30001")}),
       false, [](const RunOptions& o) { EXPECT_EQ(o.NSTEP.raw(), 0); }},
      {"slot without a train", {noTrain}, concat({{noTrain}, errorBlock("non-TAVO train requested")}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.NSTEP.raw(), 0); }},
      {"sixth request", six, concat({six, errorBlock("max no. of this card type is 5")}), false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSTEP.raw(), 5);
         EXPECT_EQ(o.STPTRN(5), 15);
         EXPECT_TRUE(o.FILEREF.isBlank());  // the dropped card offers no reference
       }},
      {"first time after the end of the simulation",
       {late},
       {late, "Warning: simulation ended at 0:02:00:00 but step output is requested from 0:03:00:00"},
       true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSTEP.raw(), 1);
         EXPECT_EQ(o.STPFROM(1), 10800);
       }},
      {"no STEPS word", {noSteps}, concat({{noSteps}, syntaxError("TRAIN", 0)}), false, nullptr},
      {"neither form", {badTo}, concat({{badTo}, syntaxError("TRAIN n STEPS", 3)}), false, nullptr},
      {"a bad time keeps the request",
       {badTime},
       {badTime, "Syntax error in TRAIN n STEPS keycard ( 3) when reading a numeric field.  Error code=  64"},
       false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSTEP.raw(), 1);
         EXPECT_EQ(o.STPTRN(1), 12);
         EXPECT_EQ(o.STPTO(1), 0);          // not reached: the working values of the start
         EXPECT_TRUE(o.FILEREF.isBlank());  // nor the REF
       }},
  });
}

// LISTOPT is 1 for the whole file, 2 for a FROM TO window and 3 for HEADER ONLY; it stays 0 when
// no LIST card is accepted.
TEST(OptionCards, MinmaxAndList) {
  const std::string minmax = "MINMAX VALUES REQUIRED";
  // Any word after REQUIRED is a syntax error and leaves MINMAXON at 0.
  const std::string minmaxMore = "MINMAX VALUES REQUIRED NOW";
  const std::string whole = "LIST INPUT FILE";
  const std::string header = "LIST INPUT FILE HEADER ONLY";
  // FROM 0010000 is 3600 seconds and TO 0011000 is 4200. A later whole-file card sets LISTOPT to 1
  // but leaves these window values as they were.
  const std::string window = "LIST INPUT FILE FROM 0010000 TO 0011000";
  const std::string other = "LIST INPUT FILE PLEASE";
  const std::string badTime = "LIST INPUT FILE FROM 00100X0 TO 0011000";
  auto list = [](std::int32_t opt, std::int32_t from, std::int32_t to) {
    return [=](const RunOptions& o) {
      EXPECT_EQ(o.LISTOPT, opt);
      EXPECT_EQ(o.LISTFROM, from);
      EXPECT_EQ(o.LISTTO, to);
    };
  };
  runCases({
      {"minmax", {minmax}, {minmax}, true, [](const RunOptions& o) { EXPECT_EQ(o.MINMAXON, 1); }},
      {"minmax with more words", {minmaxMore}, concat({{minmaxMore}, syntaxError("MINMAX", 4)}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.MINMAXON, 0); }},
      {"whole file", {whole}, {whole}, true, list(1, 0, 0)},
      {"header only", {header}, {header}, true, list(3, 0, 0)},
      {"window", {window}, {window}, true, list(2, 3600, 4200)},
      {"the later card stands", {window, whole}, {window, whole}, true, list(1, 3600, 4200)},
      {"other words", {other}, concat({{other}, syntaxError("LIST INPUT FILE", 1)}), false, list(0, 0, 0)},
      {"a bad time",
       {badTime},
       {badTime, "Syntax error in LIST keycard ( 1) when reading a numeric field.  Error code=  64"},
       false, list(2, 3600, 0)},
  });
}

TEST(OptionCards, SnapshotsAndData) {
  // Snapshot times may pass 24 hours: 0250000 is 25 × 3600 = 90000 seconds.
  const std::string snap = "SNAPSHOT AT 0250000";
  // Moving the time one column right is a syntax error that stores no snapshot.
  const std::string snapShifted = "SNAPSHOT AT  0010000";
  // DATA sets D1ON and D3ON, leaves D4ON off, and stores RUN1 blank-padded to eight. D2ON comes on
  // only with a snapshot, whichever of the two cards comes first.
  const std::string data = "DATA                 RUN1";
  std::vector<std::string> twentyOne;
  // k from 0 to 20 gives times 0010000 to 0010020, which is 3600 to 3620 seconds. The 20th card (k
  // = 19) is stored as 3619, and the 21st is refused.
  for (int k = 0; k < 21; ++k) twentyOne.push_back("SNAPSHOT AT 00100" + std::string(k < 10 ? "0" : "") + std::to_string(k));
  runCases({
      {"hour 25", {snap}, {snap}, true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSNAP.raw(), 1);
         EXPECT_EQ(o.SNAPT(1), 90000);
       }},
      {"time one column right", {snapShifted}, concat({{snapShifted}, syntaxError("SNAPSHOT AT", 2)}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.NSNAP.raw(), 0); }},
      {"21st snapshot", twentyOne, concat({twentyOne, errorBlock("MAX. NUMBER OF ABOVE TYPE = 20")}), false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.NSNAP.raw(), 20);
         EXPECT_EQ(o.SNAPT(20), 3619);
       }},
      {"data without snapshots", {data}, {data}, true,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.D1ON);
         EXPECT_FALSE(o.D2ON);
         EXPECT_TRUE(o.D3ON);
         EXPECT_FALSE(o.D4ON);
         EXPECT_EQ(o.FILEREF.view(), "RUN1    ");
       }},
      {"snapshot after data", {data, snap}, {data, snap}, true, [](const RunOptions& o) { EXPECT_TRUE(o.D2ON); }},
      {"snapshot before data", {snap, data}, {snap, data}, true, [](const RunOptions& o) { EXPECT_TRUE(o.D2ON); }},
  });
}

}  // namespace
}  // namespace zelk::testing
