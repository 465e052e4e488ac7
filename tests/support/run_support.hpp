#pragma once
// Driving runs in tests: a temporary folder, an in-process run of RunMain
// with captured standard streams and an injected command line, environment
// and clock, and a run of the real `zelk` program as a child process.
//
//   zelk::test::InProcessRun r({"demo"});
//   r.dir.write("demo.vuf", "...");
//   auto res = r.run();                  // res.status, res.out, res.err
//   auto lst = r.dir.read("demo.zelk.lst");

#include <atomic>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/run_state.hpp"
#include "frame/main_program.hpp"
#include "textio/system_calls.hpp"

namespace zelk::test {

// System calls that report a number of processors that the process may
// use, and count the threads asked for.
class CoresCalls : public textio::SystemCalls {
 public:
  explicit CoresCalls(int cores) : cores_(cores) {}
  std::atomic<int> threads{0};

 protected:
  int sysCores() override { return cores_; }
  bool sysStartThread(std::thread& thread, std::function<void()> body) override {
    ++threads;
    return SystemCalls::sysStartThread(thread, std::move(body));
  }

 private:
  const int cores_;
};

// A new empty folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // the bytes as they stand; a missing file fails the test
  bool exists(std::string_view name) const;
  std::vector<std::string> files() const;         // names of the entries, sorted

 private:
  std::filesystem::path path_;
};

// The bytes of the file `p` as they stand ("" where it cannot be opened).
std::string fileBytes(const std::filesystem::path& p);

// The demo simulation as the generator (tools/yafgen) writes it, made once
// per test program.
const std::string& demoYaf();

// Every file of a run's folder but its inputs (.yaf, .vuf), by name.
std::map<std::string, std::string> outputsOf(const TempDir& d);

// Makes `dir` the current directory until the object goes.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

// The lines of a text whose every line ends with CR LF. A LF without its CR,
// or bytes after the last CR LF, fail the test.
std::vector<std::string> crlfLines(std::string_view text);

// Standard output of a run that completed: two blank lines and "Run completed.".
inline const std::string kCompleted = "\r\n\r\nRun completed.\r\n";

// `s` cut or filled with blanks to `n` characters.
inline std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

struct RunResult {
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error
  int signal = 0;   // the signal that ended the real program (status 128 + signal), 0 where it exited
};

// The fixed clock of in-process runs: 15/12/26 at 10:30:00.
inline LocalClock testClock() { return {"20261215", "103000.123"}; }

class InProcessRun {
 public:
  explicit InProcessRun(std::vector<std::string> args = {}) : args(std::move(args)) {}

  TempDir dir;                                 // the run's current directory
  std::vector<std::string> args;               // command line after the program name
  std::map<std::string, std::string> env;      // environment variables; others unset
  LocalClock clock = testClock();
  textio::SystemCalls* calls = nullptr;        // the calls into the system, where a test stands in for them

  // The run state with its streams and environment, made on first use; a test
  // may set values in it before calling a routine.
  RunState& state();

  // The whole run in `dir`.
  RunResult run() {
    return call([](RunState& st) { return RunMain(st); });
  }

  // Runs one routine in `dir` as a run would: an ending it throws gives its
  // status (after every file is closed), a return gives `f`'s own result (or 0).
  template <class F>
  RunResult call(F&& f) {
    RunState& st = state();
    int status = 0;
    {
      InDirectory here(workDir_.empty() ? dir.path() : workDir_);
      try {
        if constexpr (std::is_same_v<decltype(f(st)), int>) {
          status = f(st);
        } else {
          f(st);
        }
      } catch (const RunEnd& e) {
        st.files.closeAllUnreported();
        status = e.status;
      }
    }
    st.files.flushAll();
    return {status, out_.str(), err_.str()};
  }

  // Runs in another folder than `dir` (one that may no longer exist).
  void runIn(std::filesystem::path d) { workDir_ = std::move(d); }

 private:
  std::ostringstream out_, err_;
  std::unique_ptr<RunState> st_;
  std::filesystem::path workDir_;
};

// Runs the real `zelk` with `args` in the folder `cwd`, with exactly the
// environment `env`. The status is the one the platform hands on (its low
// eight bits), or 128 plus the number of the signal that ended it.
// `inChild`, when given, runs in the child just before the program starts
// (with standard input, output and error in place): limits, signals, other
// standard streams. `whileRunning`, when given, runs in the test with the
// child's process id once it has started (signals to send it), before the
// test waits for it to end. The child is killed after a minute.
RunResult runZelk(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const std::map<std::string, std::string>& env = {},
                  const std::function<void()>& inChild = {},
                  const std::function<void(pid_t)>& whileRunning = {});

// The write end of the FIFO `path`, blocking, once a reader has opened it
// (at most 30 s of waiting); -1 if none came.
int openFifoForWriting(const std::filesystem::path& path);

}  // namespace zelk::test
