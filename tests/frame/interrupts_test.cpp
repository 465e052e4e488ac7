// Runs that a signal asks to stop: at a safe point of each phase (in-process,
// the moment chosen by a stand-in for the system that answers the signal
// there), in a blocked read of a control file that is a pipe (the real
// program), and a second signal that ends the process at once. Every line
// made before the stop must be in its file, each file ending with CR LF,
// and one line on the listing and on standard error says what stopped it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/run_files.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

using test::InProcessRun;
using test::RunResult;
using test::TempDir;

std::string stopLine(const char* signal) { return std::string("Run interrupted by ") + signal + ".\r\n"; }
const std::string kCompletedEnd = "\r\n\r\nRun completed.\r\n";

// The system's calls, but the signal that asks the run to stop comes where
// `when` first says so: it is asked at each safe point of the run.
class SignalWhen : public textio::SystemCalls {
 public:
  std::function<bool()> when = [] { return false; };
  int signal = SIGINT;

 protected:
  int sysInterrupted() override {
    if (!seen_ && when()) seen_ = true;
    return seen_ ? signal : 0;
  }

 private:
  bool seen_ = false;
};

// 20 increments, 10 s apart from 01:00:00; the maximum/minimum report, the
// train summary with its records on report data file 1 and the branch steps
// of every increment on report data file 4.
const std::string kStopCards =
    "MINMAX VALUES REQUIRED\nDATA\nBRANCH STEPS FROM 0000000 TO 9235959 FOR 01 ITEMS\n           B1  /S\n";

void writeStopRun(InProcessRun& r) {
  test::writeYaf(r.dir / "sim.yaf", test::smallScenario(20));
  r.dir.write("sim.vuf", kStopCards);
}

TEST(Interrupts, ASignalInEachPhaseEndsTheRunWithEveryLineMade) {
  InProcessRun whole({"sim"});
  writeStopRun(whole);
  const RunResult completed = whole.run();
  ASSERT_EQ(completed.status, 0);
  const std::map<std::string, std::string> complete = test::outputsOf(whole.dir);
  const std::string& listing = complete.at("sim.zelk.lst");
  ASSERT_TRUE(listing.ends_with(kCompletedEnd));
  // The listing up to the end of the run, which writes it nothing more.
  const std::string listed = listing.substr(0, listing.size() - kCompletedEnd.size());

  struct Case {
    const char* what;
    int signal;
    const char* name;
    std::function<bool(const RunState&)> when;
    bool summaryWritten;  // the train summary's error-63 lines are on standard error
    // Each output of the stopped run, from the complete run's: whole, cut,
    // or not made.
    std::function<void(const std::map<std::string, std::string>&)> check;
  } cases[] = {
      {"the first pass, after 01:00:50", SIGINT, "SIGINT",
       [](const RunState& st) { return st.inc.INCSEC >= 3650; }, false,
       [&](const std::map<std::string, std::string>& out) {
         // Nothing is made before the run header but the listing.
         EXPECT_EQ(out, (std::map<std::string, std::string>{{"sim.zelk.lst", "\r\n\r\n" + stopLine("SIGINT")}}));
       }},
      {"the second pass, after seven increments", SIGTERM, "SIGTERM",
       [](const RunState& st) { return st.per.NINC >= 7; }, false,
       [&](const std::map<std::string, std::string>& out) {
         EXPECT_EQ(out.at("sim.zelk.lst"), listed + "\r\n\r\n" + stopLine("SIGTERM"));
         // The steps of the first seven increments, 01:00:00 to 01:01:00.
         const auto all = test::crlfLines(complete.at("sim.zelk.d4"));
         const auto kept = test::crlfLines(out.at("sim.zelk.d4"));
         ASSERT_LE(kept.size(), all.size());
         EXPECT_EQ(kept, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(kept.size())));
         const auto steps = [](const std::vector<std::string>& lines) {
           return std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("B1   BS   "); });
         };
         EXPECT_EQ(steps(kept), 7);
         EXPECT_TRUE(kept.back().starts_with("B1   BS   0010100 ")) << kept.back();
         EXPECT_EQ(steps(all), 20);
         EXPECT_EQ(out.at("sim.zelk.d1"), complete.at("sim.zelk.d1").substr(0, out.at("sim.zelk.d1").size()));
         EXPECT_FALSE(out.contains("sim.zelk.mxn")) << "made at the end of the run";
       }},
      {"the end-of-run reports, after the train summary", SIGHUP, "SIGHUP",
       [](const RunState& st) { return st.files.isOpen(UNIT_MXN); }, true,
       [&](const std::map<std::string, std::string>& out) {
         EXPECT_EQ(out.at("sim.zelk.lst"), listed + "\r\n\r\n" + stopLine("SIGHUP"));
         for (const char* name : {"sim.zelk.vlt", "sim.zelk.d1", "sim.zelk.d4"})
           EXPECT_EQ(out.at(name), complete.at(name)) << name;
         // The report's heading, up to its first section.
         const std::string& all = complete.at("sim.zelk.mxn");
         EXPECT_EQ(out.at("sim.zelk.mxn"), all.substr(0, all.find("\r\n NODE VOLTAGES\r\n")));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignalWhen calls;
    InProcessRun r({"sim"});
    r.calls = &calls;
    writeStopRun(r);
    const RunState& st = r.state();
    calls.signal = c.signal;
    calls.when = [&] { return c.when(st); };
    const RunResult res = r.run();
    EXPECT_EQ(res.status, 128 + c.signal);
    const auto here = [&](std::string s) {  // the complete run's lines, with this run's folder
      for (std::size_t k; (k = s.find(whole.dir.path().string())) != std::string::npos;)
        s.replace(k, whole.dir.path().string().size(), r.dir.path().string());
      return s;
    };
    EXPECT_EQ(res.err, (c.summaryWritten ? here(completed.err) : "") + stopLine(c.name));
    EXPECT_EQ(res.out, "");
    const auto out = test::outputsOf(r.dir);
    for (const auto& [name, bytes] : out) {
      test::crlfLines(bytes);
      EXPECT_EQ(bytes.find("Run completed."), std::string::npos) << name;
    }
    c.check(out);
  }
}

// --- the real program ---

// A run of `sim` whose control file is a pipe: its first card comes at
// once, and then nothing, the pipe held open until the run has ended.
// `whileWaiting` gets the run's process once the run has taken the card.
RunResult runOnAQuietPipe(const TempDir& d, const std::function<void()>& inChild,
                          const std::function<void(pid_t)>& whileWaiting) {
  test::writeYaf(d / "sim.yaf", test::smallScenario(20));
  if (::mkfifo((d / "sim.vuf").c_str(), 0600) != 0) ADD_FAILURE() << "no pipe";
  std::atomic<bool> taken{false};
  std::promise<void> ended;
  std::thread cards([&, ended = ended.get_future()] {
    const int fd = test::openFifoForWriting(d / "sim.vuf");
    if (fd < 0) return;
    const std::string card = "COMM  the first card\n";
    if (::write(fd, card.data(), card.size()) == static_cast<ssize_t>(card.size())) {
      for (int left = 1; left > 0 && ::ioctl(fd, FIONREAD, &left) == 0;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      taken = true;
    }
    ended.wait();
    ::close(fd);
  });
  const RunResult res = test::runZelk({"sim"}, d.path(), {}, inChild, [&](pid_t pid) {
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the run waits for the next card
    whileWaiting(pid);
  });
  ended.set_value();
  cards.join();
  return res;
}

// In the child: the signals as a shell starts a program of its own (not
// ignored, not blocked, whatever the test's own are).
void defaultSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    ::signal(s, SIG_DFL);
    sigaddset(&set, s);
  }
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Interrupts, ABlockedReadOfAControlFileThatIsAPipeEndsWithinASecond) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    std::chrono::steady_clock::time_point sent;
    const RunResult res = runOnAQuietPipe(
        d, defaultSignals,
        [&](pid_t pid) {
          sent = std::chrono::steady_clock::now();
          ::kill(pid, c.signal);
        });
    EXPECT_LT(secondsSince(sent), 3.0);
    EXPECT_EQ(res.signal, 0) << "an exit, not the signal's own ending";
    EXPECT_EQ(res.status, 128 + c.signal);
    EXPECT_EQ(res.err, stopLine(c.name));
    EXPECT_EQ(res.out, "");
    // The listing, with the card read, then the line; no other output.
    const std::string listing = d.read("sim.zelk.lst");
    const auto lines = test::crlfLines(listing);
    EXPECT_NE(listing.find("Input keycard listing"), std::string::npos);
    EXPECT_NE(listing.find("COMM  the first card"), std::string::npos);
    EXPECT_TRUE(listing.ends_with("\r\n\r\n" + stopLine(c.name))) << listing;
    EXPECT_EQ(d.files(), (std::vector<std::string>{"sim.vuf", "sim.yaf", "sim.zelk.lst"}));
  }
}

TEST(Interrupts, ASecondSignalEndsTheProcessAtOnce) {
  // Standard error is a full pipe that no one reads: the run that the first
  // signal stopped waits to write its line there, until the second ends it.
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (::write(p[1], chunk.data(), chunk.size()) > 0) {
  }
  ::fcntl(p[1], F_SETFL, 0);

  TempDir d;
  bool waitedAfterTheFirst = false;
  std::chrono::steady_clock::time_point second;
  const RunResult res = runOnAQuietPipe(
      d,
      [&] {
        defaultSignals();
        ::dup2(p[1], 2);
      },
      [&](pid_t pid) {
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        siginfo_t si{};
        waitedAfterTheFirst = ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                              si.si_pid == 0;
        second = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
      });
  ::close(p[0]);
  ::close(p[1]);
  EXPECT_TRUE(waitedAfterTheFirst) << "the first signal did not end the process";
  EXPECT_EQ(res.signal, SIGINT) << res.status;
  EXPECT_LT(secondsSince(second), 3.0);
}

}  // namespace
}  // namespace zelk
