#include "fuzz_run.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>

#include "common/run_state.hpp"
#include "frame/main_program.hpp"

namespace zelk::fuzz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Empty, or complete lines each ending with CR LF.
bool completeLines(std::string_view t) {
  if (t.empty()) return true;
  if (t.size() < 2 || t.substr(t.size() - 2) != "\r\n") return false;
  for (std::size_t i = t.find('\n'); i != std::string_view::npos; i = t.find('\n', i + 1))
    if (i == 0 || t[i - 1] != '\r') return false;
  return true;
}

}  // namespace

RunFolder::RunFolder() {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string templ = (base / "zelk-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) finding("cannot make a run folder");
  path_ = templ;
}

RunFolder::~RunFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void RunFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) finding("cannot write " + std::string(name));
}

void RunFolder::removeAllBut(std::initializer_list<std::string_view> keep) const {
  for (const auto& e : fs::directory_iterator(path_)) {
    const std::string n = e.path().filename().string();
    bool kept = false;
    for (auto k : keep) kept = kept || n == k;
    if (!kept) fs::remove_all(e.path());
  }
}

Outcome runOnce(const RunFolder& dir) {
  std::ostringstream out, err;
  Outcome o;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  {
    // One block for the run state of every run of the process, so that its
    // pages stay mapped from one run to the next.
    static void* const block = ::operator new(sizeof(RunState), std::align_val_t(alignof(RunState)));
    struct Destroy {
      void operator()(RunState* p) const { p->~RunState(); }
    };
    std::unique_ptr<RunState, Destroy> st(new (block) RunState(out, err));
    st->env.args = {kName};
    st->env.getenv = [](std::string_view) { return std::string(); };
    st->env.clock = [] { return LocalClock{"20261215", "103000.123"}; };
    o.status = runMain(*st);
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
  const std::string yaf = std::string(kName) + ".yaf", vuf = std::string(kName) + ".vuf";
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n == yaf || n == vuf) continue;
    if (!completeLines(slurp(e.path()))) finding("file " + n + " does not end with complete CR LF lines");
  }
}

RunFolder& processFolder() {
  static RunFolder f;
  return f;
}

void runAndCheck(std::string_view name, const std::string& bytes, std::string_view fixed, const std::set<int>& allowed) {
  RunFolder& dir = processFolder();
  dir.removeAllBut({fixed});
  dir.write(name, bytes);
  checkOutcome(runOnce(dir), allowed, dir);
}

std::string expandZeroRun(std::string_view input) {
  const std::size_t at = input.find(kZeroRun);
  if (at == std::string_view::npos || input.size() - at < kZeroRun.size() + 4) return std::string(input);
  std::uint32_t n = 0;
  std::memcpy(&n, input.data() + at + kZeroRun.size(), 4);
  if (n > 8000000) n = 8000000;
  std::string s;
  s.reserve(input.size() + n);
  s.append(input.substr(0, at));
  s.append(n, '\0');
  s.append(input.substr(at + kZeroRun.size() + 4));
  return s;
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
    if (j - i > bestLen) best = i, bestLen = j - i;
    i = j;
  }
  if (bestLen <= 64) return std::string(file);
  if (bestLen > 8000000) bestLen = 8000000;
  const std::uint32_t n = static_cast<std::uint32_t>(bestLen);
  std::string s(file.substr(0, best));
  s.append(kZeroRun);
  s.append(reinterpret_cast<const char*>(&n), 4);
  s.append(file.substr(best + bestLen));
  return s;
}

}  // namespace zelk::fuzz
