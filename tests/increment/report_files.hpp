#pragma once
// In-process fixture for the report writers of the increment results: a
// run state whose report files are opened in a fresh folder, and the lines
// read back from them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/run_state.hpp"

namespace zelk::test {

class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("zelk-reports-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    st = std::make_unique<RunState>(out, err);
  }
  void TearDown() override {
    st.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string pathOf(int unit) const { return (dir_ / ("unit" + std::to_string(unit) + ".txt")).string(); }

  // Opens a report file as the file creators would, without its run header.
  void open(int unit) {
    ASSERT_EQ(st->files.open(unit, pathOf(unit), textio::OpenMode::New, textio::FileKind::Text), 0);
  }

  // The lines of a file so far; every line must end with CR LF.
  std::vector<std::string> lines(int unit) {
    st->files.flushAll();
    std::ifstream in(pathOf(unit), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<std::string> result;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "unit " << unit << ": last line without CR LF: " << text.substr(pos);
        break;
      }
      result.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    return result;
  }

  bool exists(int unit) const { return std::filesystem::exists(pathOf(unit)); }

  std::ostringstream out, err;
  std::unique_ptr<RunState> st;

 private:
  std::filesystem::path dir_;
};

// Columns from..to (1-based, both included) of a line; blanks past its end.
inline std::string cols(const std::string& line, int from, int to) {
  std::string padded = line;
  if (padded.size() < static_cast<std::size_t>(to)) padded.resize(static_cast<std::size_t>(to), ' ');
  return padded.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace zelk::test
