#include "common/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_files.hpp"
#include "support/run_support.hpp"
#include "yafwrite/yaf_format.hpp"

namespace zelk {
namespace {

// The status line of a file table with string streams, driven by a clock
// the test sets.
struct Line {
  std::ostringstream out, err;
  textio::Files files{out, err};
  std::int32_t INCSEC = 3600, ENDSEC = 0;
  Progress progress{files, INCSEC, ENDSEC};
  double now = 100.0;
  int looks = 0;  // reads of the clock

  void start(int columns = 80) {
    progress.start(columns, [this] {
      ++looks;
      return now;
    });
  }
  // Ticks until the next read of the clock, at `t` seconds of the run.
  void lookAt(double t, Pass p = Pass::First) {
    now = 100.0 + t;
    const int before = looks;
    for (int i = 0; i < (1 << 22) && looks == before; ++i) progress.tick(p, 0);
    ASSERT_GT(looks, before) << "no look at the clock";
  }
  std::string takeErr() {
    std::string s = err.str();
    err.str("");
    return s;
  }
};

std::string drawn(const std::string& text) { return "\r" + text; }
std::string erased(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

TEST(StatusLine, NeverStartedItCountsAndDrawsNothing) {
  Line l;
  for (int i = 0; i < 100000; ++i) {
    l.progress.tick(Pass::First, 0);
    l.progress.tick(Pass::Second, 0);
  }
  l.files.write(textio::UNIT_STDERR, textio::Layout::fromRunTimeText("(\"x\")"));
  EXPECT_EQ(l.looks, 0);
  EXPECT_EQ(l.err.str(), "x\r\n");
}

TEST(StatusLine, ShowsAfterTheFirstSecondAndRedrawsAtMostFourTimesASecond) {
  Line l;
  l.start();
  l.lookAt(0.5);
  l.lookAt(1.0);
  EXPECT_EQ(l.takeErr(), "") << "within the first second";
  l.INCSEC = 3610;
  l.lookAt(1.01);
  const std::string first = "zelk: first pass, 01:00:10 simulated, file 0% read, 0:01 spent";
  EXPECT_EQ(l.takeErr(), drawn(first));
  l.lookAt(1.2);
  EXPECT_EQ(l.takeErr(), "") << "a quarter of a second has not passed";

  // Looks every 30 ms for ten seconds: 40 draws at most.
  int draws = 0;
  for (int k = 1; k <= 333; ++k) {
    l.lookAt(1.2 + 0.03 * k);
    const std::string e = l.takeErr();
    if (!e.empty()) ++draws;
  }
  EXPECT_GE(draws, 30);
  EXPECT_LE(draws, 40);
}

TEST(StatusLine, TheSecondPassShowsTheLastIncrementTimeAndFitsTheTerminal) {
  Line l;
  l.start(40);
  l.lookAt(2.0);
  l.takeErr();
  l.ENDSEC = 2 * 86400 + 7200;  // as the first pass left it
  l.INCSEC = 86400 + 59;
  l.lookAt(3.0, Pass::Second);
  // "zelk: second pass, 1d 00:00:59 of 2d 02:00:00 simulated, ..." cut to 39
  EXPECT_EQ(l.takeErr(), drawn("zelk: second pass, 1d 00:00:59 of 2d 02"));

  const struct {
    std::int32_t incsec;
    double spent;
    const char* text;
  } cases[] = {
      {0, 0.0, "zelk: first pass, 00:00:00 simulated, file 0% read, 0:00 spent"},
      {86399, 59.9, "zelk: first pass, 23:59:59 simulated, file 0% read, 0:59 spent"},
      {-3661, 3725.0, "zelk: first pass, -01:01:01 simulated, file 0% read, 1:02:05 spent"},
  };
  Line wide;
  wide.start(200);
  for (const auto& c : cases) {
    wide.INCSEC = c.incsec;
    EXPECT_EQ(wide.progress.text(Pass::First, c.spent, 0), c.text);
  }
}

TEST(StatusLine, IsErasedBeforeEveryOtherLineAndAtTheEnd) {
  Line l;
  l.start();
  l.INCSEC = 86400;
  l.lookAt(1.5);
  const std::string first = l.takeErr();
  ASSERT_EQ(first, drawn("zelk: first pass, 1d 00:00:00 simulated, file 0% read, 0:01 spent"));
  const std::size_t width = first.size() - 1;

  // A line on standard error: the status line goes first.
  l.files.write(textio::UNIT_STDERR, textio::Layout::fromRunTimeText("(\"zelk: error\")"));
  EXPECT_EQ(l.takeErr(), erased(width) + "zelk: error\r\n");

  // A shorter text drawn over a longer one leaves none of it.
  l.lookAt(2.0);
  EXPECT_EQ(l.takeErr(), first.substr(0, first.size() - 7) + "2 spent");
  l.INCSEC = 0;
  l.lookAt(2.5);
  EXPECT_EQ(l.takeErr(), drawn("zelk: first pass, 00:00:00 simulated, file 0% read, 0:02 spent") + "   ");

  // A line on standard output: the status line goes first.
  l.files.write(textio::UNIT_STDOUT, textio::Layout::fromRunTimeText("(\"Run completed.\")"));
  EXPECT_EQ(l.takeErr(), erased(width));
  EXPECT_EQ(l.out.str(), "Run completed.\r\n");

  // The ending erases it, and its status stays.
  l.lookAt(4.0);
  ASSERT_FALSE(l.takeErr().empty());
  EXPECT_EQ(l.files.finish(0), 0);
  EXPECT_EQ(l.takeErr(), erased(width - 3));
  EXPECT_EQ(l.files.finish(0), 0);
  EXPECT_EQ(l.takeErr(), "") << "erased once";
}

TEST(StatusLine, ShowsTheShareOfTheElectricalOutputFileRead) {
  test::TempDir d;
  yaf::Bytes bytes;
  const std::vector<std::byte> data(92, std::byte{1});
  yaf::appendFramed(bytes, data);
  yaf::appendFramed(bytes, data);
  yaf::appendFramed(bytes, data);
  yaf::appendFramed(bytes, data);
  d.write("run.yaf", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  Line l;
  ASSERT_EQ(l.files.open(UNIT_YAF, (d / "run.yaf").string(), textio::OpenMode::Existing, textio::FileKind::Binary), 0);
  const std::uint64_t record = bytes.size() / 4;  // each record with its two length words
  const auto shareAfter = [&](int records) { return l.progress.text(Pass::First, 0, records * record); };
  EXPECT_NE(shareAfter(0).find(", file 0% read,"), std::string::npos);
  EXPECT_NE(shareAfter(1).find(", file 25% read,"), std::string::npos);
  EXPECT_NE(shareAfter(3).find(", file 75% read,"), std::string::npos);
  EXPECT_NE(shareAfter(4).find(", file 100% read,"), std::string::npos);
}

}  // namespace
}  // namespace zelk
