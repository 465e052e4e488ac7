#pragma once
// A run state with its report files in a temporary folder, for the tests of
// the RMS report, the train summary and the maximum/minimum report.

#include <string>
#include <string_view>
#include <vector>

#include "support/report_fixture.hpp"

namespace zelk::reports_test {

using test::cols;

class ReportFixture : public test::RunStateFixture {
 protected:
  void SetUp() override {
    RunStateFixture::SetUp();
    // The names OpenFile and DFHDR create the files under.
    st->frame.FILNAM(SLOT_RMS) = path("run.zelk.rms");
    st->frame.FILNAM(SLOT_VLT) = path("run.zelk.vlt");
    st->frame.FILNAM(SLOT_MXN) = path("run.zelk.mxn");
    st->frame.FILNAM(SLOT_D1) = path("run.zelk.d1");
    st->frame.FILNAM(SLOT_D1 + 2) = path("run.zelk.d3");
    for (int i = 1; i <= 5; ++i) st->frame.RUNHDR(i) = "HEADER LINE " + std::to_string(i);
  }

  void openUnit(int unit, std::string_view name) { openFile(unit, name); }
  std::vector<std::string> lines(std::string_view name) { return fileLines(name); }
};

}  // namespace zelk::reports_test
