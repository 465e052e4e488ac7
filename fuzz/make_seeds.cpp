// Writes the seed corpora of the fuzz targets:
//   make_seeds OUT_DIR [DEMO_YAF]
// OUT_DIR/yaf: the fixed simulation and damaged forms of it made with the
// test writer (cut records, extra bytes, segments, missing and extra
// records, a cut file, other dimensions), and the demo simulation cut after
// its first increments, as it is and with an increment length of 1e9 s,
// each with the zero-run escape; OUT_DIR/vuf: the demo control file, each
// of its cards alone and a few damaged forms;
// OUT_DIR/field: card texts for each layout of the field reader.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixed_inputs.hpp"
#include "fuzz_run.hpp"
#include "yaf_fields.hpp"
#include "support/yaf_writer.hpp"

namespace fs = std::filesystem;
using namespace zelk;
using zelk::test::RecordKind;
using zelk::test::YafFile;

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string str(const yaf::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

void yafSeeds(const fs::path& dir) {
  auto seed = [&](const std::string& name, const std::function<void(yaf::Scenario&, YafFile&)>& damage,
                  int increments = 100) {
    yaf::Scenario s = fuzz::fuzzScenario(increments);
    YafFile probe(s);
    damage(s, probe);  // a change of the scenario shows in a file made anew
    YafFile f(s);
    damage(s, f);
    put(dir, name, fuzz::compressZeroRun(str(f.bytes())));
  };
  auto none = [](yaf::Scenario&, YafFile&) {};
  seed("whole", none);
  seed("three-increments", none, 3);
  seed("no-increment", none, 0);
  seed("no-version-record", [](yaf::Scenario& s, YafFile&) { s.versionRecord = false; });
  seed("version-1.00", [](yaf::Scenario& s, YafFile&) { s.version = "1.00"; });
  seed("maxfxc-too-large", [](yaf::Scenario& s, YafFile&) { s.MAXFXC = 101; });
  seed("ntrinc-more-than-records", [](yaf::Scenario& s, YafFile&) { s.increments[2].NTRINC = 3; });
  seed("train-slot-beyond", [](yaf::Scenario& s, YafFile&) { s.increments[1].trains[0].ITR = 31000; });
  seed("nan-voltage", [](yaf::Scenario& s, YafFile&) { s.increments[3].VNODE[2] = {std::nanf(""), 1.0f}; });
  seed("segments", [](yaf::Scenario&, YafFile& f) {
    f.at(RecordKind::Header).split(3);
    f.at(RecordKind::Increment, 2).split(2, true);
  });
  seed("convergence-cut", [](yaf::Scenario&, YafFile& f) { f.at(RecordKind::Convergence).cutTo(10); });
  seed("feeder-currents-cut", [](yaf::Scenario&, YafFile& f) { f.at(RecordKind::FeederCurrents, 2).cutTo(5); });
  seed("svc-checkpoint-cut", [](yaf::Scenario&, YafFile& f) { f.at(RecordKind::SvcCheckpoint, 3).cutTo(7); });
  seed("train-checkpoint-cut", [](yaf::Scenario&, YafFile& f) { f.at(RecordKind::TrainCheckpoint, 4, 1).cutTo(20); });
  seed("extra-bytes", [](yaf::Scenario&, YafFile& f) { f.at(RecordKind::Transformers).addBytes(16); });
  seed("train-record-missing", [](yaf::Scenario&, YafFile& f) { f.remove(RecordKind::Train, 5, 2); });
  seed("file-cut", [](yaf::Scenario&, YafFile& f) { f.cutAt = f.offsetOf(RecordKind::Increment, 6) + 9; });
}

// The demo simulation: every network record and its first `increments`
// increments. The increment records are those as long as the first record
// after the twelve network records.
std::string demoCut(const std::string& file, int increments) {
  std::size_t p = 0, records = 0, n = 0, incLen = 0;
  int seen = 0;
  for (; p + 4 <= file.size(); p += n + 8) {
    std::int32_t len = 0;
    std::memcpy(&len, file.data() + p, 4);
    n = static_cast<std::size_t>(len < 0 ? -static_cast<std::int64_t>(len) : len);
    if (++records == 13) incLen = n;
    if (records >= 13 && n == incLen && ++seen > increments) break;
  }
  return fuzz::compressZeroRun(file.substr(0, p));
}

void demoSeeds(const fs::path& dir, const fs::path& demoYaf) {
  std::ifstream f(demoYaf, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  put(dir, "demo", demoCut(file, 40));
  // An increment length beyond the 32-bit seconds of the threshold times,
  // over enough increments for three trains below 24.6 kV.
  std::string longIncrement = demoCut(file, 60);
  if (fuzz::SetFirstReal(longIncrement, fuzz::FieldRole::IncrementLength, 1e9f))
    put(dir, "demo-increment-length-1e9", longIncrement);
}

void vufSeeds(const fs::path& dir) {
  const std::string demo = fuzz::demoControlFile();
  put(dir, "demo", demo);
  std::vector<std::string> lines;
  for (std::size_t a = 0; a < demo.size();) {
    std::size_t b = demo.find('\n', a);
    if (b == std::string::npos) b = demo.size() - 1;
    lines.push_back(demo.substr(a, b + 1 - a));
    a = b + 1;
  }
  // Each keyword card with its item cards alone.
  int n = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("   ", 0) == 0) continue;
    std::string one = lines[i];
    for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind("   ", 0) == 0; ++j) one += lines[j];
    put(dir, "card-" + std::to_string(++n), one);
  }
  put(dir, "cut", demo.substr(0, demo.size() / 2));
  put(dir, "lf-only", [&] {
    std::string s;
    for (char c : demo)
      if (c != '\r') s += c;
    return s;
  }());
  put(dir, "empty", "");
}

void fieldSeeds(const fs::path& dir) {
  const std::vector<std::string> texts = {"  2 5", "-1234", "+", " 1.5 ", "TRAIN   1 STEPS FROM 0060000 TO 0061000",
                                          "TRAIN VOLTS MIN 24.6 KV", "1.5E3", "  NAN", " -INF", "2.5D-1",
                                          "BRANCH AMPS OVER  30 STEPS FOR 02 ITEMS", "AB1 /S BC1 /E DE1 /E"};
  int k = 0;
  for (int layout = 0; layout < 14; ++layout)
    for (const auto& t : texts) put(dir, "f" + std::to_string(++k), std::string(1, static_cast<char>(layout)) + t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR [DEMO_YAF]\n");
    return 2;
  }
  const fs::path out = argv[1];
  yafSeeds(out / "yaf");
  if (argc > 2) demoSeeds(out / "yaf", argv[2]);
  vufSeeds(out / "vuf");
  fieldSeeds(out / "field");
  return 0;
}
