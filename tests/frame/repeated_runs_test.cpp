// The real program run many times over one simulation, several runs at once
// and held to one, two or eight processors: every output file, standard
// output and standard error must come out the same each time. The
// simulation has values too wide for their fields in the node, branch and
// station columns and in the step records, at increments with and without
// rows, so that the column worker's diagnostics and the main thread's
// interleave; its feeder stations (feeders and an SVC, their power flowing
// both ways) are enough to be shared among the workers, with combinations,
// persistent currents, power averages and step records; the end-of-run
// sections search their windows on the pool of workers.

#include <gtest/gtest.h>
#include <sched.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {
namespace {

constexpr int kNodes = 300;
constexpr int kIncrements = 120;
constexpr int kFeeders = 8;

std::string name(char c, int k) {
  char s[8];
  std::snprintf(s, sizeof s, "%c%03d", c, k);
  return s;
}

yaf::Scenario wideValues() {
  yaf::Scenario s = smallScenario(0);
  s.nodes.clear();
  s.branches.clear();
  s.xrefs.clear();
  for (int k = 1; k <= kNodes; ++k) {
    s.nodes.push_back({name('N', k), k});
    s.branches.push_back({name('B', k), {0.05f, 0.2f}, 1000, 1, 0, k, k % kNodes + 1});
  }
  s.feeders.clear();
  for (int f = 1; f <= kFeeders; ++f) s.feeders.push_back({name('F', f), 6 * f - 5, {25000.0f, 0.0f}, {0.1f, 0.5f}});
  s.svcs = {{"S001", 4, 25000.0f, 0.0f, ""}};
  for (int i = 0; i < kIncrements; ++i) {
    yaf::Increment inc = smallIncrement(3600 + 10 * i);
    inc.VNODE.assign(kNodes, {});
    inc.CBRNS.assign(kNodes, {});
    inc.CBRNE.assign(kNodes, {});
    for (int k = 0; k < kNodes; ++k) {
      inc.VNODE[k] = {(k * 7 + i) % 23 == 0 ? 2e7f : 25000.0f + k, 10.0f};
      inc.CBRNS[k] = {(k * 5 + i) % 19 == 0 ? 2e6f : 100.0f + k, -3.0f};
      inc.CBRNE[k] = {(k * 3 + i) % 29 == 0 ? -2e6f : 90.0f + k, 4.0f};
    }
    inc.CFEED = {{i % 7 == 0 ? 5e6f : 300.0f, 20.0f}, {i % 11 == 0 ? -5e6f : -200.0f, 5.0f}};
    for (int f = 3; f <= kFeeders; ++f)
      inc.CFEED.push_back({(f + i) % 5 == 0 ? -40.0f * f : 30.0f * f + static_cast<float>(i), 0.5f * f});
    inc.CSVC = {{(i % 13) < 6 ? 15.0f : -15.0f, 2.0f}};
    s.increments.push_back(inc);
  }
  return s;
}

// Snapshots (rows, phases and records), RMS reports, power averages, step
// records with wide values, the maximum/minimum report, and its rolling and
// persistent-current sections of both directions (their window searches
// spread over the pool of workers, their records on report data file 3).
constexpr const char* kControl =
    "COMM  repeated runs\r\n"
    "RMS CALCS         5\r\n"
    "POWER CALCS EVERY 02 MINUTES FROM 0000000 TO 0000000 FOR 00 ITEMS\r\n"
    "FEEDER AMPS OVER  10 STEPS FOR 03 ITEMS\r\n"
    "           F001 F002\r\n"
    "           F003\r\n"
    "           F004 F005 S001\r\n"
    "FEEDER AMPS OVER  10 STEPS FOR 02 ITEMS (R)\r\n"
    "           F002 F005\r\n"
    "           F007 S001\r\n"
    "FEEDER PERSISTENT CURRENT OVER  10 STEPS FOR 02 COMBINATIONS\r\n"
    "           F001 F003\r\n"
    "           F006 F008\r\n"
    "FEEDER PERSISTENT CURRENT OVER  10 STEPS FOR 01 COMBINATIONS (R)\r\n"
    "           F005 F008\r\n"
    "SNAPSHOT AT 0010200\r\n"
    "SNAPSHOT AT 0011000\r\n"
    "MINMAX VALUES REQUIRED\r\n"
    "BRANCH STEPS FROM 0010100 TO 0010600 FOR 03 ITEMS\r\n"
    "           B005/S\r\n"
    "           B019/E\r\n"
    "           B100/S\r\n"
    "FEEDER STEPS FROM 0010300 TO 0011500 FOR 03 ITEMS\r\n"
    "           F001\r\n"
    "           F002\r\n"
    "           F007\r\n"
    "BRANCH AMPS OVER  10 STEPS FOR\r\n"
    "B005/S B019/E B100/S B150/E B201/S B250/E B300/S\r\n"
    "DATA                 REPEATED\r\n";

// The length of a date and time at `at` of `t` ("dd/mm/yy", then blanks,
// " AT " between blanks or " at " before them, then "hh:mm:ss"), 0 for none.
std::size_t clockAt(const std::string& t, std::size_t at) {
  const auto digits = [&](std::size_t p) {
    return p + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[p])) &&
           std::isdigit(static_cast<unsigned char>(t[p + 1]));
  };
  const auto three = [&](std::size_t p, char sep) {
    return digits(p) && t[p + 2] == sep && digits(p + 3) && p + 5 < t.size() && t[p + 5] == sep && digits(p + 6);
  };
  const auto blanks = [&](std::size_t& p) {
    const std::size_t from = p;
    while (p < t.size() && t[p] == ' ') ++p;
    return p > from;
  };
  if (!three(at, '/')) return 0;
  const std::size_t date = at + 8;
  std::size_t p = date;
  if (blanks(p) && t.compare(p, 2, "AT") == 0 && blanks(p += 2) && three(p, ':')) return p + 8 - at;
  p = date;
  if (t.compare(p, 3, " at") == 0 && blanks(p += 3) && three(p, ':')) return p + 8 - at;
  p = date;
  if (blanks(p) && three(p, ':')) return p + 8 - at;
  return 0;
}

// `text` with every date and time and every mention of `folder` blanked.
std::string blanked(const std::string& text, const std::string& folder) {
  std::string dated;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = clockAt(text, i)) {
      dated += "DATE TIME";
      i += n;
    } else {
      dated += text[i++];
    }
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; !folder.empty() && (at = dated.find(folder, from)) != std::string::npos; from = at + folder.size())
    out.append(dated, from, at - from).append("DIR");
  return out.append(dated, from);
}

// Every file of the run and both standard streams, the run's date and time
// and its folder blanked.
std::map<std::string, std::string> outcome(const TempDir& dir, const RunResult& r) {
  const auto blank = [&](const std::string& text) { return blanked(text, dir.path().string()); };
  std::map<std::string, std::string> o{{"(status)", std::to_string(r.status)}, {"(out)", blank(r.out)},
                                       {"(err)", blank(r.err)}};
  for (const std::string& f : dir.files())
    if (f != "run.yaf" && f != "run.vuf") o[f] = blank(dir.read(f));
  return o;
}

// The processors this test may use: up to `n` of them.
std::vector<int> processors(int n) {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cpus.size()) < n; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

TEST(RepeatedRuns, OutputsAreTheSameOnOneTwoAndEightProcessorsUnderLoad) {
  TempDir source;
  writeYaf(source / "run.yaf", wideValues());
  const std::string yaf = source.read("run.yaf");

  std::map<std::string, std::string> first;
  for (int width : {1, 2, 8}) {
    const std::vector<int> cpus = processors(width);
    if (static_cast<int>(cpus.size()) < width) continue;  // not that many processors to be had
    // Three runs at once, five times over, all on the same processors.
    for (int round = 0; round < 5; ++round) {
      constexpr int kAtOnce = 3;
      std::vector<std::unique_ptr<TempDir>> dirs;
      std::vector<RunResult> results(kAtOnce);
      std::vector<std::thread> runs;
      for (int r = 0; r < kAtOnce; ++r) {
        dirs.push_back(std::make_unique<TempDir>());
        dirs.back()->write("run.yaf", yaf);
        dirs.back()->write("run.vuf", kControl);
      }
      for (int r = 0; r < kAtOnce; ++r)
        runs.emplace_back([&, r] {
          results[r] = runZelk({"run"}, dirs[r]->path(), {}, [&cpus] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cpus) CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
          });
        });
      for (std::thread& t : runs) t.join();
      for (int r = 0; r < kAtOnce; ++r) {
        const auto o = outcome(*dirs[r], results[r]);
        if (first.empty()) {
          first = o;
          ASSERT_EQ(results[r].status, 0) << results[r].err << dirs[r]->read("run.zelk.lst");
          ASSERT_NE(results[r].err.find("unit -1, file (internal)"), std::string::npos);
          ASSERT_NE(results[r].err.find("unit 24, file"), std::string::npos);
          // What the stations' columns feed: power averages, step records,
          // rolling averages and persistent currents of both directions.
          ASSERT_NE(o.at("run.zelk.pwr").find("  S001 "), std::string::npos);
          ASSERT_NE(o.at("run.zelk.d4").find("F007"), std::string::npos);
          ASSERT_NE(o.at("run.zelk.mxn").find("F004+F005+S001"), std::string::npos);
          ASSERT_NE(o.at("run.zelk.mxn").find("F005+F008"), std::string::npos);
          const std::string mxn = dirs[r]->read("run.zelk.mxn");
          for (const char* section : {"BRANCH ROLLING AVERAGE", "FEEDER ROLLING AVERAGE  NORMAL",
                                      "FEEDER ROLLING AVERAGE REVERSE", "PERSISTENT  NORMAL", "PERSISTENT REVERSE"})
            ASSERT_NE(mxn.find(section), std::string::npos) << section;
          ASSERT_NE(dirs[r]->read("run.zelk.d3").find("MAX-PS-R"), std::string::npos);
          continue;
        }
        ASSERT_EQ(o.size(), first.size()) << width << " processors, round " << round;
        for (const auto& [file, bytes] : first)
          ASSERT_EQ(o.at(file), bytes) << file << " differs, " << width << " processors, round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace zelk::test
