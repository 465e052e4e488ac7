// The feeder, branch and transformer keycards: step lists, feeder
// combinations and monitored branch ends.

#include <gtest/gtest.h>

#include "control/control_run.hpp"

namespace zelk::testing {
namespace {

// n item cards with the identifiers <prefix>001 ... in columns 12-15.
std::vector<std::string> items(const std::string& prefix, int n) {
  std::vector<std::string> v;
  for (int k = 1; k <= n; ++k) {
    std::string num = std::to_string(k);
    // Each card is eleven blanks, then the prefix, then k zero-padded to three digits, so the
    // identifier fills columns 12 to 15: k=7 gives "F007" and k=25 gives "F025".
    v.push_back("           " + prefix + std::string(3 - num.size(), '0') + num);
  }
  return v;
}

// Each case gives the control cards, the listing expected before the end lines, the expected
// CTLOK, and a check of the run options (nullptr for none).
TEST(NetworkCards, FeederSteps) {
  // Times read as day, hours, minutes and seconds, so FROM 0000100 is one minute, or 60 seconds,
  // and TO 0000200 is 120. REF takes the word after ITEMS and stores it blank-padded to eight
  // characters.
  const std::string card = "FEEDER STEPS FROM 0000100 TO 0000200 FOR 02 ITEMS REF RUNX";
  const std::string none = "FEEDER STEPS FROM 0000100 TO 0000200 FOR 00 ITEMS";
  const std::string badCount = "FEEDER STEPS FROM 0000100 TO 0000200 FOR 0X ITEMS REF RUNY";
  runCases({
      {"two items", concat({{card}, items("F", 2)}), concat({{card}, items("F", 2)}), true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.DFDFROM, 60);
         EXPECT_EQ(o.DFDTO, 120);
         EXPECT_EQ(o.NDFD.raw(), 2);
         EXPECT_EQ(o.DFDID(1).view(), "F001");
         EXPECT_EQ(o.DFDID(2).view(), "F002");
         EXPECT_TRUE(o.D4ON);
         EXPECT_EQ(o.FILEREF.view(), "RUNX    ");
       }},
      {"no items", {none}, {none}, true,
       [](const RunOptions& o) {
         // A count of 00 takes no following card, and with no REF the reference stays blank. The
         // switch is set all the same.
         EXPECT_TRUE(o.D4ON);
         EXPECT_EQ(o.NDFD.raw(), 0);
         EXPECT_TRUE(o.FILEREF.isBlank());
       }},
      {"a bad count still sets the switch",
       {badCount},
       {badCount, "Syntax error in FEEDER STEPS keycard ( 8) when reading a numeric field.  Error code=  64"},
       false,
       [](const RunOptions& o) {
         // The switch is set before the count is read, so the non-digit in 0X still leaves D4ON
         // on. The failure is a single listing line rather than an error block.
         EXPECT_TRUE(o.D4ON);
         EXPECT_EQ(o.NDFD.raw(), 0);
         // Both times are read before the count, so TO already holds 120 when the count fails.
         EXPECT_EQ(o.DFDTO, 120);
         EXPECT_TRUE(o.FILEREF.isBlank());  // the REF after the count is not read
       }},
  });
}

TEST(NetworkCards, StepListsKeepTheirFirst20Items) {
  // FEEDER STEPS reads every announced item card; TRANSFORMER only the first
  // 20, so the cards after them are keycards.
  ControlRun feeder;
  const auto fItems = items("F", 25);
  const std::string fCard = "FEEDER STEPS FROM 0000100 TO 0000200 FOR 25 ITEMS";
  feeder.run(crlf(concat({{fCard}, fItems})));
  EXPECT_TRUE(feeder.CTLOK);
  // All 25 item cards appear as plain listing lines, so none is taken for a keycard. The excess is
  // reported only on err, which leaves CTLOK true.
  EXPECT_LINES(feeder.listing, concat({{fCard}, fItems, endOfListing()}));
  EXPECT_EQ(feeder.st->opt.NDFD.raw(), 20);
  EXPECT_EQ(feeder.st->opt.DFDID(20).view(), "F020");
  EXPECT_EQ(feeder.err.str(), "*** ONLY 1-20 ITEMS ALLOWED HERE; YOU TRIED TO DEFINE 25\r\n");

  ControlRun trans;
  const auto tItems = items("T", 22);
  const std::string tCard = "TRANSFORMER STEPS FROM 0000100 TO 0000200 FOR 22 ITEMS REF TR1";
  trans.run(crlf(concat({{tCard}, tItems})));
  // Here the limit does make CTLOK false, because the 21st and 22nd item cards are left to the
  // keycard reader and are not recognised.
  EXPECT_FALSE(trans.CTLOK);
  EXPECT_LINES(trans.listing, concat({{tCard},
                                      {tItems.begin(), tItems.begin() + 20},
                                      {tItems[20]}, errorBlock("Keycard not recognised"),
                                      {tItems[21]}, errorBlock("Keycard not recognised"),
                                      endOfListing()}));
  const RunOptions& o = trans.st->opt;
  EXPECT_EQ(o.NDTR.raw(), 20);
  EXPECT_EQ(o.DTRFROM, 60);
  EXPECT_EQ(o.DTRTO, 120);
  EXPECT_EQ(o.DTRID(20).view(), "T020");
  EXPECT_EQ(o.FILEREF.view(), "TR1     ");
  EXPECT_TRUE(o.D4ON);
  EXPECT_EQ(trans.err.str(), "*** ONLY 1-20 ITEMS ALLOWED HERE; YOU TRIED TO DEFINE 22\r\n");

  // BRANCH STEPS reads every announced item card too; those after the 20th
  // are neither kept nor checked.
  ControlRun branch;
  std::vector<std::string> bItems;
  // The first twenty cards end in a valid /E. The 21st ends in /X, which would be reported if it
  // were checked.
  for (const auto& item : items("B", 20)) bItems.push_back(item + "/E");
  bItems.push_back("           B021/X");
  const std::string bCard = "BRANCH STEPS FROM 0000100 TO 0000200 FOR 21 ITEMS";
  branch.run(crlf(concat({{bCard}, bItems})));
  // CTLOK true and a plain listing show that the /X on the 21st card went unchecked.
  EXPECT_TRUE(branch.CTLOK);
  EXPECT_LINES(branch.listing, concat({{bCard}, bItems, endOfListing()}));
  EXPECT_EQ(branch.st->opt.NDBR.raw(), 20);
  EXPECT_EQ(branch.st->opt.DBRID(20).view(), "B020/E");
}

// An AMPS card takes one item card per combination into slot 1, or into slot 2 when it ends in
// (R). PERSISTENT CURRENT cards fill the FPC tables the same way.
TEST(NetworkCards, FeederCombinations) {
  const std::string ampsR = "FEEDER AMPS OVER  10 STEPS FOR 02 ITEMS (R)";
  const std::string amps21 = "FEEDER AMPS OVER  10 STEPS FOR 21 ITEMS";
  const std::string pers = "FEEDER PERSISTENT CURRENT OVER  30 STEPS FOR 02 COMBINATIONS";
  const std::string persR = "FEEDER PERSISTENT CURRENT OVER  30 STEPS FOR 01 COMBINATIONS (R)";
  const std::string pair = "           F002 F003";
  const std::string triple = "           F001 F002 F003";
  const std::string single = "           F001";
  const std::string volts = "FEEDER VOLTS OVER  10 STEPS FOR 02 ITEMS";
  runCases({
      {"reverse direction", {ampsR, triple, single}, {ampsR, triple, single}, true,
       [](const RunOptions& o) {
         // The (R) card gives slot 2 its step count and combination count, while slot 1 keeps zero
         // in both.
         EXPECT_EQ(o.FCMBSTP(2), 10);
         EXPECT_EQ(o.NFCMB(2).raw(), 2);
         EXPECT_EQ(o.FCMBSTP(1), 0);
         EXPECT_EQ(o.NFCMB(1).raw(), 0);
         // The index is FCMBID(slot)(combination, position). The triple is combination 1, so its
         // third feeder is F003; the single card is combination 2, with position 1 filled and the
         // rest four blanks.
         EXPECT_EQ(o.FCMBID(2)(1, 3).view(), "F003");
         EXPECT_EQ(o.FCMBID(2)(2, 1).view(), "F001");
         EXPECT_EQ(o.FCMBID(2)(2, 2).view(), "    ");
       }},
      {"21 combinations", concat({{amps21}, items("F", 21)}),
       concat({{amps21}, items("F", 21), errorBlock("max no. of feeder combinations is 20")}), false,
       [](const RunOptions& o) {
         // All 21 combinations are read, counted and stored up to the 20th before the error that
         // ends the listing.
         EXPECT_EQ(o.NFCMB(1).raw(), 21);
         EXPECT_EQ(o.FCMBID(1)(20, 1).view(), "F020");
       }},
      {"a persistent combination of one feeder", {pers, single, pair},
       concat({{pers, single},
               errorBlock("FEEDER COMBINATION CARD MUST CONSIST OF 2 OR 3 SEPARATE FEEDER STATIONS"),
               {pair}}),
       false,
       [](const RunOptions& o) {
         // A one-feeder card is refused under PERSISTENT CURRENT, though AMPS accepts one above.
         // The error follows that card, and the pair is still read as combination 2.
         EXPECT_EQ(o.FPCSTP(1), 30);
         EXPECT_EQ(o.NFPC(1).raw(), 2);
         EXPECT_EQ(o.FPCID(1)(2, 1).view(), "F002");
         EXPECT_EQ(o.FPCID(1)(2, 2).view(), "F003");
       }},
      {"persistent reverse", {persR, pair}, {persR, pair}, true,
       [](const RunOptions& o) {
         // (R) moves the persistent combination to slot 2, and slot 1 keeps zero.
         EXPECT_EQ(o.FPCSTP(2), 30);
         EXPECT_EQ(o.NFPC(2).raw(), 1);
         EXPECT_EQ(o.NFPC(1).raw(), 0);
       }},
      {"none of the feeder cards", {volts}, concat({{volts}, syntaxError("FEEDER", 0)}), false, nullptr},
  });
}

// The announced count of following cards is read as item cards unless a bad branch end stops the
// card early. Each name must end in /S or /E.
TEST(NetworkCards, BranchSteps) {
  const std::string card = "BRANCH STEPS FROM 0000100 TO 0000200 FOR 03 ITEMS";
  const std::string good = "           B001/S";
  const std::string bad = "           B002/X";
  const std::string next = "           B003/E";
  runCases({
      {"a bad branch end ends the card", {card, good, bad, next},
       concat({{card, good, bad},
               errorBlock("each branch name must be followed immediately by \"/S\" or \"/E\""),
               {next}, errorBlock("Keycard not recognised")}),
       false,
       [](const RunOptions& o) {
         // NDBR keeps the announced 3 and the bad end is stored as read. The third card, no longer
         // taken as an item, fails as a keycard.
         EXPECT_EQ(o.NDBR.raw(), 3);
         EXPECT_EQ(o.DBRID(1).view(), "B001/S");
         EXPECT_EQ(o.DBRID(2).view(), "B002/X");
         EXPECT_TRUE(o.D4ON);
       }},
      {"good ends", {card, good, next, good}, {card, good, next, good}, true,
       [](const RunOptions& o) {
         // All three following cards are item cards, so B003/E is item 2 and the repeated B001/S
         // is item 3.
         EXPECT_EQ(o.NDBR.raw(), 3);
         EXPECT_EQ(o.DBRID(2).view(), "B003/E");
       }},
  });
}

// The ends sit on the card after the keycard, separated by blanks. The step field 05 gives BRSTSTP
// 5, and unused ends stay blank.
TEST(NetworkCards, BranchAmps) {
  const std::string card = "BRANCH AMPS OVER  05 STEPS FOR";
  const std::string two = "B001/S B002/E";
  // A comma between the ends is reported, yet both ends still count, giving NBRST 2.
  const std::string comma = "B001/S,B002/E";
  // The /X end is reported and the count stays at 2, so B003/E after it is not counted.
  const std::string badEnd = "B001/S B002/X B003/E";
  // A blank first end leaves the count at 0 with no error, so CTLOK stays true.
  const std::string firstBlank = "       B002/E";
  const std::string other = "BRANCH VOLTS OVER  05 STEPS FOR";
  runCases({
      {"two ends", {card, two}, {card, two}, true,
       [](const RunOptions& o) {
         EXPECT_EQ(o.BRSTSTP, 5);
         EXPECT_EQ(o.NBRST.raw(), 2);
         EXPECT_EQ(o.BRSTID(2).view(), "B002/E");
         EXPECT_TRUE(o.BRSTID(3).isBlank());
       }},
      {"a comma between the ends", {card, comma},
       concat({{card, comma}, errorBlock("non-blank chara found between branch name fields <,         >")}), false,
       [](const RunOptions& o) { EXPECT_EQ(o.NBRST.raw(), 2); }},
      {"a bad end stops the count", {card, badEnd},
       concat({{card, badEnd}, errorBlock("each branch name must be followed immediately by \"/S\" or \"/E\"")}),
       false, [](const RunOptions& o) { EXPECT_EQ(o.NBRST.raw(), 2); }},
      {"a blank first end sets no count", {card, firstBlank}, {card, firstBlank}, true,
       [](const RunOptions& o) { EXPECT_EQ(o.NBRST.raw(), 0); }},
      {"neither branch card", {other}, concat({{other}, syntaxError("BRANCH", 0)}), false, nullptr},
  });
}

}  // namespace
}  // namespace zelk::testing
