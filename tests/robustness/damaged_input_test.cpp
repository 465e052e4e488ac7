// The demo simulation damaged the ways files arrive damaged: cut short at
// record boundaries and inside records, and with damaged length words. Each
// damaged file is run by the real program as a child process; the exit
// status must be the one the program gives for that place in the file, the
// standard-error line must name it, and every output file must end with
// complete CR LF lines.
//
// The cases are sampled (every network record, the first and last increment
// groups and every 45th group, each damage in all its variants in the
// first group and in one of them elsewhere); ZELK_DAMAGE_ALL=1 in the environment runs
// every record boundary and every record instead.

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_support.hpp"
#include "yafwrite/yaf_format.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;
using yaf::RecordKind;

std::int32_t wordAt(const std::string& b, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

bool everything() {
  const char* v = std::getenv("ZELK_DAMAGE_ALL");
  return v != nullptr && std::string(v) == "1";
}

// One record of the file: where its leading length word stands, its data
// length, its kind and its increment group (0 for the network records).
struct Rec {
  std::size_t offset;
  std::size_t len;
  RecordKind kind;
  int group;
  std::size_t end() const { return offset + len + 8; }
};

// The demo simulation as the generator writes it, with its records.
struct Demo {
  std::string bytes;
  std::string vuf;
  std::vector<Rec> recs;
  int groups = 0;
  std::size_t zeroStart = 0, zeroEnd = 0;  // the longest run of zero bytes
};

Demo makeDemo() {
  Demo d;
  d.bytes = test::demoYaf();
  d.vuf = fileBytes(fs::path(ZELK_SOURCE_DIR) / "demo" / "demo.vuf");

  for (std::size_t a = 0; a < d.bytes.size();) {
    if (d.bytes[a] != '\0') {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < d.bytes.size() && d.bytes[b] == '\0') ++b;
    if (b - a > d.zeroEnd - d.zeroStart) d.zeroStart = a, d.zeroEnd = b;
    a = b;
  }

  // The framing: every record here is one segment.
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  for (std::size_t p = 0; p < d.bytes.size();) {
    const std::int32_t lead = wordAt(d.bytes, p);
    if (lead < 0) throw std::runtime_error("the demo file holds a continued record");
    frames.emplace_back(p, static_cast<std::size_t>(lead));
    p += static_cast<std::size_t>(lead) + 8;
  }
  if (frames.size() < 12 || d.bytes.compare(4, 4, "YAF=") != 0)
    throw std::runtime_error("the demo file does not start with the network records");
  auto firstWord = [&](std::size_t i) { return wordAt(d.bytes, frames[i].first + 4); };
  const std::int32_t NFEED = wordAt(d.bytes, frames[1].first + 4 + 32);
  const std::int32_t NMETER = firstWord(6), NSTATV = firstWord(8), NTRANS = firstWord(9), NMOTA = firstWord(10);

  std::size_t i = 0;
  auto take = [&](RecordKind k, int group) {
    if (i >= frames.size()) throw std::runtime_error("the demo file ends inside an increment group");
    d.recs.push_back({frames[i].first, frames[i].second, k, group});
    ++i;
  };
  for (int k = 0; k <= static_cast<int>(RecordKind::Convergence); ++k) take(static_cast<RecordKind>(k), 0);
  while (i < frames.size()) {
    const int g = ++d.groups;
    const std::int32_t NTRINC = wordAt(d.bytes, frames[i].first + 4 + 8);
    take(RecordKind::Increment, g);
    if (NSTATV > 0) take(RecordKind::SvcCurrents, g), take(RecordKind::SvcCheckpoint, g);
    if (NMOTA > 0) take(RecordKind::MotorAlternatorCurrents, g);
    if (NFEED > 0) take(RecordKind::FeederCurrents, g);
    if (NTRANS > 0) take(RecordKind::TransformerCurrents, g);
    if (NMETER > 0) take(RecordKind::MeteringCurrents, g);
    for (std::int32_t t = 0; t < NTRINC; ++t) take(RecordKind::Train, g), take(RecordKind::TrainCheckpoint, g);
  }
  return d;
}

const Demo& demo() {
  static const Demo d = makeDemo();
  return d;
}

// What a run of a damaged file must give.
struct Expect {
  int status = 0;
  std::string err;      // the standard-error line ("" for none but output-conversion warnings)
  std::string listing;  // a line the listing must hold ("" for none)
};

std::string diagnostic(int status, const char* text, const fs::path& yaf) {
  return "zelk: severe (" + std::to_string(status) + "): " + text + ", unit 82, file " + yaf.string();
}

// The file ends just before a record of kind `k` (Increment also for the end
// of the file).
Expect endBefore(RecordKind k, const fs::path& yaf) {
  switch (k) {
    case RecordKind::Convergence:
      return {0, "", "ERROR: ITMAXF/IterLimit read error:   -1"};
    case RecordKind::Increment:
    case RecordKind::Train:
      return {0, "", ""};
    case RecordKind::SvcCheckpoint:
      return {68, "68", " *** ROUTINE PRVRSV: FATAL ERROR: END OF FILE IN CHKPT"};
    case RecordKind::TrainCheckpoint:
      return {68, "68", " *** ROUTINE PRVRTR: FATAL ERROR: END OF FILE IN CHKPT"};
    default:
      return {24, diagnostic(24, "end-of-file during read", yaf), ""};
  }
}

// A record of kind `k` is damaged (cut short, or its length words disagree).
Expect damagedIn(RecordKind k, const fs::path& yaf) {
  switch (k) {
    case RecordKind::Convergence:
      return {0, "", "ERROR: ITMAXF/IterLimit read error:   39"};
    case RecordKind::SvcCheckpoint:
      return {67, "67", " *** ROUTINE PRVRSV: ERROR 39 IN READ"};
    case RecordKind::TrainCheckpoint:
      return {67, "67", " *** ROUTINE PRVRTR: ERROR 39 IN READ"};
    default:
      return {39, diagnostic(39, "error during read", yaf), ""};
  }
}

// One damaged file: the demo cut after `cut` bytes, with some 4-byte words
// replaced.
struct Case {
  std::string name;
  std::size_t cut;
  std::vector<std::pair<std::size_t, std::int32_t>> words;
  std::function<Expect(const fs::path&)> expect;
};

std::vector<std::string> lines(const std::string& t) {
  std::vector<std::string> v;
  for (std::size_t a = 0; a < t.size();) {
    std::size_t b = t.find('\n', a);
    if (b == std::string::npos) b = t.size();
    std::string l = t.substr(a, b - a);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
    a = b + 1;
  }
  return v;
}

bool completeLines(const std::string& t) {
  if (t.empty()) return true;
  if (t.size() < 2 || t.compare(t.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1))
    if (i == 0 || t[i - 1] != '\r') return false;
  return true;
}

// Writes the case's file: the long run of zero bytes (the admittance
// matrix) left as a hole, so that writing a damaged file costs little.
void writeCase(const Case& c, const fs::path& yaf) {
  const Demo& d = demo();
  const std::size_t zs = std::min(d.zeroStart, c.cut), ze = std::min(d.zeroEnd, c.cut);
  {
    std::ofstream f(yaf, std::ios::binary);
    f.write(d.bytes.data(), static_cast<std::streamsize>(zs));
    f.seekp(static_cast<std::streamoff>(ze));
    f.write(d.bytes.data() + ze, static_cast<std::streamsize>(c.cut - ze));
    for (const auto& [at, v] : c.words) {
      if (at + 4 > c.cut) continue;
      f.seekp(static_cast<std::streamoff>(at));
      f.write(reinterpret_cast<const char*>(&v), 4);
    }
    if (!f) throw std::runtime_error("cannot write " + yaf.string());
  }
  fs::resize_file(yaf, c.cut);
}

// Runs one case; returns what is wrong with its outcome ("" for nothing).
std::string runCase(const Case& c) {
  const Demo& d = demo();
  TempDir dir;
  const fs::path yaf = dir / "demo.yaf";
  writeCase(c, yaf);
  std::ofstream(dir / "demo.vuf", std::ios::binary).write(d.vuf.data(), static_cast<std::streamsize>(d.vuf.size()));
  const RunResult r = runZelk({"demo"}, dir.path());
  const Expect e = c.expect(yaf);
  std::string why;
  auto wrong = [&](const std::string& w) { why += (why.empty() ? "" : "; ") + w; };

  if (r.status != e.status) wrong("exit status " + std::to_string(r.status) + ", expected " + std::to_string(e.status));
  if (!completeLines(r.err)) wrong("standard error ends inside a line");
  const auto errLines = lines(r.err);
  if (e.err.empty()) {
    for (const auto& l : errLines)
      if (l.rfind("zelk: error (63): ", 0) != 0) wrong("unexpected standard-error line \"" + l + "\"");
  } else if (errLines != std::vector<std::string>{e.err}) {
    wrong("standard error \"" + r.err + "\", expected the line \"" + e.err + "\"");
  }
  const std::string lst = fileBytes(dir / "demo.zelk.lst");
  if (!e.listing.empty()) {
    const auto ll = lines(lst);
    if (std::find(ll.begin(), ll.end(), e.listing) == ll.end()) wrong("the listing lacks \"" + e.listing + "\"");
  }
  if (e.status == 0) {
    if (r.out.size() < 16 || r.out.compare(r.out.size() - 16, 16, "Run completed.\r\n") != 0)
      wrong("standard output does not end with \"Run completed.\"");
    if (lst.size() < 16 || lst.compare(lst.size() - 16, 16, "Run completed.\r\n") != 0)
      wrong("the listing does not end with \"Run completed.\"");
  }
  for (const auto& f : dir.files()) {
    if (f == "demo.yaf" || f == "demo.vuf") continue;
    if (!completeLines(fileBytes(dir / f))) wrong(f + " does not end with complete CR LF lines");
  }
  return why.empty() ? "" : c.name + ": " + why;
}

// Runs the cases on several child processes at once and reports every case
// that went wrong.
void runAll(const std::vector<Case>& cases) {
  ASSERT_FALSE(cases.empty());
  std::vector<std::string> problems;
  std::mutex m;
  std::atomic<std::size_t> next{0};
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < cases.size();) {
        std::string p;
        try {
          p = runCase(cases[i]);
        } catch (const std::exception& ex) {
          p = cases[i].name + ": " + ex.what();
        }
        if (!p.empty()) {
          std::lock_guard<std::mutex> lock(m);
          problems.push_back(std::move(p));
        }
      }
    });
  for (auto& t : workers) t.join();
  std::sort(problems.begin(), problems.end());
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) ADD_FAILURE() << problems[i];
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << cases.size() << " damaged files went wrong";
}

const char* kindName(RecordKind k) {
  static const char* const names[] = {"version",
                                      "header",
                                      "network tables",
                                      "cross references",
                                      "train slots",
                                      "element dimensions",
                                      "metering points",
                                      "fixed capacitors",
                                      "SVCs",
                                      "transformers",
                                      "motor alternators",
                                      "convergence",
                                      "increment",
                                      "SVC currents",
                                      "SVC checkpoint",
                                      "motor-alternator currents",
                                      "feeder currents",
                                      "transformer currents",
                                      "metering currents",
                                      "train",
                                      "train checkpoint"};
  return names[static_cast<int>(k)];
}

std::string describe(const Rec& r) {
  return std::string(kindName(r.kind)) + " record" + (r.group ? " of group " + std::to_string(r.group) : "");
}

// The records the sampled cases look at: the network records, every record
// of the first two and the last increment group and of every 45th.
bool sampled(const Rec& r) {
  return everything() || r.group <= 2 || r.group == demo().groups || r.group % 45 == 0;
}

// Whether every variant of a damage is tried on the record; the other
// sampled records take turns at the variants.
bool allVariants(const Rec& r) { return everything() || r.group <= 1; }

TEST(DamagedDemoFile, EndsAtARecordBoundary) {
  const Demo& d = demo();
  std::vector<Case> cases;
  for (const Rec& r : d.recs) {
    if (!sampled(r)) continue;
    const RecordKind k = r.kind;
    cases.push_back({"file ends before the " + describe(r), r.offset, {},
                     [k](const fs::path& y) { return endBefore(k, y); }});
  }
  cases.push_back({"whole file", d.bytes.size(), {},
                   [](const fs::path& y) { return endBefore(RecordKind::Increment, y); }});
  runAll(cases);
}

TEST(DamagedDemoFile, EndsInsideARecord) {
  const Demo& d = demo();
  std::vector<Case> cases;
  for (const Rec& r : d.recs) {
    if (!sampled(r)) continue;
    // Inside the leading length word, just after it, in the data, short of
    // the trailing length word, and inside it.
    const std::size_t points[] = {1, 3, 4, 4 + r.len / 2, 4 + r.len - (r.len ? 1 : 0), 4 + r.len, 4 + r.len + 2};
    const std::size_t n = std::size(points), turn = static_cast<std::size_t>(&r - d.recs.data());
    for (std::size_t v = 0; v < n; ++v) {
      if (!allVariants(r) && v != turn % n) continue;
      const std::size_t p = points[v];
      if (p >= r.len + 8) continue;
      const RecordKind k = r.kind;
      cases.push_back({"file ends " + std::to_string(p) + " bytes into the " + describe(r), r.offset + p, {},
                       [k](const fs::path& y) { return damagedIn(k, y); }});
    }
  }
  runAll(cases);
}

TEST(DamagedDemoFile, LengthWordsDisagree) {
  const Demo& d = demo();
  std::vector<Case> cases;
  for (const Rec& r : d.recs) {
    if (!sampled(r)) continue;
    const RecordKind k = r.kind;
    auto damaged = [k](const fs::path& y) { return damagedIn(k, y); };
    const auto L = static_cast<std::int32_t>(r.len);
    // A leading length one byte longer or shorter than the data, far beyond
    // the end of the file, and a trailing length of another magnitude.
    const std::vector<Case> variants = {
        {"leading length +1 in the " + describe(r), d.bytes.size(), {{r.offset, L + 1}}, damaged},
        {"leading length -1 in the " + describe(r), d.bytes.size(), {{r.offset, L - 1}}, damaged},
        {"leading length beyond the file in the " + describe(r), d.bytes.size(), {{r.offset, 0x7FFFFFF0}}, damaged},
        {"trailing length changed in the " + describe(r), d.bytes.size(), {{r.offset + 4 + r.len, L ^ 0x100}},
         damaged}};
    const std::size_t turn = static_cast<std::size_t>(&r - d.recs.data());
    for (std::size_t v = 0; v < variants.size(); ++v)
      if ((allVariants(r) || v == turn % variants.size()) && !(v == 1 && L == 0)) cases.push_back(variants[v]);
  }
  // A trailing length with the other sign is of the same magnitude: no damage.
  const Rec& mid = d.recs[d.recs.size() / 2];
  cases.push_back({"trailing length negated in the " + describe(mid), d.bytes.size(),
                   {{mid.offset + 4 + mid.len, -static_cast<std::int32_t>(mid.len)}},
                   [](const fs::path& y) { return endBefore(RecordKind::Increment, y); }});
  runAll(cases);
}

TEST(DamagedDemoFile, DimensionBeyondTheTables) {
  const Demo& d = demo();
  const Rec& header = d.recs[1];
  runAll({{"MAXTRN 30001 in the header", d.bytes.size(), {{header.offset + 4, 30001}}, [](const fs::path&) {
             return Expect{1, "", "INCOMPATIBLE ARRAY SIZES FOR MAX TRAIN : SIMULATOR - 30001   OUTPUT PROGRAM - 30000"};
           }}});
}

// The increment length A (a real at offset 78 of the header record) out of
// all proportion: the threshold times of the trains below VLOW wrap around,
// and the run completes.
TEST(DamagedDemoFile, IncrementLengthOutOfRange) {
  const Demo& d = demo();
  const std::size_t at = d.recs[1].offset + 4 + 78;
  auto real = [](float x) { return std::bit_cast<std::int32_t>(x); };
  auto completes = [](const fs::path&) { return Expect{0, "", ""}; };
  runAll({{"A NaN", d.bytes.size(), {{at, real(std::numeric_limits<float>::quiet_NaN())}}, completes},
          {"A infinite", d.bytes.size(), {{at, real(std::numeric_limits<float>::infinity())}}, completes},
          {"A 1e9", d.bytes.size(), {{at, real(1e9f)}}, completes},
          {"A -3e9", d.bytes.size(), {{at, real(-3e9f)}}, completes}});
}

}  // namespace
}  // namespace zelk::test
