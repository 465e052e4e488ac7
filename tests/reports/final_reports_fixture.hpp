#pragma once
// A run state with its report files in a temporary folder, for the tests of
// the RMS report, the train summary and the maximum/minimum report.

#include <string>
#include <string_view>
#include <vector>

#include "common/run_files.hpp"
#include "support/report_fixture.hpp"

namespace zelk::reports_test {

using test::cols;

// Every file of the run's table is named in the temporary folder as the
// file set-up names it for simulation "run" ("run" and the file's name
// ending), so that OpenFile and DFHDR create each report under its name.
class ReportFixture : public test::RunStateFixture {
 protected:
  void SetUp() override {
    RunStateFixture::SetUp();
    for (const RunFile& f : kRunFiles) st->frame.FILNAM(f.slot) = path(nameOf(f.unit));
    for (int i = 1; i <= 5; ++i) st->frame.RUNHDR(i) = "HEADER LINE " + std::to_string(i);
  }

  static std::string nameOf(int unit) { return "run" + std::string(FindRunFile(unit)->ending); }
  // Opens a file of the run directly, without its run header.
  void openUnit(int unit) { openFile(unit, nameOf(unit)); }
  std::vector<std::string> lines(int unit) { return fileLines(nameOf(unit)); }
  bool exists(int unit) const { return dir.exists(nameOf(unit)); }
};

}  // namespace zelk::reports_test
