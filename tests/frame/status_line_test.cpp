// The status line through the real program: standard output and error on a
// pseudo-terminal, and the same run with them in files. The run lasts over a
// second because its control file is a pipe whose cards come late: the run
// waits for them after its first pass. And a whole run in-process, with a
// clock that makes every phase last over a second.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

using test::RunResult;
using test::TempDir;

using test::kCompleted;

// A pseudo-terminal `columns` wide that passes bytes as they are; what the
// program shows on it is collected until every holder of its other end has
// closed it.
class Terminal {
 public:
  explicit Terminal(int columns) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    termios t{};
    ::tcgetattr(slave_, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no LF to CR LF
    ::tcsetattr(slave_, TCSANOW, &t);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(slave_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
          shown_.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;  // EIO: no one holds the terminal any more
        }
      }
    });
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  // Everything shown, once the program has ended.
  std::string shown() {
    ::close(slave_);
    slave_ = -1;
    reader_.join();
    return shown_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::string shown_;
};

// A run of 20 increments (01:00:00 to 01:03:10) whose control file
// `sim.vuf` is a pipe: its cards (none) come 1.3 s after the run has opened
// it, and the run reads it to its end before the second pass. Without cards
// the train summary has a number too wide for its field: one line on
// standard error at the end of the run.
struct LateRun {
  TempDir d;

  RunResult run(const std::map<std::string, std::string>& env, int terminal) {
    test::writeYaf(d / "sim.yaf", test::smallScenario(20));
    if (::mkfifo((d / "sim.vuf").c_str(), 0600) != 0) ADD_FAILURE() << "no pipe";
    std::thread cards([&] {
      const int fd = test::openFifoForWriting(d / "sim.vuf");
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      if (fd >= 0) ::close(fd);
    });
    const RunResult res = test::runZelk({"sim"}, d.path(), env, [terminal] {
      if (terminal < 0) return;
      ::dup2(terminal, 1);
      ::dup2(terminal, 2);
    });
    cards.join();
    return res;
  }
  std::string errLines() const {
    return "zelk: error (63): output conversion error, unit 10, file " + (d / "sim.zelk.vlt").string() + "\r\n";
  }
};

// What a terminal shows, taken apart: the texts of the status line drawn
// ("\r" and the text), its erasures ("\r", blanks, "\r") and every other
// byte.
struct Shown {
  std::vector<std::string> drawn;
  std::string rest;
  bool lineOverStatus = false;  // a byte of another line while the status line stood
  bool shortErase = false;      // an erasure narrower than what stood
  bool standsAtEnd = false;
};

Shown takeApart(const std::string& s) {
  Shown r;
  std::size_t standing = 0;  // width of the status line that stands; 0: none
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) {
      const std::size_t j = std::min(s.find('\r', i + 1), s.size());
      const std::string seg = s.substr(i + 1, j - i - 1);
      const bool blanks = !seg.empty() && seg.find_first_not_of(' ') == std::string::npos;
      if (blanks && j < s.size() && (j + 1 == s.size() || s[j + 1] != '\n')) {
        if (seg.size() < standing) r.shortErase = true;
        standing = 0;
        i = j + 1;
      } else {
        r.drawn.push_back(seg);
        standing = std::max(standing, seg.size());
        i = j;
      }
      continue;
    }
    if (standing > 0) r.lineOverStatus = true;
    r.rest += s[i++];
  }
  r.standsAtEnd = standing > 0;
  return r;
}

TEST(StatusLineRun, OnATerminalTheLineIsDrawnAndErasedAroundEveryOtherLine) {
  Terminal term(80);
  ASSERT_TRUE(term.ready()) << "no pseudo-terminal on this system";
  LateRun run;
  const RunResult res = run.run({{"TERM", "xterm"}}, term.slave());
  const std::string shown = term.shown();
  EXPECT_EQ(res.status, 0);
  const Shown s = takeApart(shown);
  EXPECT_EQ(s.rest, run.errLines() + kCompleted) << "every other line as without it";
  EXPECT_FALSE(s.lineOverStatus);
  EXPECT_FALSE(s.shortErase);
  EXPECT_FALSE(s.standsAtEnd) << "erased at the end";
  ASSERT_FALSE(s.drawn.empty()) << testing::PrintToString(shown);
  // "zelk: second pass, 01:0[0-3]:[0-5]0 of 01:03:10 simulated, file N% read, 0:0N spent", blanks after.
  const auto secondPass = [](const std::string& t) {
    std::size_t i = 0;
    const auto text = [&](std::string_view w) {
      if (t.compare(i, w.size(), w) != 0) return false;
      i += w.size();
      return true;
    };
    const auto digit = [&](char lo, char hi) {
      if (i >= t.size() || t[i] < lo || t[i] > hi) return false;
      ++i;
      return true;
    };
    if (!text("zelk: second pass, 01:0") || !digit('0', '3') || !text(":") || !digit('0', '5') ||
        !text("0 of 01:03:10 simulated, file ") || !digit('0', '9'))
      return false;
    while (digit('0', '9')) {
    }
    if (!text("% read, 0:0") || !digit('0', '9') || !text(" spent")) return false;
    return t.find_first_not_of(' ', i) == std::string::npos;
  };
  EXPECT_TRUE(std::any_of(s.drawn.begin(), s.drawn.end(), secondPass))
      << testing::PrintToString(s.drawn);
  for (const std::string& t : s.drawn) EXPECT_LT(t.size(), 80u) << t;
}

TEST(StatusLineRun, NothingMoreWhereStandardErrorIsAFileOrADumbTerminal) {
  LateRun toFiles;
  const RunResult files = toFiles.run({{"TERM", "xterm"}}, -1);
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out, kCompleted);
  EXPECT_EQ(files.err, toFiles.errLines());

  Terminal term(80);
  ASSERT_TRUE(term.ready()) << "no pseudo-terminal on this system";
  LateRun onDumb;
  const RunResult dumb = onDumb.run({{"TERM", "dumb"}}, term.slave());
  EXPECT_EQ(dumb.status, 0);
  EXPECT_EQ(term.shown(), onDumb.errLines() + kCompleted);
}

TEST(StatusLineRun, EveryPhaseOfARunThatHasLastedASecondIsShown) {
  // Each look at the clock finds it 0.3 s on: the line is drawn at every
  // look from the second on, in each pass and for each report at the end.
  test::InProcessRun r({"sim"});
  test::writeYaf(r.dir / "sim.yaf", test::smallScenario(20));
  r.dir.write("sim.vuf", "MINMAX VALUES REQUIRED\n");
  double now = 0;
  r.state().progress.start(80, [&] { return now += 0.3; });
  const RunResult res = r.run();
  EXPECT_EQ(res.status, 0);
  const Shown s = takeApart(res.err);
  EXPECT_FALSE(s.lineOverStatus);
  EXPECT_FALSE(s.standsAtEnd);
  for (const std::string& l : test::crlfLines(s.rest)) EXPECT_TRUE(l.starts_with("zelk: error (63): ")) << l;
  const auto shown = [&](std::string_view head) {
    return std::any_of(s.drawn.begin(), s.drawn.end(), [&](const std::string& t) { return t.starts_with(head); });
  };
  for (const char* head : {"zelk: first pass, 01:0", "zelk: second pass, 01:0", "zelk: end of run: train summary, 0:",
                           "zelk: end of run: maximum/minimum report, 0:"})
    EXPECT_TRUE(shown(head)) << head << testing::PrintToString(s.drawn);
}

}  // namespace
}  // namespace zelk
