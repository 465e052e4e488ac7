// Report data files 3 and 4: title lines and every column of the three
// record kinds.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "increment/report_records.hpp"
#include "results_fixture.hpp"

namespace zelk::increment_test {
namespace {

// Each test writes to data files 3 and 4, opened here. FILEREF is the reference that result
// records end with at column 86.
class ReportRecords : public ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    openUnit(UNIT_D3);
    openUnit(UNIT_D4);
    st->opt.FILEREF = "REF00001";
  }
};

TEST_F(ReportRecords, TitleLines) {
  WriteMiscResultsHeading(*st);
  WriteStepResultsHeading(*st);
  // Each heading is a title, a row of = as long as the title (21 and 33), and a blank line.
  EXPECT_EQ(lines(UNIT_D3),
            (std::vector<std::string>{"MISCELLANEOUS RESULTS", std::string(21, '='), ""}));
  EXPECT_EQ(lines(UNIT_D4),
            (std::vector<std::string>{"BRANCH/FEEDER/TRANSFORMER RESULTS", std::string(33, '='), ""}));
}

// One result record call and the whole 93-column line it must give. Times are seconds shown as a
// day digit, then hours, minutes and seconds, so 3600 is 0010000 and 90061 is 1010101.
struct ResultCase {
  const char* what;
  const char* cls;
  const char* quantity;
  const char* kind;
  std::int32_t start, time;
  float value, phase;
  std::string expected;
};

TEST_F(ReportRecords, ResultRecordColumns) {
  const ResultCase cases[] = {
      {"snapshot current: no start time, phase and DEG, AMPS value to column 66", "BRANCH-S", "CURRENT ",
       "SNAPSHOT", 3600, 90061, 123.45f, 45.0f,
       cols({{1, "BRANCH-S"}, {10, "CURRENT "}, {19, "SNAPSHOT"}, {28, "AB12"}, {51, "1010101"},
             {59, "   123.4  "}, {70, "AMPS"}, {75, "  45.0 DEG "}, {86, "REF00001"}})},
      {"rolling average: both times, kV value to column 68, no phase", "NODE    ", "VOLTAGE ", "MAX-AV  ", 3600,
       7200, 25.1234f, 45.0f,
       cols({{1, "NODE    "}, {10, "VOLTAGE "}, {19, "MAX-AV  "}, {28, "AB12"}, {43, "0010000"}, {51, "0020000"},
             {59, "    25.123"}, {70, "KV  "}, {86, "REF00001"}})},
      {"instant maximum: time only", "SUPPLYPT", "CURRENT ", "MAX-INST", 3600, 7200, -5.0f, 0.0f,
       cols({{1, "SUPPLYPT"}, {10, "CURRENT "}, {19, "MAX-INST"}, {28, "AB12"}, {51, "0020000"},
             {59, "    -5.0"}, {70, "AMPS"}, {86, "REF00001"}})},
      {"unknown quantity: ???? and F10.3", "NODE    ", "XX      ", "AVERAGE ", 0, 0, 1.0f, 0.0f,
       cols({{1, "NODE    "}, {10, "XX      "}, {19, "AVERAGE "}, {28, "AB12"}, {43, "0000000"}, {51, "0000000"},
             {59, "     1.000"}, {70, "????"}, {86, "REF00001"}})},
      {"MVAR and MW unit words", "SVC     ", "MVAR-EXP", "AVERAGE ", 0, 0, 2.0f, 0.0f,
       cols({{1, "SVC     "}, {10, "MVAR-EXP"}, {19, "AVERAGE "}, {28, "AB12"}, {43, "0000000"}, {51, "0000000"},
             {59, "     2.000"}, {70, "MVAR"}, {86, "REF00001"}})},
      {"day 10 prints an asterisk in the day column", "NODE    ", "VOLTAGE ", "SNAPSHOT", 0, 864000 + 3723, 0.0f,
       -180.0f,
       cols({{1, "NODE    "}, {10, "VOLTAGE "}, {19, "SNAPSHOT"}, {28, "AB12"}, {51, "*010203"},
             {59, "     0.000"}, {70, "KV  "}, {75, "-180.0 DEG "}, {86, "REF00001"}})},
  };
  // All cases go to file 3 in order and are read back line by line.
  for (const ResultCase& c : cases)
    WriteResultRecord(*st, c.cls, c.quantity, c.kind, "AB12", c.start, c.time, c.value, c.phase);
  const auto got = lines(UNIT_D3);
  ASSERT_EQ(got.size(), std::size(cases));
  // 864000 + 3723 is day 10 at 01:02:03. The day digit cannot hold 10, so column 51 gets an
  // asterisk.
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(got[i], cases[i].expected);
    EXPECT_EQ(got[i].size(), 93u);
  }
  // The asterisk is an output conversion error: reported, the run goes on.
  EXPECT_NE(err.str().find("(63)"), std::string::npos) << err.str();
}

// Values at the edges of their fields: the widest that fit are written in
// place; one that does not is asterisks with a diagnostic naming the text it
// was built in (unit -1), while a day of 10 or more names file 23 itself.
TEST_F(ReportRecords, FieldEdgesAndTheirDiagnostics) {
  // Each edge writes one BRANCH-S record and checks its fields by column. value is a
  // textio::Value, so a double or an int32 can be passed as well as a float.
  struct Edge {
    const char* what;
    const char* quantity;
    const char* kind;
    std::int32_t start, time;
    textio::Value value;
    float phase;
    const char* at59;  // columns 59-68 (value), then 75-85 (phase) when given
    const char* at75;
    const char* at43;  // start time, columns 43-49
    const char* at51;  // time, columns 51-57
    const char* unit;  // the unit of the diagnostic, "" for none
  };
  // 999999.9 fills the eight amps columns and 1e6 does not. -99999.99f prints as -99999.992
  // because of float precision. 863999 is day 9 at 23:59:59, and a start of -1 overflows only the
  // last two digits.
  const Edge edges[] = {
      {"widest amps", "CURRENT ", "MAX-INST", 0, 0, 999999.9f, 0, "999999.9  ", nullptr, "       ", "0000000", ""},
      {"amps too wide", "CURRENT ", "MAX-INST", 0, 0, 1e6f, 0, "********  ", nullptr, "       ", "0000000", "-1"},
      {"widest kV", "VOLTAGE ", "AVERAGE ", 0, 0, -99999.99f, 0, "-99999.992", nullptr, "0000000", "0000000", ""},
      {"kV as a double too wide", "VOLTAGE ", "AVERAGE ", 0, 0, 1e6, 0, "**********", nullptr, "0000000", "0000000",
       "-1"},
      {"not a number", "CURRENT ", "AVERAGE ", 0, 0, std::nanf(""), 0, "     NaN  ", nullptr, "0000000", "0000000",
       ""},
      {"a whole number in a fixed field", "CURRENT ", "MAX-INST", 0, 0, std::int32_t{7}, 0, "     7.0  ", nullptr,
       "       ", "0000000", ""},
      {"phase too wide", "CURRENT ", "SNAPSHOT", 0, 0, 1.0f, 10000.0f, "     1.0  ", "****** DEG ", "       ",
       "0000000", "-1"},
      {"last time of day 9", "CURRENT ", "MAX-AV  ", 0, 863999, 1.0f, 0, "     1.0  ", nullptr, "0000000",
       "9235959", ""},
      {"negative start time", "CURRENT ", "MAX-AV  ", -1, 0, 1.0f, 0, "     1.0  ", nullptr, "00000**", "0000000",
       "-1"},
      {"day 10 of the time", "CURRENT ", "MAX-INST", 0, 864000, 1.0f, 0, "     1.0  ", nullptr, "       ",
       "*000000", "23"},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    // The error stream is emptied so each case sees only its own diagnostics.
    err.str("");
    WriteResultRecord(*st, "BRANCH-S", e.quantity, e.kind, "AB12", e.start, e.time, e.value, e.phase);
    // The last line is the record just written; each substr offset is the column minus one.
    const std::string got = lines(UNIT_D3).back();
    ASSERT_EQ(got.size(), 93u);
    EXPECT_EQ(got.substr(42, 7), e.at43);
    EXPECT_EQ(got.substr(50, 7), e.at51);
    EXPECT_EQ(got.substr(58, 10), e.at59);
    EXPECT_EQ(got.substr(74, 11), e.at75 ? e.at75 : "           ");
    EXPECT_EQ(got.substr(85), "REF00001");
    const std::string diagnostics = err.str();
    // An empty unit means no diagnostic. Otherwise, find equal to rfind shows exactly one (63)
    // line, naming unit -1 for text built in memory or 23 for the day overflow.
    if (*e.unit == '\0') {
      EXPECT_EQ(diagnostics, "");
    } else {
      EXPECT_EQ(diagnostics.find("(63)"), diagnostics.rfind("(63)")) << diagnostics;  // one line
      EXPECT_NE(diagnostics.find(std::string("unit ") + e.unit + ","), std::string::npos) << diagnostics;
    }
  }
}

TEST_F(ReportRecords, TheIdentifierWidthCutsTheIdentifierAndKeepsTheColumnsAfterIt) {
  // With kAverageLabelWidth the label gets columns 28 to 41; without it only the first four
  // characters are kept. Either way the columns from 43 on stay put, and the double 1.5 prints
  // like the float 1.5f.
  WriteResultRecord(*st, "SUPPLYPT", "MW-IMP  ", "AVERAGE ", "FD01+FD02", 3600, 7200, 1.5, 0.0f, kAverageLabelWidth);
  WriteResultRecord(*st, "SUPPLYPT", "MW-IMP  ", "AVERAGE ", "FD01+FD02", 3600, 7200, 1.5f, 0.0f);
  // A blank FILEREF still fills column 86 on with eight blanks.
  st->opt.FILEREF.blank();
  // A 17-character label is cut to its first 14. -0.0004 prints as -0.000 with its sign, and 60
  // seconds show as 0000100.
  WriteResultRecord(*st, "METERING", "MVAR-IMP", "AVERAGE ", "M1  +M2  +M3  +M4", 0, 60, -0.0004, 0.0f,
                    kAverageLabelWidth);
  const auto got = lines(UNIT_D3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], cols({{1, "SUPPLYPT"}, {10, "MW-IMP  "}, {19, "AVERAGE "}, {28, "FD01+FD02     "},
                          {43, "0010000"}, {51, "0020000"}, {59, "     1.500"}, {70, "MW  "}, {86, "REF00001"}}));
  EXPECT_EQ(got[1], cols({{1, "SUPPLYPT"}, {10, "MW-IMP  "}, {19, "AVERAGE "}, {28, "FD01           "},
                          {43, "0010000"}, {51, "0020000"}, {59, "     1.500"}, {70, "MW  "}, {86, "REF00001"}}));
  EXPECT_EQ(got[2], cols({{1, "METERING"}, {10, "MVAR-IMP"}, {19, "AVERAGE "}, {28, "M1  +M2  +M3  "},
                          {43, "0000000"}, {51, "0000100"}, {59, "    -0.000"}, {70, "MVAR"}, {86, "        "}}));
  for (const auto& line : got) EXPECT_EQ(line.size(), 93u);
}

TEST_F(ReportRecords, FlowRecordColumns) {
  const Complex v{25000.0f, 0.0f}, i{100.0f, -50.0f}, i2{0.0f, 30.0f};
  // The four times are day, hours, minutes and seconds, so {0, 1, 2, 3} gives 0010203. P and Q
  // come from V times the conjugate of I: 25000 × (100 + 50j) = 2.5e6 + 1.25e6j, and the current
  // is shown as magnitude and angle.
  WriteFlowRecord(*st, "AB12", "BS", " ", {0, 1, 2, 3}, v, i, i, "REF00001");
  // The third argument lands in column 9. For TR the second current is added at columns 68 and 77,
  // where 0 + 30j gives 30.0 at 90 degrees.
  WriteFlowRecord(*st, "TX1", "TR", "C", {0, 1, 2, 3}, v, i, i2, "REF00001");
  WriteFlowRecord(*st, "SP1", "SP", " ", {1, 0, 0, 0}, v, i, i2, "        ");
  const auto got = lines(UNIT_D4);
  ASSERT_EQ(got.size(), 3u);
  // P = 2.5 MW, Q = 1.25 MVAr, 25 kV at 0 degrees, 111.8 A at -26.6 degrees.
  EXPECT_EQ(got[0], cols({{1, "AB12"}, {6, "BS"}, {11, "0010203"}, {19, "   2.500"}, {28, "   1.250"},
                          {37, " 25.000"}, {45, "   0.0"}, {52, "   111.8"}, {61, " -26.6"}, {84, "REF00001"}}));
  EXPECT_EQ(got[1], cols({{1, "TX1 "}, {6, "TR"}, {9, "C"}, {11, "0010203"}, {19, "   2.500"}, {28, "   1.250"},
                          {37, " 25.000"}, {45, "   0.0"}, {52, "   111.8"}, {61, " -26.6"}, {68, "    30.0"},
                          {77, "  90.0"}, {84, "REF00001"}}));
  // The second current is used only for "TR"; a blank reference still
  // fills columns 84-91.
  EXPECT_EQ(got[2], cols({{1, "SP1 "}, {6, "SP"}, {11, "1000000"}, {19, "   2.500"}, {28, "   1.250"},
                          {37, " 25.000"}, {45, "   0.0"}, {52, "   111.8"}, {61, " -26.6"}, {84, "        "}}));
  // Flow lines are 91 columns, two shorter than result lines.
  for (const auto& line : got) EXPECT_EQ(line.size(), 91u);
}

}  // namespace
}  // namespace zelk::increment_test
