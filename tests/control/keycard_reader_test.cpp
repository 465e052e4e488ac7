// The reading loop, the card listing, the key table, the end of the control
// data, the fatal end, the shared messages and the file-reference rule.

#include <gtest/gtest.h>

#include "control/control_run.hpp"
#include "support/history_values.hpp"

namespace zelk::testing {
namespace {

// Reading no cards still writes the blank line and the end line, each ended by CR LF, and leaves
// CTLOK true.
TEST(KeycardReader, EmptyControlFileGivesOnlyTheEndLines) {
  ControlRun r;
  r.run("");
  EXPECT_EQ(r.endStatus, -1);
  EXPECT_TRUE(r.CTLOK);
  EXPECT_EQ(r.listingBytes, "\r\nEnd of input card listing " + std::string(44, '-') + "\r\n");
  EXPECT_FALSE(r.st->opt.D2ON);
}

TEST(KeycardReader, CardsAreListedAtFullWidthAndStartValuesAreSet) {
  ControlRun r;
  RunOptions& o = r.st->opt;
  // Whatever the record held before, the reader starts from its start values.
  o.NSTEP = 3; o.NSNAP = 4; o.NDFD = 5; o.NDTR = 6; o.PWPER = 7; o.NPWR = 8;
  o.VLOW = 1; o.VHIGH = 2; o.LOWOPT = 1; o.HIGHOPT = 2; o.MINMAXON = 1;
  o.LISTOPT = 2; o.LISTFROM = 9; o.LISTTO = 10; o.RMSPER = 11; o.NBRST = 12;
  o.FCMBSTP(1) = 13; o.FCMBSTP(2) = 14; o.FPCSTP(1) = 15; o.FPCSTP(2) = 16;
  o.D1ON = o.D2ON = o.D3ON = o.D4ON = true;
  o.FILEREF = "OLDREF";
  // Listed cards are padded with blanks to 72 columns, so the 10-character first card takes 62
  // blanks, and longer cards are cut to 72.
  const std::string longCard = "COMM a card longer than seventy-two columns is cut to its first 72, the rest is lost";
  r.cards({"COMM first", longCard});
  EXPECT_TRUE(r.CTLOK);
  const std::string long72 = longCard.substr(0, 72);
  EXPECT_EQ(r.listingBytes, "COMM first" + std::string(62, ' ') + "\r\n" + long72 + "\r\n" +
                                "\r\nEnd of input card listing " + std::string(44, '-') + "\r\n");
  // Every option set above is back at its start value after reading: zeros, 999999 for the two
  // voltage limits, all four D flags off and a blank eight-character FILEREF.
  EXPECT_EQ(o.NSTEP.raw(), 0); EXPECT_EQ(o.NSNAP.raw(), 0); EXPECT_EQ(o.NDFD.raw(), 0); EXPECT_EQ(o.NDTR.raw(), 0);
  EXPECT_EQ(o.PWPER, 0); EXPECT_EQ(o.NPWR.raw(), 0);
  EXPECT_EQ(o.VLOW, 999999); EXPECT_EQ(o.VHIGH, 999999);
  EXPECT_EQ(o.LOWOPT, 0); EXPECT_EQ(o.HIGHOPT, 0); EXPECT_EQ(o.MINMAXON, 0);
  EXPECT_EQ(o.LISTOPT, 0); EXPECT_EQ(o.LISTFROM, 0); EXPECT_EQ(o.LISTTO, 0); EXPECT_EQ(o.RMSPER, 0);
  EXPECT_EQ(o.NBRST.raw(), 0);
  EXPECT_EQ(o.FCMBSTP(1), 0); EXPECT_EQ(o.FCMBSTP(2), 0); EXPECT_EQ(o.FPCSTP(1), 0); EXPECT_EQ(o.FPCSTP(2), 0);
  EXPECT_FALSE(o.D1ON || o.D2ON || o.D3ON || o.D4ON);
  EXPECT_EQ(o.FILEREF.view(), "        ");
}

TEST(KeycardReader, ClearsTheFeederSeriesAndNoOtherHistory) {
  ControlRun r;
  // Three histories get values before the run; after an empty file is read, FCMBSUM and FDSTORE
  // are empty while the BRSTORE entry keeps its 6.0.
  test::addToFCMBSUM(*r.st, 2, 20, 7, Complex(1.0f, 2.0f));
  test::writeFDSTORE(*r.st, 1, 1010, 3, 5.0f);
  test::writeBRSTORE(*r.st, 1, 4, 6.0f);
  r.run("");
  EXPECT_TRUE(r.st->hist.empty(History::FCMBSUM));
  EXPECT_TRUE(r.st->hist.empty(History::FDSTORE));
  EXPECT_EQ(test::readBRSTORE(SettleColumns(*r.st), 1, 4), 6.0f);
}

TEST(KeycardReader, UnrecognisedKeysFailTheRunAndReadingGoesOn) {
  // An empty key, a lower-case key, an indented key and unknown keys such as RMSCALCS and TSOX
  // each give one error block, and the MINMAX card after them is still carried out.
  for (const std::string card : {"", "comm lower case", "XYZW", " COMM", "RMSCALCS", "TSOX"}) {
    SCOPED_TRACE("card <" + card + ">");
    ControlRun r;
    r.cards({card, "MINMAX VALUES REQUIRED"});
    EXPECT_FALSE(r.CTLOK);
    EXPECT_EQ(r.st->opt.MINMAXON, 1);
    EXPECT_LINES(r.listing, (concat({{card}, errorBlock("Keycard not recognised"),
                                                    {"MINMAX VALUES REQUIRED"}, endOfListing()})));
  }
}

TEST(KeycardReader, StepCardOnlyInformsAndTsoCardFails) {
  ControlRun step;
  // STEP is listed with its block but keeps CTLOK true, while TSO sets it false.
  step.cards({"STEP 10"});
  EXPECT_TRUE(step.CTLOK);
  EXPECT_LINES(step.listing, (concat({{"STEP 10"}, errorBlock("Above keycard no longer valid"), endOfListing()})));
  ControlRun tso;
  tso.cards({"TSO anything"});
  EXPECT_FALSE(tso.CTLOK);
  EXPECT_LINES(tso.listing, (concat({{"TSO anything"}, errorBlock("TSO command not supported."), endOfListing()})));
}

TEST(KeycardReader, TabIsReportedWithItsColumnAndTheCardIsStillInterpreted) {
  ControlRun r;
  r.cards({"COMM\tcomment", "MINM\tVALUES"});
  // The listing line keeps the tab and is padded to 72 characters, 12 plus 60 blanks, so its CR LF
  // ends at byte 74; COMM has four letters, so the tab sits in column 5.
  EXPECT_FALSE(r.CTLOK);
  // The card line keeps the tab; the MINMAX card is still checked, tab included.
  EXPECT_EQ(r.listingBytes.substr(0, 74), "COMM\tcomment" + std::string(60, ' ') + "\r\n");
  // Each card with a tab gets its own tab block, and the MINMAX card, read with its tab, also gets
  // a syntax error naming keycard 4.
  EXPECT_LINES(r.after(1), (concat({
                  errorBlock("record contains one or more tab characters; the first is in column  5"),
                  {"MINM\tVALUES"},
                  errorBlock("record contains one or more tab characters; the first is in column  5"),
                  errorBlock("Syntax error in \"MINMAX\" card above (keycard  4)"),
                  endOfListing(),
              })));
}

TEST(KeycardReader, EndOfFileByteAndMissingLastLineEnd) {
  ControlRun sub;
  // The 0x1A byte ends the control data: the TSO card after it is never read, so CTLOK stays true
  // and nothing after the MINMAX card is listed.
  sub.run("MINMAX VALUES REQUIRED\r\n\x1a\r\nTSO \r\n");
  EXPECT_TRUE(sub.CTLOK);
  EXPECT_LINES(sub.listing, (concat({{"MINMAX VALUES REQUIRED"}, endOfListing()})));

  ControlRun last;
  // A last line without CR LF is still read and carried out.
  last.run("COMM\r\nMINMAX VALUES REQUIRED");
  EXPECT_TRUE(last.CTLOK);
  EXPECT_EQ(last.st->opt.MINMAXON, 1);
  EXPECT_LINES(last.listing, (concat({{"COMM", "MINMAX VALUES REQUIRED"}, endOfListing()})));
}

TEST(KeycardReader, UnexpectedEndOfControlDataIsFatal) {
  ControlRun r;
  // The FEEDER card asks for three item cards but only two follow, so reading the third reaches
  // the end of the file and the run ends with status 999.
  r.run(crlf({"SNAPSHOT AT 0010000", "FEEDER AMPS OVER  10 STEPS FOR 03 ITEMS", "           F001",
              "           F002"}));
  EXPECT_EQ(r.endStatus, 999);
  EXPECT_FALSE(r.CTLOK);
  // after(4) skips the four card lines; the fatal end lines take the place of the normal end
  // lines.
  EXPECT_LINES(r.after(4), (concat({
                              errorBlock("Unexpected end of control data found."),
                              {"", "Input card listing terminated due to a fatal error --------------------"},
                          })));
  EXPECT_EQ(r.out.str(), "\r\n\r\nRun terminated due to a fatal error.\r\n");
  EXPECT_TRUE(r.st->opt.D2ON == false);  // the end-of-data rules are not applied
  // NSNAP is 1, so the SNAPSHOT card read before the end had already been carried out.
  EXPECT_EQ(r.st->opt.NSNAP.raw(), 1);
}

TEST(KeycardReader, ReadErrorIsFatal) {
  ControlRun r;
  // Opened as a binary file, the very first read fails, so no card line reaches the listing.
  r.run("COMM\r\n", textio::FileKind::Binary);
  EXPECT_EQ(r.endStatus, 999);
  EXPECT_FALSE(r.CTLOK);
  EXPECT_LINES(r.listing, (concat({
                              errorBlock("A fatal read error occurred (code  39)"),
                              {"", "Input card listing terminated due to a fatal error --------------------"},
                          })));
  EXPECT_EQ(r.out.str(), "\r\n\r\nRun terminated due to a fatal error.\r\n");
}

TEST(KeycardReader, FileReferenceIsTheFirstNonBlankRef) {
  struct Case {
    std::vector<std::string> cards;
    std::string fileref;
    std::string stderrText;
  };
  const std::string data1 = "DATA                 RUN1";
  const std::string trainRef2 = "TRAIN   5 STEPS FROM 0010000 TO 0020000 REF RUN2";
  const std::string trainNoRef = "TRAIN   5 STEPS FROM 0010000 TO 0020000";
  // Once a DATA card sets the reference, each later reference is reported on standard error, even
  // a blank one or the same name, and FILEREF keeps RUN1.
  const Case cases[] = {
      {{data1, trainRef2}, "RUN1", "*** File ref (RUN2) ignored, since \"RUN1\" already supplied\r\n"},
      {{data1, trainNoRef}, "RUN1", "*** File ref () ignored, since \"RUN1\" already supplied\r\n"},
      {{data1, data1}, "RUN1", "*** File ref (RUN1) ignored, since \"RUN1\" already supplied\r\n"},
      // A blank REF leaves the reference blank, and a later card may set it.
      {{trainNoRef, trainRef2}, "RUN2", ""},
      {{"DATA"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards.back());
    ControlRun r;
    r.st->net.DBNAME(5) = "TRAIN005";
    r.st->net.ENDSEC = 999999;
    r.run(crlf(c.cards));
    EXPECT_TRUE(r.CTLOK);
    EXPECT_EQ(r.st->opt.FILEREF.trimmed(), c.fileref);
    EXPECT_EQ(r.err.str(), c.stderrText);
  }
}

TEST(KeycardReader, NumericFieldErrorIsOneLineAndTheCardIsCarriedOut) {
  ControlRun r;
  // The 1X field is not a number: the reader lists a single error line with code 64 instead of a
  // block, and still carries out the card.
  r.cards({"POWER CALCS EVERY 1X MINUTES FROM 0010000 TO 0020000 FOR 01 ITEMS", "           F001"});
  EXPECT_FALSE(r.CTLOK);
  EXPECT_LINES(r.after(1), (concat({
                  {"Syntax error in POWER CALCS keycard ( 7) when reading a numeric field.  Error code=  64"},
                  // The fields after the bad one are not read: the start time is 0.
                  {"Warning: start time requested is zero or before start of simulation.  Power calcs will "
                   "start at start of simulation (0:01:00:00)"},
                  // Nor is the item count, so the item card is read as a keycard.
                  {"           F001"},
                  errorBlock("Keycard not recognised"),
                  endOfListing(),
              })));
  const RunOptions& o = r.st->opt;
  // With the start field unread, PWSTART falls back to BEGSEC 3600 as the warning says, PWSTOP
  // takes ENDSEC 7200, and no items are read.
  EXPECT_EQ(o.PWPER, 0);
  EXPECT_EQ(o.PWSTART, 3600);
  EXPECT_EQ(o.PWSTOP, 7200);
  EXPECT_EQ(o.NPWR.raw(), 0);
}

TEST(KeycardReader, FmtDayTimeSplitsWithTruncatingQuotients) {
  struct Case {
    std::int32_t time;
    std::string text;
  };
  // For example, 93784 is 86400 + 7200 + 180 + 4, giving 1:02:03:04, and 90000 is one day and one
  // hour.
  const Case cases[] = {
      {0, "0:00:00:00"}, {93784, "1:02:03:04"}, {9 * 86400 + 86399, "9:23:59:59"}, {90000, "1:01:00:00"},
  };
  for (const Case& c : cases) {
    ControlRun r;
    EXPECT_EQ(FmtDayTime(*r.st, c.time).view(), c.text);
    EXPECT_EQ(r.err.str(), "");
  }
  // A day of 10 or more does not fit its column.
  ControlRun r;
  // Ten days needs two digits, so the day column is filled with an asterisk and standard error
  // gets a message containing (63).
  EXPECT_EQ(FmtDayTime(*r.st, 10 * 86400 + 61).view(), "*:00:01:01");
  EXPECT_NE(r.err.str().find("(63)"), std::string::npos);
}

}  // namespace
}  // namespace zelk::testing
