#pragma once
// A run state for in-process tests of report writers: its files are opened in
// a fresh temporary folder and read back line by line.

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

namespace zelk::test {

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

// Columns from..to (1-based, both included) of a line; blanks past its end.
inline std::string cols(const std::string& line, int from, int to) {
  std::string padded = line;
  if (padded.size() < static_cast<std::size_t>(to)) padded.resize(static_cast<std::size_t>(to), ' ');
  return padded.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// `s` right-justified in `width` columns.
inline std::string rj(std::string_view s, std::size_t width) { return std::string(width - s.size(), ' ') + std::string(s); }

class RunStateFixture : public ::testing::Test {
 protected:
  std::ostringstream out, err;
  std::unique_ptr<RunState> st;
  TempDir dir;

  textio::SystemCalls* calls = nullptr;  // the run state's calls into the system, where a test gives its own

  void SetUp() override {
    st = calls ? std::make_unique<RunState>(out, err, *calls) : std::make_unique<RunState>(out, err);
  }
  void TearDown() override { st.reset(); }

  std::string path(std::string_view name) const { return (dir / name).string(); }

  // Opens a text file directly (not through the file creators), so that it
  // holds no run header.
  void openFile(int unit, std::string_view name) {
    ASSERT_EQ(0, st->files.open(unit, path(name), textio::OpenMode::New, textio::FileKind::Text));
  }

  // The lines of a file so far, each of which must end with CR LF.
  std::vector<std::string> fileLines(std::string_view name) {
    st->files.flushAll();
    return crlfLines(dir.read(name));
  }

  // The same for a file named after its unit.
  void openUnit(int unit) { openFile(unit, unitFile(unit)); }
  std::vector<std::string> lines(int unit) { return fileLines(unitFile(unit)); }

 private:
  static std::string unitFile(int unit) { return "unit" + std::to_string(unit); }
};

}  // namespace zelk::test
