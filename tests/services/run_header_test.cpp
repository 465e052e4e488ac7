// The run header and its block at the top of a file.

#include <gtest/gtest.h>

#include <string>

#include "frame/main_program.hpp"
#include "services/file_creators.hpp"
#include "support/run_support.hpp"

namespace zelk {
namespace {

using test::pad;

TEST(RunHeader, FiveLinesOf100CharactersAndTheEightLineBlock) {
  test::InProcessRun r;
  r.dir.write("out.txt", "");
  const test::RunResult res = r.call([](RunState& st) {
    SetVersion(st.frame.VERSION);
    SetRunDateTime(st, {"20260307", "091502.999"});
    const std::string title64(64, 'T');
    BuildRunHeader(st, {"01/02/26", "23:59:59", title64, std::string("V1\0\0 ok ", 8)});
    ASSERT_EQ(st.files.open(30, "out.txt", textio::OpenMode::OpenOrCreate, textio::FileKind::Text), 0);
    WriteRunHeader(st, 30);
    st.files.close(30);
  });
  ASSERT_EQ(res.status, 0) << res.err;
  const auto& h = r.state().frame.RUNHDR;
  EXPECT_EQ(h(1).view(), pad("PELTAR/TAVO electrical outputs program ZELK  (version CN-1040)  Run on 07/03/26 at 09:15:02", 100));
  EXPECT_EQ(h(2).view(), pad("Simulation details:", 100));
  EXPECT_EQ(h(3).view(), pad("   Simulation was run on 01/02/26 at 23:59:59", 100));
  EXPECT_EQ(h(4).view(), pad("   Run title: " + std::string(64, 'T'), 100));
  EXPECT_EQ(h(5).view(), pad(std::string("   Simulator version V1\0\0 ok ", 29), 100));

  const auto lines = test::crlfLines(r.dir.read("out.txt"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], h(1).view());
  EXPECT_EQ(lines[1], "");
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(lines[k], h(k).view());
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "");
}

TEST(RunHeader, ShortTitleLeavesBlanksToColumn100) {
  test::InProcessRun r;
  r.call([](RunState& st) {
    SetVersion(st.frame.VERSION);
    BuildRunHeader(st, {"d", "t", "SHORT", "v"});
  });
  const auto& h = r.state().frame.RUNHDR;
  // Each one-letter date and time field is right-justified in 8 columns: seven blanks and then the
  // letter.
  EXPECT_EQ(h(3).view(), pad("   Simulation was run on        d at        t", 100));  // A8 right-justifies
  EXPECT_EQ(h(4).view(), pad("   Run title: SHORT", 100));
}

}  // namespace
}  // namespace zelk
