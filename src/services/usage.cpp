/*
 * Writes the help text of zelk --help: the 24 lines of kUsage go to standard output one after
 * another, each as a record of its own, so the screen shows them in the array's order with nothing
 * added.
 */
#include "services/usage.hpp"

#include <string_view>

namespace zelk {

namespace {

// One screen at most: 24 lines of fewer than 80 characters. The exit
// statuses are the groups of the README's table and of the manual page.
constexpr std::string_view kUsage[] = {
    "Usage: zelk NAME        in the folder of NAME.yaf and NAME.vuf",
    "       zelk             with every file named by its SHFILE variable",
    "       zelk --version   the version line (or -version); --help, -h: this text",
    "zelk reads a train simulation's electrical output file (NAME.yaf) and a",
    "control file of 72-column keycards (NAME.vuf) and writes the listing",
    "NAME.zelk.lst and what the keycards ask for: the reports NAME.zelk.rms,",
    ".pwr, .vlt, .hvt, .mxn, .snp, the data files .d1 to .d4, the train steps",
    ".ds1 to .ds5. With no argument, or two or more, every name comes from a",
    "variable: SHFILE1 listing, SHFILE2 control file, SHFILE3 electrical output",
    "file, SHFILE5 6 7 8 10 12 reports, SHFILE21 to 24, SHFILE41 to 45.",
    "Exit status (the system hands on its low eight bits: 999 shows as 231):",
    "  0              run completed; --version, -version; --help",
    "  1              NAME.yaf not found, or a network too large for the tables",
    "  2              an unknown option: a sole argument beginning with --",
    "  99             the control file not found",
    "  999            control data errors, or a control file not read to its end",
    "  67, 68         a damaged SVC or train checkpoint record",
    "  10000 + N      a file not created, opened or deleted: FatalZelkError.log",
    "  111, 789, 790  a file number outside a creator's set: FatalZelkError.log",
    "  9, 10, 24, 29, 30, 38, 39, 42, 43, 64, 66, 67",
    "                 failed input or output: \"zelk: severe (N)\" on standard error",
    "  41, 8          memory ran out; an internal failure",
    "  128 + N        stopped by a signal: 130 SIGINT, 143 SIGTERM, 129 SIGHUP",
    "See \"man zelk\" for the rest, and \"man 5 zelk.vuf\" for the keycards.",
};

}  // namespace

void WriteUsage(RunState& st) {
  // A single A edit descriptor: each write takes one string and ends the record, so each kUsage
  // entry becomes exactly one output line; being a function-local static, the layout is parsed
  // once, on the first call.
  static const textio::Layout L("(A)");
  // The exit statuses are only text here; the table's 999 showing as 231 follows from 999 − 3 ×
  // 256 = 231, the low eight bits the system keeps.
  for (std::string_view line : kUsage) st.files.write(textio::UNIT_STDOUT, L, {line});
}

}  // namespace zelk
