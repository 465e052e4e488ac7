#pragma once
// In-process fixture for the report writers of the increment results: a
// run state whose report files are opened in a fresh folder, and the lines
// read back from them.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_state.hpp"
#include "support/run_support.hpp"

namespace zelk::test {

class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override { st = std::make_unique<RunState>(out, err); }
  void TearDown() override { st.reset(); }

  std::string name(int unit) const { return "unit" + std::to_string(unit) + ".txt"; }

  // Opens a report file as the file creators would, without its run header.
  void open(int unit) {
    ASSERT_EQ(st->files.open(unit, (dir_ / name(unit)).string(), textio::OpenMode::New, textio::FileKind::Text), 0);
  }

  // The lines of a file so far; every line must end with CR LF.
  std::vector<std::string> lines(int unit) {
    st->files.flushAll();
    return crlfLines(dir_.read(name(unit)));
  }

  std::ostringstream out, err;
  std::unique_ptr<RunState> st;

 private:
  TempDir dir_;
};

// Columns from..to (1-based, both included) of a line; blanks past its end.
inline std::string cols(const std::string& line, int from, int to) {
  std::string padded = line;
  if (padded.size() < static_cast<std::size_t>(to)) padded.resize(static_cast<std::size_t>(to), ' ');
  return padded.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace zelk::test
