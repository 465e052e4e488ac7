/*
 * Runs zelk over fuzz inputs in one folder per process. runAndCheck clears the folder down to the
 * fixed input and the named input, then writes the input, expanding the zero-run escape as a hole
 * in the file when asked. runOnce calls RunMain in that folder with a fixed clock, an empty
 * environment and no threads. checkOutcome then checks the exit status and that each written file
 * ends with CR LF. findZeroRun and compressZeroRun map between seed files and escaped inputs.
 */
#include "fuzz_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#include "common/run_state.hpp"
#include "frame/main_program.hpp"

namespace zelk::fuzz {

namespace fs = std::filesystem;

namespace {

// std::abort flushes no streams, so the message is flushed first.
[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The last two bytes of a file (fewer when it is shorter).
std::string tail2(const fs::path& p) {
  // A file of one byte reads that byte from offset 0; an empty file returns an empty string, which
  // completeLines accepts.
  char b[2];
  ssize_t k = 0;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) finding("cannot read " + p.string());
  struct stat sb {};
  if (::fstat(fd, &sb) == 0 && sb.st_size > 0) {
    const off_t at = sb.st_size >= 2 ? sb.st_size - 2 : 0;
    k = ::pread(fd, b, static_cast<std::size_t>(sb.st_size - at), at);
  }
  ::close(fd);
  return std::string(b, k > 0 ? static_cast<std::size_t>(k) : 0);
}

// The system's calls with no thread to be had: every stage of a run works
// in line, as where the system refuses threads, with the same outputs; a
// run of one input pays for no thread started and stopped.
class NoThreads : public textio::SystemCalls {
 protected:
  bool sysStartThread(std::thread&, std::function<void()>) override { return false; }
};

// Empty, or ending with CR LF. (A line may hold a lone LF or CR of its own:
// a text of the electrical output file is written as it stands.)
bool completeLines(std::string_view t) { return t.empty() || t.ends_with("\r\n"); }

}  // namespace

RunFolder::RunFolder() {
  // A memory file system is used when /dev/shm exists, so that run files cost no disk writes.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string templ = (base / "zelk-fuzz-XXXXXX").string();
  // mkdtemp replaces the trailing X characters in place, so templ then names the folder it
  // created.
  if (mkdtemp(templ.data()) == nullptr) finding("cannot make a run folder");
  path_ = templ;
}

RunFolder::~RunFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

void RunFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream failed, so this one check covers opening and writing.
  if (!f) finding("cannot write " + std::string(name));
}

void RunFolder::writeExpanded(std::string_view name, std::string_view input) const {
  const ZeroRun z = findZeroRun(input);
  const std::string p = (path_ / name).string();
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) finding("cannot write " + std::string(name));
  // Loops on short writes; a return of 0 counts as failure so the loop cannot spin forever.
  auto put = [&](std::string_view b, off_t at) {
    for (std::size_t done = 0; done < b.size();) {
      const ssize_t k = ::pwrite(fd, b.data() + done, b.size() - done, at + static_cast<off_t>(done));
      if (k <= 0) finding("cannot write " + std::string(name));
      done += static_cast<std::size_t>(k);
    }
  };
  put(z.before, 0);
  // Example: before of 10 bytes, 1000 zeros, after of 6 bytes gives end 1016; after is written at
  // 1010, and ftruncate sets the length so that bytes 10 to 1009 read as zeros. With no escape,
  // end is the input size and after is empty.
  const off_t end = static_cast<off_t>(z.before.size() + z.zeros + z.after.size());
  put(z.after, end - static_cast<off_t>(z.after.size()));
  if (::ftruncate(fd, end) != 0 || ::close(fd) != 0) finding("cannot write " + std::string(name));
}

void RunFolder::removeAllBut(std::initializer_list<std::string_view> keep) const {
  for (const auto& e : fs::directory_iterator(path_)) {
    const std::string n = e.path().filename().string();
    bool kept = false;
    // Names must match exactly; a directory that is not kept is removed with its contents.
    for (auto k : keep) kept = kept || n == k;
    if (!kept) fs::remove_all(e.path());
  }
}

Outcome runOnce(const RunFolder& dir) {
  std::ostringstream out, err;
  Outcome o;
  // The run opens its files by name in the current folder, so the process moves there and moves
  // back afterwards.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  {
    // One block for the run state of every run of the process, so that its
    // pages stay mapped from one run to the next.
    static void* const block = ::operator new(sizeof(RunState), std::align_val_t(alignof(RunState)));
    // The deleter only runs the destructor; the static block is kept and reused by the next run,
    // so runs must not overlap.
    struct Destroy {
      void operator()(RunState* p) const { p->~RunState(); }
    };
    static NoThreads calls;
    std::unique_ptr<RunState, Destroy> st(new (block) RunState(out, err, calls));
    // Same arguments, no environment variables and a fixed clock each time, so a given input gives
    // the same outputs.
    st->env.args = {kName};
    st->env.getenv = [](std::string_view) { return std::string(); };
    st->env.clock = [] { return LocalClock{"20261215", "103000.123"}; };
    // The scope ends right after, so the destructor closes the run's files before checkOutcome
    // reads them.
    o.status = RunMain(*st);
  }  // every file closed
  fs::current_path(old);
  o.out = out.str();
  o.err = err.str();
  return o;
}

void checkOutcome(const Outcome& o, const std::set<int>& allowed, const RunFolder& dir) {
  if (!allowed.count(o.status)) finding("exit status " + std::to_string(o.status) + "; standard error:\n" + o.err);
  if (!completeLines(o.out)) finding("standard output ends inside a line");
  if (!completeLines(o.err)) finding("standard error ends inside a line");
  // The two inputs are skipped, since they hold fuzz bytes rather than run output.
  const std::string yaf = std::string(kName) + ".yaf", vuf = std::string(kName) + ".vuf";
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n == yaf || n == vuf) continue;
    // Only the last two bytes are read, so a file passes when it is empty or ends with CR LF.
    if (!completeLines(tail2(e.path()))) finding("file " + n + " does not end with CR LF");
  }
}

RunFolder& processFolder() {
  // A function-local static is made on first call and destroyed at normal exit, and its destructor
  // removes the folder.
  static RunFolder f;
  return f;
}

void runAndCheck(std::string_view name, std::string_view bytes, InputForm form, std::string_view fixed,
                 const std::set<int>& allowed) {
  RunFolder& dir = processFolder();
  // The fixed input, written once at initialisation, survives from one run to the next.
  dir.removeAllBut({fixed, name});
  if (form == InputForm::ZeroRunEscape)
    dir.writeExpanded(name, bytes);
  else
    dir.write(name, bytes);
  checkOutcome(runOnce(dir), allowed, dir);
}

ZeroRun findZeroRun(std::string_view input) {
  ZeroRun z;
  z.before = input;
  const std::size_t at = input.find(kZeroRun);
  // The escape must be followed by its 4 count bytes; otherwise the input stands as it is, with
  // before holding all of it.
  if (at == std::string_view::npos || input.size() - at < kZeroRun.size() + 4) return z;
  std::memcpy(&z.zeros, input.data() + at + kZeroRun.size(), 4);
  // A larger count is cut to kMaxZeroRun.
  if (z.zeros > kMaxZeroRun) z.zeros = kMaxZeroRun;
  z.before = input.substr(0, at);
  z.after = input.substr(at + kZeroRun.size() + 4);
  z.found = true;
  return z;
}

std::string compressZeroRun(std::string_view file) {
  std::size_t best = 0, bestLen = 0;
  for (std::size_t i = 0; i < file.size();) {
    if (file[i] != '\0') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < file.size() && file[j] == '\0') ++j;
    // The strict comparison keeps the first of equally long runs.
    if (j - i > bestLen) best = i, bestLen = j - i;
    i = j;
  }
  // Runs of 64 zeros or fewer stay as they are; a run of 65 is escaped.
  if (bestLen <= 64) return std::string(file);
  // Example: a run of 8,000,010 zeros is escaped as 8,000,000, and the other 10 zeros stay
  // literally in the tail.
  if (bestLen > kMaxZeroRun) bestLen = kMaxZeroRun;
  const std::uint32_t n = static_cast<std::uint32_t>(bestLen);
  std::string s(file.substr(0, best));
  s.append(kZeroRun);
  // The count is copied as raw bytes, the same way findZeroRun reads it back.
  s.append(reinterpret_cast<const char*>(&n), 4);
  s.append(file.substr(best + bestLen));
  return s;
}

}  // namespace zelk::fuzz
