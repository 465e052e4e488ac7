#pragma once
// The start of a run's reading, for tests of the reader and of what follows
// it: DIR/NAME.yaf opened as the electrical output file and DIR/NAME.lst as
// the listing, the way a run opens them, then the network description read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/run_state.hpp"
#include "simfile/simfile.hpp"

namespace zelk::test {

// 0 when both files opened, else the first failing open's status.
inline int openYafAndListing(RunState& st, const std::filesystem::path& dir, std::string_view name = "t") {
  const std::string base = (dir / name).string();
  const int yaf = st.files.open(UNIT_YAF, base + ".yaf", textio::OpenMode::Existing, textio::FileKind::Binary);
  const int lst = st.files.open(UNIT_LST, base + ".lst", textio::OpenMode::OpenOrCreate, textio::FileKind::Text);
  return yaf != 0 ? yaf : lst;
}

inline void openAndReadNetwork(RunState& st, const std::filesystem::path& dir, std::string_view name = "t") {
  EXPECT_EQ(openYafAndListing(st, dir, name), 0);
  ReadNetwork(st);
}

}  // namespace zelk::test
