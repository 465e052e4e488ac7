#pragma once
// A run state with its report files in a temporary folder, for the tests of
// the RMS report, the train summary and the maximum/minimum report.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_state.hpp"
#include "support/run_support.hpp"
#include "textio/files.hpp"

namespace zelk::reports_test {

// A line built from texts placed at 1-based columns, blanks between them.
inline std::string cols(std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string line;
  for (const auto& [col, text] : parts) {
    const std::size_t at = static_cast<std::size_t>(col - 1);
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line;
}

class ReportFixture : public ::testing::Test {
 protected:
  std::ostringstream out, err;
  std::unique_ptr<RunState> st;
  test::TempDir dir;

  void SetUp() override {
    st = std::make_unique<RunState>(out, err);
    // The names OpenFile and DFHDR create the files under.
    st->frame.FILNAM(SLOT_RMS) = path("run.zelk.rms");
    st->frame.FILNAM(SLOT_VLT) = path("run.zelk.vlt");
    st->frame.FILNAM(SLOT_MXN) = path("run.zelk.mxn");
    st->frame.FILNAM(SLOT_D1) = path("run.zelk.d1");
    st->frame.FILNAM(SLOT_D1 + 2) = path("run.zelk.d3");
    for (int i = 1; i <= 5; ++i) st->frame.RUNHDR(i) = "HEADER LINE " + std::to_string(i);
  }

  void TearDown() override { st.reset(); }

  std::string path(std::string_view name) const { return (dir / name).string(); }

  // Opens a report file directly, so that it holds no run header.
  void openUnit(int unit, std::string_view name) {
    ASSERT_EQ(0, st->files.open(unit, path(name), textio::OpenMode::New, textio::FileKind::Text));
  }

  // The lines of a file, each of which must end with CR LF.
  std::vector<std::string> lines(std::string_view name) {
    st->files.flushAll();
    return test::crlfLines(dir.read(name));
  }
};

}  // namespace zelk::reports_test
