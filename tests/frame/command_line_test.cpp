// The command line as a newcomer meets it, through the real program: the
// usage text of --help and -h, the version line, an unknown option, and the
// line that says what was wanted when no file is named.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

using test::RunResult;
using test::TempDir;

const std::string kHint =
    "zelk: no single simulation name given and SHFILE1 not set: run \"zelk NAME\" beside NAME.yaf and NAME.vuf, "
    "or see \"zelk --help\"\r\n";

// A folder with an earlier run's fatal-error log and a simulation's inputs:
// a run that touches no file leaves exactly these.
struct Folder {
  TempDir d;
  Folder() {
    d.write("FatalZelkError.log", "an earlier run's log\r\n");
    test::writeYaf(d / "sim.yaf", test::smallScenario(2));
    d.write("sim.vuf", "");
  }
  std::vector<std::string> files() const { return d.files(); }
};

TEST(CommandLine, HelpWritesTheUsageTextAndTouchesNoFile) {
  std::string first;
  for (const char* arg : {"--help", "-h", "--help   "}) {
    Folder f;
    const auto before = f.files();
    const RunResult res = test::runZelk({arg}, f.d.path());
    EXPECT_EQ(res.status, 0) << arg;
    EXPECT_EQ(res.err, "") << arg;
    EXPECT_EQ(f.files(), before) << arg;
    EXPECT_EQ(f.d.read("FatalZelkError.log"), "an earlier run's log\r\n") << arg;
    if (first.empty()) first = res.out;
    EXPECT_EQ(res.out, first) << arg << ": the same text";
  }
  // One screen: at most 24 lines of fewer than 80 characters, each with CR LF.
  const std::vector<std::string> lines = test::crlfLines(first);
  EXPECT_LE(lines.size(), 24u);
  for (const std::string& l : lines) EXPECT_LT(l.size(), 80u) << l;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Usage: zelk NAME        in the folder of NAME.yaf and NAME.vuf");
  EXPECT_EQ(lines.back(), "See \"man zelk\" for the rest, and \"man 5 zelk.vuf\" for the keycards.");
  for (const char* word : {"SHFILE1", "--version", "NAME.zelk.lst", "Exit status", "FatalZelkError.log"})
    EXPECT_NE(first.find(word), std::string::npos) << word;
}

TEST(CommandLine, ASoleArgumentBeginningWithTwoDashesIsAnOptionOrRefusedAndTouchesNoFile) {
  // Each in a folder that also holds the inputs of a simulation named --sim.
  const std::string version = "PELTAR/TAVO zelk CN-1040 \r\n";
  const auto unknown = [](const std::string& arg) {
    return "zelk: unknown option \"" + arg + "\"; see \"zelk --help\"\r\n";
  };
  struct Case {
    std::string arg;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"--version", 0, version, ""},
      {"--version   ", 0, version, ""},
      {"-version", 0, version, ""},
      {"--verbose", 2, "", unknown("--verbose")},
      {"--VERSION", 2, "", unknown("--VERSION")},
      {"--HELP", 2, "", unknown("--HELP")},
      {"--", 2, "", unknown("--")},
      {"--sim", 2, "", unknown("--sim")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Folder f;
    test::writeYaf(f.d / "--sim.yaf", test::smallScenario(2));
    f.d.write("--sim.vuf", "");
    const auto before = f.files();
    const RunResult res = test::runZelk({c.arg}, f.d.path());
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(f.files(), before);
    EXPECT_EQ(f.d.read("FatalZelkError.log"), "an earlier run's log\r\n");
  }
}

TEST(CommandLine, BesideAnotherArgumentAnOptionNamesNothing) {
  for (const char* option : {"--help", "--version", "--verbose"}) {
    SCOPED_TRACE(option);
    Folder f;
    const RunResult res = test::runZelk({option, "sim"}, f.d.path());
    EXPECT_EQ(res.status, 10029 & 0xFF);
    EXPECT_EQ(res.err, kHint);
  }
}

TEST(CommandLine, WithNothingNamedOneLineSaysWhatWasWantedAndTheRunGoesOnAsBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool hint;
    int status;
  };
  const Case cases[] = {
      {"no argument, SHFILE1 unset", {}, {}, true, 10029 & 0xFF},
      {"no argument, SHFILE1 blank", {}, {{"SHFILE1", "    "}}, true, 10029 & 0xFF},
      {"two arguments", {"sim", "sim"}, {}, true, 10029 & 0xFF},
      {"no argument, SHFILE1 set", {}, {{"SHFILE1", "run.lst"}}, false, 99},
      {"a simulation name", {"nosuch"}, {}, false, 1},
  };
  for (const Case& c : cases) {
    Folder f;
    const RunResult res = test::runZelk(c.args, f.d.path(), c.env);
    EXPECT_EQ(res.status, c.status) << c.what;
    EXPECT_EQ(res.err, c.hint ? kHint : "") << c.what;
    if (c.status == (10029 & 0xFF)) {
      // As before: the listing's blank name in the fatal-error log.
      EXPECT_EQ(res.out, "A fatal error has occurred; see FatalZelkError.log for details\r\n") << c.what;
      EXPECT_NE(f.d.read("FatalZelkError.log").find("Routine  : OPENED/lst"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace zelk
