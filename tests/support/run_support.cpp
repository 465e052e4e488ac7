/*
 * Support for tests that run the program in-process or as a child process. Temporary folders are
 * removed with everything in them. A scope changes the working directory and restores it. Text
 * ending in CR LF is split into lines. InProcessRun builds its run state on first use, wired to
 * the test's arguments, environment map and clock. runZelk forks and execs the binary with its
 * streams in files and a fixed environment, then reports the exit status and the captured output.
 */
#include "support/run_support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zelk::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so templ ends up holding the created folder's name.
  std::string templ = (fs::temp_directory_path() / "zelk-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added first so that remove_all can enter folders a test has made
  // inaccessible. Errors go into ec, because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write is recorded as a test failure instead of throwing.
  if (!f) ADD_FAILURE() << "cannot write " << (path_ / name);
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream f(path_ / name, std::ios::binary);
  // A missing file is a test failure and reads as empty, so the test goes on.
  if (!f) {
    ADD_FAILURE() << "no file " << name << " in the run folder";
    return {};
  }
  return fileBytes(path_ / name);
}

bool TempDir::exists(std::string_view name) const { return fs::exists(path_ / name); }

std::vector<std::string> TempDir::files() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

InDirectory::InDirectory(const fs::path& dir) : old_(fs::current_path()) {
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir.string());
}

InDirectory::~InDirectory() {
  // The old directory cannot be restored and a destructor cannot throw, so the process aborts
  // rather than run later tests in the wrong folder.
  if (chdir(old_.c_str()) != 0) std::abort();
}

std::vector<std::string> crlfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    // Text after the last LF counts as a failure and is not returned as a line.
    if (lf == std::string_view::npos) {
      ADD_FAILURE() << "text ends without CR LF: \"" << text.substr(start) << "\"";
      break;
    }
    // An LF not preceded by CR is a failure, but the line is still kept whole. For example,
    // "a\r\nb\n" gives "a" and "b", and fails on "b".
    if (lf == start || text[lf - 1] != '\r') {
      ADD_FAILURE() << "LF without CR after \"" << text.substr(start, lf - start) << "\"";
      lines.emplace_back(text.substr(start, lf - start));
    } else {
      lines.emplace_back(text.substr(start, lf - 1 - start));
    }
    start = lf + 1;
  }
  return lines;
}

RunState& InProcessRun::state() {
  if (!st_) {
    // The state is built on first use, so a test can set calls, args, env and clock before this.
    // The getenv and clock lambdas read those members on every call.
    st_ = calls ? std::make_unique<RunState>(out_, err_, *calls) : std::make_unique<RunState>(out_, err_);
    st_->env.args = args;
    st_->env.getenv = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    st_->env.clock = [this] { return clock; };
  }
  return *st_;
}

std::string fileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream bytes;
  // The empty case is skipped because streaming an empty rdbuf sets failbit; an empty file
  // therefore gives an empty string.
  if (f && f.peek() != std::ifstream::traits_type::eof()) bytes << f.rdbuf();
  return std::move(bytes).str();
}

const std::string& demoYaf() {
  // Generated once per process by running yafgen, then kept.
  static const std::string bytes = [] {
    TempDir tmp;
    // yafgen sits in tools, two folders above the zelk binary.
    const fs::path yafgen = fs::path(ZELK_BINARY).parent_path().parent_path() / "tools" / "yafgen";
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      execl(yafgen.c_str(), yafgen.c_str(), (tmp / "demo.yaf").c_str(), static_cast<char*>(nullptr));
      // Status 127 tells the parent that the exec failed.
      _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Exiting nonzero or by a signal throws.
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) throw std::runtime_error("yafgen failed: " + yafgen.string());
    return fileBytes(tmp / "demo.yaf");
  }();
  return bytes;
}

std::map<std::string, std::string> outputsOf(const TempDir& d) {
  std::map<std::string, std::string> out;
  for (const std::string& name : d.files())
    if (!name.ends_with(".yaf") && !name.ends_with(".vuf")) out[name] = d.read(name);
  return out;
}

RunResult runZelk(const std::vector<std::string>& args, const fs::path& cwd,
                  const std::map<std::string, std::string>& env, const std::function<void()>& inChild,
                  const std::function<void(pid_t)>& whileRunning) {
  TempDir streams;  // standard output and error land here, outside the run folder
  const fs::path outPath = streams / "stdout";
  const fs::path errPath = streams / "stderr";

  // argv[0] is the binary's path. argStore and envStore must outlive the pointers in argv and envp
  // until execve.
  std::vector<std::string> argStore{ZELK_BINARY};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  // The environment given replaces the child's whole environment.
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start zelk");
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // Exit 200 means the child could not set up its streams or its folder, and 201 means the exec
    // failed.
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(200);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(60);  // a run that waits for ever fails its test instead
    // inChild runs after the redirects and chdir, just before the exec.
    if (inChild) inChild();
    execve(argv[0], argv.data(), envp.data());
    _exit(201);
  }
  // whileRunning gets the child's pid before the wait, for example to send it input or signals.
  if (whileRunning) whileRunning(pid);
  int wstatus = 0;
  // The wait is retried when a signal interrupts it; any other error throws.
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the zelk child process");
  }
  RunResult r;
  // A child killed by a signal gets status 128 plus the signal number.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  r.out = fileBytes(outPath);
  r.err = fileBytes(errPath);
  return r;
}

int openFifoForWriting(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // A non-blocking open of a FIFO for writing fails with ENXIO while it has no reader, so the
    // open is retried every 5 ms for up to 30 seconds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    // Any other error, or running out of time, returns -1.
    if (errno != ENXIO || std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zelk::test
