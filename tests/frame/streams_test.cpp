// Runs of the real program whose files and streams misbehave: outputs that
// cannot be written, inputs that are pipes or devices, an electrical output
// file that shrinks under the run; and in-process runs that meet an
// exception. Exit status 0 must mean that every byte reached the system.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using test::RecordKind;
using test::RunResult;
using test::TempDir;

using test::kCompleted;
using test::openFifoForWriting;

std::string stdoutLost() { return "zelk: severe (38): error during write, unit 6, file /dev/stdout\r\n"; }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t k = ::write(fd, bytes.data(), bytes.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(k));
  }
  return true;
}


// A run of `sim` in simulation-name mode whose outputs are still open when
// the run ends, every one of them smaller than 64 KB.
void writeRun(const TempDir& d, int increments, const std::string& cards) {
  test::writeYaf(d / "sim.yaf", test::smallScenario(increments));
  d.write("sim.vuf", cards);
}

// The branch steps of every increment go to report data file 4.
const std::string kBranchSteps = "BRANCH STEPS FROM 0000000 TO 9235959 FOR 01 ITEMS\n           B1  /S\n";

TEST(LostWrites, StandardOutputThatCannotBeWrittenNeverGivesZero) {
  const auto toFull = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 1);
  };
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-version"}, std::vector<std::string>{"sim"}}) {
    TempDir d;
    writeRun(d, 2, "");
    const RunResult res = test::runZelk(args, d.path(), {}, toFull);
    EXPECT_EQ(res.status, 38) << args[0] << ": " << res.err;
    // (after any line of the run itself)
    EXPECT_TRUE(res.err.ends_with(stdoutLost())) << args[0] << ": " << res.err;
  }
}

TEST(LostWrites, AnOutputBeyondTheFileSizeLimitEndsTheRunWith38) {
  // A run with every output in its buffer until the end; then the same run
  // with a file-size limit that only report data file 4 exceeds.
  TempDir free;
  writeRun(free, 200, kBranchSteps);
  ASSERT_EQ(test::runZelk({"sim"}, free.path()).status, 0);
  std::uintmax_t others = 0;
  for (const std::string& name : free.files())
    if (name != "sim.zelk.d4" && name.rfind("sim.zelk.", 0) == 0) others = std::max(others, fs::file_size(free / name));
  const std::uintmax_t d4 = fs::file_size(free / "sim.zelk.d4");
  const rlim_t limit = static_cast<rlim_t>(std::max<std::uintmax_t>(others, 1024) + 1);
  ASSERT_GT(d4, limit);
  ASSERT_LT(d4, 64u * 1024);

  TempDir d;
  writeRun(d, 200, kBranchSteps);
  const RunResult res = test::runZelk({"sim"}, d.path(), {}, [limit] {
    ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it: the run itself makes the write fail with EFBIG
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
  });
  EXPECT_EQ(res.status, 38) << res.out << res.err;
  EXPECT_TRUE(res.err.ends_with("zelk: severe (38): error during write, unit 24, file " + (d / "sim.zelk.d4").string() +
                                "\r\n"))
      << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(d.read("sim.zelk.lst").find("Run completed."), std::string::npos);
}

TEST(Inputs, AnElectricalOutputFileThatIsNotARegularFileFailsToOpen) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
  } cases[] = {
      {"a pipe without a writer", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "sim.yaf").c_str(), 0600), 0); }},
      {"a link to a device", [](const TempDir& d) { fs::create_symlink("/dev/zero", d / "sim.yaf"); }},
  };
  for (const auto& c : cases) {
    TempDir d;
    c.make(d);
    d.write("sim.vuf", "");
    const RunResult res = test::runZelk({"sim"}, d.path(), {}, [] { ::alarm(10); });
    EXPECT_EQ(res.status, 10030 & 0xFF) << c.what << ": " << res.err;
    EXPECT_NE(d.read("FatalZelkError.log").find("IOSTAT error code:   30\r\nRoutine  : OPENED/yaf\r\n"),
              std::string::npos)
        << c.what;
  }
}

TEST(Inputs, AControlFileThatIsAPipeIsReadToItsEnd) {
  const std::string card = "COMM  from a pipe";
  const auto completed = [&](const TempDir& d, const RunResult& res, const char* what) {
    EXPECT_EQ(res.status, 0) << what << ": " << res.err;
    EXPECT_EQ(res.out, kCompleted) << what;
    const std::string listing = d.read("sim.zelk.lst");
    EXPECT_NE(listing.find(card), std::string::npos) << what;
    EXPECT_TRUE(listing.ends_with("Run completed.\r\n")) << what;
  };
  {
    TempDir d;
    writeRun(d, 3, "");
    fs::remove(d / "sim.vuf");
    ASSERT_EQ(::mkfifo((d / "sim.vuf").c_str(), 0600), 0);
    std::thread feeder([&] {
      const int fd = openFifoForWriting(d / "sim.vuf");
      if (fd < 0) return;
      writeAll(fd, card + "\n");
      ::close(fd);
    });
    const RunResult res = test::runZelk({"sim"}, d.path());
    feeder.join();
    completed(d, res, "a named pipe");
  }
  {
    TempDir d;
    writeRun(d, 3, "");
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_TRUE(writeAll(p[1], card + "\n"));
    ::close(p[1]);
    const RunResult res = test::runZelk(
        {}, d.path(),
        {{"SHFILE1", "sim.zelk.lst"}, {"SHFILE2", "/dev/stdin"}, {"SHFILE3", "sim.yaf"}, {"SHFILE6", "sim.zelk.vlt"}},
        [&] { ::dup2(p[0], 0); });
    ::close(p[0]);
    completed(d, res, "standard input from a pipe");
  }
}

TEST(Inputs, AnElectricalOutputFileThatShrinksUnderTheRunEndsWhereItEnds) {
  // The control file is a pipe of one page: the filler cards only pass once
  // the run reads its control data, after the first pass has read the whole
  // file. The file is cut then, far enough on that the cut part has not been
  // read yet.
  ::signal(SIGPIPE, SIG_IGN);
  constexpr int kIncrements = 600;
  std::string filler;
  while (filler.size() < 3 * 4096) filler += "COMM  " + std::string(66, '.') + "\n";

  struct Case {
    const char* what;
    RecordKind kind;
    std::size_t into;  // bytes of that record kept
    int status;
    std::string err;   // "" for the diagnostic of unit 82
    std::string text;  // its text
  } cases[] = {
      {"inside an increment record", RecordKind::Increment, 10, 39, "", "error during read"},
      {"before a feeder current record", RecordKind::FeederCurrents, 0, 24, "", "end-of-file during read"},
      {"before a train checkpoint record", RecordKind::TrainCheckpoint, 0, 68, "68\r\n", ""},
  };
  for (const auto& c : cases) {
    TempDir d;
    const test::YafFile f(test::smallScenario(kIncrements));
    f.write(d / "sim.yaf");
    const std::size_t cut = f.offsetOf(c.kind, kIncrements - 100, c.kind == RecordKind::TrainCheckpoint ? 1 : 0) + c.into;
    ASSERT_EQ(::mkfifo((d / "sim.vuf").c_str(), 0600), 0);
    bool cutDone = false;
    std::thread feeder([&] {
      const int fd = openFifoForWriting(d / "sim.vuf");
      if (fd < 0) return;
      ::fcntl(fd, F_SETPIPE_SZ, 4096);
      if (writeAll(fd, filler)) {
        cutDone = ::truncate((d / "sim.yaf").c_str(), static_cast<off_t>(cut)) == 0;
        writeAll(fd, "MINMAX VALUES REQUIRED\n");
      }
      ::close(fd);
    });
    const RunResult res = test::runZelk({"sim"}, d.path());
    feeder.join();
    ASSERT_TRUE(cutDone) << c.what;
    EXPECT_EQ(res.status, c.status) << c.what << ": " << res.err;
    const std::string want = c.err.empty() ? "zelk: severe (" + std::to_string(c.status) + "): " + c.text +
                                                 ", unit 82, file " + (d / "sim.yaf").string() + "\r\n"
                                           : c.err;
    EXPECT_EQ(res.err, want) << c.what;
    EXPECT_EQ(res.out, "") << c.what;
    // The listing holds every line written up to there, each complete.
    const std::string listing = d.read("sim.zelk.lst");
    test::crlfLines(listing);
    EXPECT_NE(listing.find("MINMAX VALUES REQUIRED"), std::string::npos) << c.what;
    if (c.status == 68) {
      EXPECT_NE(listing.find(" *** ROUTINE PRVRTR: FATAL ERROR: END OF FILE IN CHKPT\r\n"), std::string::npos);
    }
  }
}

// --- standard streams, pipes and links at the run's names ---

std::string logOf(int iostat, const std::string& label) {
  return "IOSTAT error code:   " + std::to_string(iostat) + "\r\nRoutine  : " + label + "\r\n";
}

// Reads a pipe to its end on a thread of its own; the text once the write
// end this object holds is closed too.
class PipeReader {
 public:
  // `fd`: the read end; `keep`: a write end held open until text().
  PipeReader(int fd, int keep) : fd_(fd), keep_(keep), thread_([this] {
    char buf[65536];
    for (;;) {
      const ssize_t k = ::read(fd_, buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      got_.append(buf, static_cast<std::size_t>(k));
    }
  }) {}
  ~PipeReader() {
    if (thread_.joinable()) text();
  }
  std::string text() {
    if (keep_ >= 0) ::close(keep_);
    keep_ = -1;
    thread_.join();
    ::close(fd_);
    return got_;
  }

 private:
  int fd_, keep_;
  std::string got_;
  std::thread thread_;
};

TEST(Streams, AClosedStandardStreamIsTakenByNoFileOfTheRun) {
  {
    // The diagnostic of a cut file has nowhere to go: it is not written into
    // the listing.
    TempDir d;
    test::YafFile f(test::smallScenario(5));
    f.at(RecordKind::Increment, 3).cutTo(10);
    f.cutAt = f.offsetOf(RecordKind::Increment, 3) + 14;
    f.write(d / "sim.yaf");
    d.write("sim.vuf", "");
    const RunResult res = test::runZelk({"sim"}, d.path(), {}, [] { ::close(2); });
    EXPECT_EQ(res.status, 39);
    const std::string listing = d.read("sim.zelk.lst");
    test::crlfLines(listing);
    EXPECT_EQ(listing.find("zelk: "), std::string::npos) << listing;
  }
  {
    // The message for a missing control file is lost as on a full device
    // (the run keeps its own status), and the listing holds only its own
    // lines.
    TempDir d;
    test::writeYaf(d / "sim.yaf", test::smallScenario(1));
    const RunResult res = test::runZelk({"sim"}, d.path(), {}, [] { ::close(1); });
    EXPECT_EQ(res.status, 99) << res.err;
    EXPECT_TRUE(res.err.ends_with(stdoutLost())) << res.err;
    const std::string listing = d.read("sim.zelk.lst");
    EXPECT_NE(listing.find("zelk control file not found"), std::string::npos);
    EXPECT_EQ(listing.find("Fatal error: "), std::string::npos) << listing;
  }
}

TEST(Streams, APipeAtTheListingsNameIsWrittenOnlyToAReader) {
  // None there: the open fails at once, whatever the entry.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a pipe",
       [](const fs::path& p) {
         ASSERT_EQ(::mkfifo((p.parent_path() / "fifo").c_str(), 0600), 0);
         fs::create_symlink("fifo", p);
       }},
      {"a socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof a.sun_path);
         std::strcpy(a.sun_path, p.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ::close(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeRun(d, 2, "");
    c.make(d / "sim.zelk.lst");
    const auto kind = fs::symlink_status(d / "sim.zelk.lst").type();
    const RunResult res = test::runZelk({"sim"}, d.path());
    EXPECT_EQ(res.status, 10042 & 0xFF) << res.err;
    EXPECT_NE(d.read("FatalZelkError.log").find(logOf(42, "OPENED/lst")), std::string::npos);
    EXPECT_EQ(fs::symlink_status(d / "sim.zelk.lst").type(), kind);
  }

  // A reader there gets the whole listing, however long.
  TempDir d;
  std::string cards;
  while (cards.size() < 200 * 1024) cards += "COMM  " + std::string(66, '-') + "\n";
  writeRun(d, 2, cards);
  ASSERT_EQ(::mkfifo((d / "sim.zelk.lst").c_str(), 0600), 0);
  const int rd = ::open((d / "sim.zelk.lst").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(rd, 0);
  const int keep = ::open((d / "sim.zelk.lst").c_str(), O_WRONLY | O_CLOEXEC);  // no end of file before the run
  ASSERT_GE(keep, 0);
  ::fcntl(rd, F_SETFL, 0);
  PipeReader reader(rd, keep);
  const RunResult res = test::runZelk({"sim"}, d.path());
  const std::string listing = reader.text();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kCompleted);
  EXPECT_GT(listing.size(), 200u * 1024);
  EXPECT_TRUE(listing.ends_with("Run completed.\r\n"));
  test::crlfLines(listing);
  EXPECT_EQ(fs::symlink_status(d / "sim.zelk.lst").type(), fs::file_type::fifo);
}

TEST(Streams, ALinkToAStreamIsWrittenThroughAndKept) {
  // The listing's name leads to standard output, a pipe: the listing is
  // written there, and the link stays.
  TempDir d;
  writeRun(d, 2, "COMM  through the link\n");
  fs::create_symlink("/proc/self/fd/1", d / "sim.zelk.lst");
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  PipeReader reader(p[0], p[1]);
  const RunResult res = test::runZelk({"sim"}, d.path(), {}, [&] { ::dup2(p[1], 1); });
  const std::string out = reader.text();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(out.find("COMM  through the link"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Run completed.\r\n" + kCompleted)) << out;
  EXPECT_TRUE(fs::is_symlink(d / "sim.zelk.lst"));
}

TEST(Streams, AnOutputNameThatIsAStandardStreamIsNeverDeleted) {
  struct Case {
    const char* what;
    const char* stream;  // the file standard output is redirected to
    const char* link;    // a link at the listing's name to it, or nullptr
    std::string label;
  } cases[] = {
      {"standard output onto a report", "sim.zelk.vlt", nullptr, "OPENED/vlt/1"},
      {"the listing a link to standard output's file", "out.txt", "/proc/self/fd/1", "OPENED/lst/delete/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeRun(d, 2, "");
    if (c.link) fs::create_symlink(c.link, d / "sim.zelk.lst");
    const std::string stream = c.stream;
    const RunResult res = test::runZelk({"sim"}, d.path(), {}, [&] {
      const int fd = ::open(stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, 1);
    });
    EXPECT_EQ(res.status, 10030 & 0xFF) << res.err;
    EXPECT_NE(d.read("FatalZelkError.log").find(logOf(30, c.label)), std::string::npos);
    EXPECT_EQ(d.read(c.stream), "A fatal error has occurred; see FatalZelkError.log for details\r\n");
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(d / "sim.zelk.lst"));
    }
  }
}

TEST(Streams, StandardErrorThatLosesALineMeansNoCompletion) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TempDir d;
  auto s = test::smallScenario(3);
  for (auto& inc : s.increments) inc.CBRNS.assign(2, Complex(1.0e15f, 0.0f));
  test::writeYaf(d / "sim.yaf", s);
  d.write("sim.vuf", kBranchSteps);
  const RunResult full = test::runZelk({"sim"}, d.path(), {}, [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 2);
  });
  EXPECT_EQ(full.status, 38);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(d.read("sim.zelk.lst").find("Run completed."), std::string::npos);
  // (the same run with its standard error kept has those lines)
  TempDir kept;
  test::writeYaf(kept / "sim.yaf", s);
  kept.write("sim.vuf", kBranchSteps);
  const RunResult res = test::runZelk({"sim"}, kept.path());
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.err.find("zelk: error (63): "), std::string::npos) << res.err;
}

// --- exceptions, in-process: standard output throws when written ---

class ThrowingBuffer : public std::streambuf {
 public:
  explicit ThrowingBuffer(std::function<void()> raise) : raise_(std::move(raise)) {}

 protected:
  int overflow(int) override {
    raise_();
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    raise_();
    return 0;
  }

 private:
  std::function<void()> raise_;
};

TEST(Exceptions, EndTheRunAfterEveryFileIsClosed) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    int status;
    std::string line;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 41, "zelk: severe (41): insufficient virtual memory\r\n"},
      {"any other", [] { throw std::runtime_error("no room in the table"); }, 8,
       "zelk: severe (8): internal error: no room in the table\r\n"},
  };
  for (const auto& c : cases) {
    TempDir d;
    writeRun(d, 1, "BAD CARD\n");  // ends with a message on the listing, then on standard output
    ThrowingBuffer buffer(c.raise);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);
    std::ostringstream err;
    auto st = std::make_unique<RunState>(out, err);
    st->env.args = {"sim"};
    st->env.getenv = [](std::string_view) { return std::string(); };
    st->env.clock = test::testClock;
    int status = 0;
    {
      test::InDirectory here(d.path());
      status = RunMain(*st);
    }
    EXPECT_EQ(status, c.status) << c.what;
    // The line lost on standard output is reported before the ending's own.
    EXPECT_EQ(err.str(), stdoutLost() + c.line) << c.what;
    EXPECT_FALSE(st->files.isOpen(UNIT_LST)) << c.what;
    EXPECT_NE(d.read("sim.zelk.lst").find("Run terminated due to control data error(s).\r\n\r\n\r\n"),
              std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace zelk
