// The end of a run and the calls around it that fail: closes that lose
// bytes or are interrupted, opens, deletes and locks interrupted by a
// signal, reads that fail, pipes whose reader left, and no thread to be had.
// Each run is a child process: the calls into the system fail through a
// stand-in for the system below the file table (in a child of the test), or
// the real program's streams are pipes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"
#include "textio/system_calls.hpp"
#include "textio/text_output.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

using test::kCompleted;

using test::fileBytes;
using test::outputsOf;

std::string lostWrite(int unit, const fs::path& file) {
  return "zelk: severe (38): error during write, unit " + std::to_string(unit) + ", file " + file.string() + "\r\n";
}

// The demo simulation and its control file, which asks for every report.
void writeDemo(const TempDir& d) {
  d.write("demo.yaf", test::demoYaf());
  d.write("demo.vuf", fileBytes(fs::path(ZELK_SOURCE_DIR) / "demo" / "demo.vuf"));
}


// The system's calls, of which those a test picks fail. `fault` is asked
// before each call of the file table with the kind of the call, the name of
// the file (as opened) and, for reads, the offset: an errno makes the call
// fail with it, 0 lets it be made. A failing close closes the descriptor all
// the same, as Linux does. Every close of a descriptor that is closed
// already is noted, as is every try for a thread.
class FaultyCalls : public textio::SystemCalls {
 public:
  enum Kind { Open, Close, Unlink, Flock, Read };
  std::function<int(Kind, const std::string& name, off_t at)> fault = [](Kind, const std::string&, off_t) { return 0; };
  bool threads = true;  // false: none can be had
  int cores = 0;        // the processors the process may use (0: as the machine says)

  // What the child reports: the tries for a thread, the closes made twice
  // and the calls failed, of each kind.
  std::string report() {
    std::lock_guard<std::mutex> lk(m_);
    std::string r = std::to_string(threadTries_) + " " + std::to_string(closedTwice_);
    for (int n : failed_) r += " " + std::to_string(n);
    return r;
  }

 protected:
  int sysOpen(const char* name, int flags, mode_t mode) override {
    if (const int e = ask(Open, name, 0)) return failWith(e);
    const int fd = SystemCalls::sysOpen(name, flags, mode);
    std::lock_guard<std::mutex> lk(m_);
    if (fd >= 0) {
      names_[fd] = name;
      closed_.erase(fd);
    }
    return fd;
  }
  int sysClose(int fd) override {
    const int e = ask(Close, nameOf(fd), 0);
    {
      std::lock_guard<std::mutex> lk(m_);
      if (!closed_.insert(fd).second) ++closedTwice_;
    }
    const int r = SystemCalls::sysClose(fd);
    return e ? failWith(e) : r;
  }
  int sysUnlink(const char* name) override {
    if (const int e = ask(Unlink, name, 0)) return failWith(e);
    return SystemCalls::sysUnlink(name);
  }
  int sysFlock(int fd, int op) override {
    if (const int e = ask(Flock, nameOf(fd), 0)) return failWith(e);
    return SystemCalls::sysFlock(fd, op);
  }
  ssize_t sysPread(int fd, void* p, std::size_t n, off_t at) override {
    if (const int e = ask(Read, nameOf(fd), at)) return failWith(e);
    return SystemCalls::sysPread(fd, p, n, at);
  }
  int sysCores() override { return cores > 0 ? cores : SystemCalls::sysCores(); }
  bool sysStartThread(std::thread& t, std::function<void()> body) override {
    {
      std::lock_guard<std::mutex> lk(m_);
      ++threadTries_;
    }
    return threads && SystemCalls::sysStartThread(t, std::move(body));
  }

 private:
  static int failWith(int e) {
    errno = e;
    return -1;
  }
  int ask(Kind k, const std::string& name, off_t at) {
    std::lock_guard<std::mutex> lk(m_);  // (reads ahead come from another thread)
    const int e = fault(k, name, at);
    if (e) ++failed_[k];
    return e;
  }
  std::string nameOf(int fd) {
    std::lock_guard<std::mutex> lk(m_);
    auto it = names_.find(fd);
    return it == names_.end() ? std::string() : it->second;
  }
  std::mutex m_;
  std::map<int, std::string> names_;
  std::set<int> closed_;
  int threadTries_ = 0;
  int closedTwice_ = 0;
  int failed_[5] = {};
};

struct FaultyRun {
  RunResult res;
  int threadTries = 0;
  int closedTwice = 0;
  int failed[5] = {};  // calls failed, by kind
};

// A whole run of `args` in `d` with the file table's calls made through
// `calls`, in a child process whose standard output and error are files.
FaultyRun runWith(const TempDir& d, const std::vector<std::string>& args, FaultyCalls& calls) {
  TempDir streams;
  const fs::path out = streams / "out", err = streams / "err", report = streams / "report";
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(d.path().c_str()) != 0) _exit(120);
    int status = 0;
    {
      auto st = std::make_unique<RunState>(std::cout, std::cerr, calls);
      st->env.args = args;
      st->env.getenv = [](std::string_view) { return std::string(); };
      st->env.clock = test::testClock;
      status = RunMain(*st);
    }
    std::ofstream(report) << status << " " << calls.report();
    std::cout.flush();
    _exit(0);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  FaultyRun r;
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the child ended " << ws;
  std::ifstream in(report);
  in >> r.res.status >> r.threadTries >> r.closedTwice;
  for (int& n : r.failed) in >> n;
  r.res.out = fileBytes(out);
  r.res.err = fileBytes(err);
  return r;
}

// The demo run with nothing failing: its outputs, to compare with.
const std::map<std::string, std::string>& plainDemoOutputs() {
  static const std::map<std::string, std::string> outputs = [] {
    TempDir d;
    writeDemo(d);
    FaultyCalls none;
    const FaultyRun r = runWith(d, {"demo"}, none);
    EXPECT_EQ(r.res.status, 0) << r.res.err;
    return outputsOf(d);
  }();
  return outputs;
}

bool endsWith(const std::string& name, const char* ending) { return name.ends_with(ending); }

// --- closes at the end of the run ---

TEST(EndOfRun, AReportWhoseCloseLosesBytesMeansNoCompletion) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> failing;  // name endings whose close fails, with their units
    int error;
  } cases[] = {
      {"the power average report, EIO", {{".zelk.pwr", 9}}, EIO},
      {"report data file 3, ENOSPC", {{".zelk.d3", 23}}, ENOSPC},
      {"a report and a step-output file", {{".zelk.mxn", 12}, {".zelk.ds2", 42}}, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeDemo(d);
    FaultyCalls calls;
    calls.fault = [&](FaultyCalls::Kind k, const std::string& name, off_t) {
      for (const auto& [ending, unit] : c.failing)
        if (k == FaultyCalls::Close && endsWith(name, ending)) return c.error;
      return 0;
    };
    const FaultyRun r = runWith(d, {"demo"}, calls);
    EXPECT_EQ(r.res.status, 38);
    std::string lines;
    for (const auto& [ending, unit] : c.failing) lines += lostWrite(unit, d / (std::string("demo") + ending));
    EXPECT_EQ(r.res.err, lines);
    EXPECT_EQ(r.res.out, "");
    const std::string listing = d.read("demo.zelk.lst");
    test::crlfLines(listing);
    EXPECT_EQ(listing.find("Run completed."), std::string::npos);
    // Every other output is whole.
    for (const auto& [name, bytes] : plainDemoOutputs()) {
      if (name == "demo.zelk.lst") continue;
      EXPECT_EQ(d.read(name), bytes) << name;
    }
  }
}

TEST(EndOfRun, AListingWhoseCloseLosesBytesIsReportedAfterItsLastLine) {
  TempDir d;
  writeDemo(d);
  FaultyCalls calls;
  calls.fault = [](FaultyCalls::Kind k, const std::string& name, off_t) {
    return k == FaultyCalls::Close && endsWith(name, ".zelk.lst") ? EIO : 0;
  };
  const FaultyRun r = runWith(d, {"demo"}, calls);
  EXPECT_EQ(r.res.status, 38);
  EXPECT_EQ(r.res.err, lostWrite(81, d / "demo.zelk.lst"));
  EXPECT_EQ(r.res.out, "");
  EXPECT_EQ(d.read("demo.zelk.lst"), plainDemoOutputs().at("demo.zelk.lst"));
}

TEST(EndOfRun, InterruptedClosesAndFailedClosesOfInputsLoseNothing) {
  struct Case {
    const char* what;
    std::function<int(FaultyCalls::Kind, const std::string&)> fault;
  } cases[] = {
      {"every close interrupted", [](FaultyCalls::Kind k, const std::string&) { return k == FaultyCalls::Close ? EINTR : 0; }},
      {"the inputs' closes failing",
       [](FaultyCalls::Kind k, const std::string& name) {
         return k == FaultyCalls::Close && (endsWith(name, ".vuf") || endsWith(name, ".yaf")) ? EIO : 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeDemo(d);
    FaultyCalls calls;
    calls.fault = [&](FaultyCalls::Kind k, const std::string& name, off_t) { return c.fault(k, name); };
    const FaultyRun r = runWith(d, {"demo"}, calls);
    EXPECT_EQ(r.res.status, 0) << r.res.err;
    EXPECT_EQ(r.res.err, "");
    EXPECT_EQ(r.res.out, kCompleted);
    EXPECT_EQ(r.closedTwice, 0);
    EXPECT_EQ(outputsOf(d), plainDemoOutputs());
  }
}

// --- calls interrupted by a signal ---

TEST(Interrupted, OpensDeletesAndLocksAreMadeAgain) {
  // A folder with the outputs of an earlier run, which are deleted first.
  TempDir d;
  writeDemo(d);
  for (const auto& [name, bytes] : plainDemoOutputs()) d.write(name, bytes);
  FaultyCalls calls;
  std::map<std::pair<int, std::string>, int> seen;
  calls.fault = [&](FaultyCalls::Kind k, const std::string& name, off_t) {
    if (k == FaultyCalls::Close || k == FaultyCalls::Read) return 0;
    // The first call of each kind for each name, twice over.
    return seen[{k, name}]++ < 2 ? EINTR : 0;
  };
  const FaultyRun r = runWith(d, {"demo"}, calls);
  EXPECT_EQ(r.res.status, 0) << r.res.err;
  EXPECT_EQ(r.res.err, "");
  EXPECT_EQ(r.res.out, kCompleted);
  EXPECT_FALSE(d.exists("FatalZelkError.log"));
  EXPECT_EQ(outputsOf(d), plainDemoOutputs());
  // Opens of every file, deletes of the stale files and the locks were all
  // among them.
  EXPECT_GE(r.failed[FaultyCalls::Open], 2 * 15);  // the inputs and the 13 outputs
  EXPECT_GE(r.failed[FaultyCalls::Unlink], 2 * 13);
  EXPECT_GE(r.failed[FaultyCalls::Flock], 2);
}

// --- reads that fail ---

TEST(FailedReads, AFailedReadOfTheElectricalOutputFileIs39) {
  // The version record is the first read of the file: one read failed there
  // ends the run as one failed at any other record does.
  struct Case {
    const char* what;
    int startAtZero;  // the reads fail from the n-th read at the file's start on (1: the first pass, 2: the second)
    bool once;        // only that read fails
    bool listed;      // the run header is in the listing by then
  } cases[] = {
      {"from the first read on", 1, false, false},
      {"from the start of the second pass", 2, false, true},
      {"the first read alone", 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeDemo(d);
    FaultyCalls calls;
    int starts = 0;
    calls.fault = [&](FaultyCalls::Kind k, const std::string& name, off_t at) {
      if (k != FaultyCalls::Read || !endsWith(name, ".yaf")) return 0;
      if (at == 0) ++starts;
      if (c.once) return starts == c.startAtZero && at == 0 ? EIO : 0;
      return starts >= c.startAtZero ? EIO : 0;
    };
    const FaultyRun r = runWith(d, {"demo"}, calls);
    EXPECT_EQ(r.res.status, 39);
    EXPECT_EQ(r.res.err, "zelk: severe (39): error during read, unit 82, file " + (d / "demo.yaf").string() + "\r\n");
    EXPECT_EQ(r.res.out, "");
    const std::string listing = d.read("demo.zelk.lst");
    test::crlfLines(listing);
    EXPECT_EQ(listing.find("Input keycard listing") != std::string::npos, c.listed);
    EXPECT_EQ(listing.find("error occurred reading the header"), std::string::npos);
    if (!c.listed) {
      EXPECT_EQ(listing, "");
    }
  }
}

TEST(FailedReads, AReadThatFailsInTheMainLoopIs39) {
  // The reads fail from the first read past the middle of the file in the
  // second pass on.
  TempDir d;
  writeDemo(d);
  const off_t middle = static_cast<off_t>(fs::file_size(d / "demo.yaf") / 2);
  FaultyCalls calls;
  int starts = 0;
  calls.fault = [&](FaultyCalls::Kind k, const std::string& name, off_t at) {
    if (k != FaultyCalls::Read || !endsWith(name, ".yaf")) return 0;
    if (at == 0) ++starts;
    return starts >= 2 && at >= middle ? EIO : 0;
  };
  const FaultyRun r = runWith(d, {"demo"}, calls);
  EXPECT_EQ(r.res.status, 39);
  EXPECT_EQ(r.res.err, "zelk: severe (39): error during read, unit 82, file " + (d / "demo.yaf").string() + "\r\n");
  EXPECT_EQ(r.res.out, "");
  EXPECT_EQ(d.read("demo.zelk.lst").find("Run completed."), std::string::npos);
}

// --- no thread to be had ---

TEST(NoThreads, EachStageTriesItsThreadOnceAndTheRunIsTheSame) {
  // A run whose report data file 4 is handed to the writer many times over,
  // whose electrical output file is longer than a piece read ahead, and whose
  // increments print no rows but the branch steps.
  const std::string cards = "BRANCH STEPS FROM 0000000 TO 9235959 FOR 01 ITEMS\n           B1  /S\n";
  std::map<std::string, std::string> with;
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "threads" : "no threads");
    TempDir d;
    test::writeYaf(d / "sim.yaf", test::smallScenario(16000));
    d.write("sim.vuf", cards);
    FaultyCalls calls;
    calls.threads = threads;
    calls.cores = 8;
    const FaultyRun r = runWith(d, {"sim"}, calls);
    EXPECT_EQ(r.res.status, 0) << r.res.err;
    EXPECT_EQ(r.res.out, kCompleted);
    ASSERT_GT(fs::file_size(d / "sim.zelk.d4"), 4 * textio::kTextBuffer);
    // The writer, the reader ahead and the decoder at least; the two
    // decoders of eight processors and the pool's four threads where an
    // increment hands it columns (only the first of each where none can be
    // had): each once.
    EXPECT_LE(r.threadTries, threads ? 8 : 4);
    EXPECT_GE(r.threadTries, 3);
    if (threads) {
      with = outputsOf(d);
    } else {
      EXPECT_EQ(outputsOf(d), with);
    }
  }
}

TEST(FormattingThreads, TheDemoRunIsTheSameOnOneProcessorAndOnEight) {
  // On eight, the RMS report, the power averages and the persistent-current
  // records are made on threads and sent later; on one, at once.
  std::map<std::string, std::string> with;
  FaultyRun first;
  for (const int cores : {1, 8}) {
    SCOPED_TRACE(cores);
    TempDir d;
    writeDemo(d);
    FaultyCalls calls;
    calls.cores = cores;
    const FaultyRun r = runWith(d, {"demo"}, calls);
    EXPECT_EQ(r.res.status, 0) << r.res.err;
    if (cores == 1) {
      with = outputsOf(d);
      first = r;
      ASSERT_TRUE(with.contains("demo.zelk.rms") && with.contains("demo.zelk.pwr"));
    } else {
      EXPECT_EQ(outputsOf(d), with);
      EXPECT_EQ(r.res.out, first.res.out);
      EXPECT_EQ(r.res.err, first.res.err);
    }
  }
}

// --- pipes whose reader left: the real program ---

// Runs the real program with standard output (1) or error (2) the write end
// of a pipe whose read end is closed, SIGPIPE as a shell leaves it.
RunResult runToBrokenPipe(const TempDir& d, const std::vector<std::string>& args, int stream) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  ::close(p[0]);
  const RunResult r = test::runZelk(args, d.path(), {}, [&] {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(p[1], stream);
  });
  ::close(p[1]);
  return r;
}

TEST(BrokenPipes, StandardOutputWhoseReaderLeftEndsThe38AfterEveryFile) {
  TempDir d;
  writeDemo(d);
  const RunResult r = runToBrokenPipe(d, {"demo"}, 1);
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.err, "zelk: severe (38): error during write, unit 6, file /dev/stdout\r\n");
  // Every file is whole (the clock aside): the listing was closed before
  // standard output was written.
  const auto outputs = outputsOf(d);
  ASSERT_EQ(outputs.size(), plainDemoOutputs().size());
  for (const auto& [name, bytes] : plainDemoOutputs()) {
    ASSERT_TRUE(outputs.contains(name)) << name;
    EXPECT_EQ(outputs.at(name).size(), bytes.size()) << name;
  }
  EXPECT_TRUE(outputs.at("demo.zelk.lst").ends_with(kCompleted));
}

TEST(BrokenPipes, StandardErrorWhoseReaderLeftMeansNoCompletion) {
  // Currents too large for their fields: error-63 lines on standard error.
  auto s = test::smallScenario(3);
  for (auto& inc : s.increments) inc.CBRNS.assign(2, Complex(1.0e15f, 0.0f));
  const std::string cards = "BRANCH STEPS FROM 0000000 TO 9235959 FOR 01 ITEMS\n           B1  /S\n";
  TempDir kept;
  test::writeYaf(kept / "sim.yaf", s);
  kept.write("sim.vuf", cards);
  const RunResult whole = test::runZelk({"sim"}, kept.path());
  ASSERT_EQ(whole.status, 0);
  ASSERT_NE(whole.err.find("zelk: error (63): "), std::string::npos);

  TempDir d;
  test::writeYaf(d / "sim.yaf", s);
  d.write("sim.vuf", cards);
  const RunResult r = runToBrokenPipe(d, {"sim"}, 2);
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.out, "");
  const std::string listing = d.read("sim.zelk.lst");
  test::crlfLines(listing);
  EXPECT_EQ(listing.find("Run completed."), std::string::npos);
  // The files are written in full all the same (the clock's line aside).
  const auto afterFirstLine = [](const std::string& s) { return s.substr(s.find('\n')); };
  EXPECT_EQ(afterFirstLine(d.read("sim.zelk.d4")), afterFirstLine(kept.read("sim.zelk.d4")));
}

}  // namespace
}  // namespace zelk
