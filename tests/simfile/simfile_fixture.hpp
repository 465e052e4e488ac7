#pragma once
// Runs the simulator output reader on a test file: the file written into a
// temporary folder, opened as file 82 with a listing as file 81, and the
// routines called as a run calls them (an ending gives its status).

#include <gtest/gtest.h>

#include <string>

#include "simfile/simfile.hpp"
#include "support/network_open.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {

// Every kind of element, with dimensions above their counts.
inline yaf::Scenario fullScenario() {
  auto s = smallScenario(2);
  s.MAXFED = 4;
  s.MAXNOD = 5;
  s.MAXTRN = 3;
  s.METRIC = 1;
  s.I10 = 2;
  s.trains.push_back({"T2", "HST", 7, 8, 1.5f});
  s.TITLE = std::string("RUN\0TITLE", 9);
  s.SIMVER = std::string("V4.2\0\0\0\0", 8);
  s.meters = {{"M1", 2, "X", {"BRA", "BRB", "", "BRD"}}};
  s.fixedCapacitors = {{"C1", 3, 25000.0f, 1.0e6f, {0.0f, 0.002f}}};
  s.svcs = {{"S1", 2, 25000.0f, 5.0e6f, "BANK1"}, {"S2", 3, 26000.0f, 6.0e6f, "BANK2"}};
  s.MAXSVC = 3;
  s.transformers = {{"TA", "A", {1, 2, 3, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                    {"TC", "C", {2, 3, 0, 1}, {11, 12, 13}, {14, 15, 16}, {17, 18, 19}}};
  yaf::MotorAlternator ma{"MA1", 3, 2, 0.1f, 0.2f, 27500.0f, {{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
  s.motorAlternators = {ma, ma};
  s.motorAlternators[1].IDMOTA = "MA2";
  s.motorAlternators[1].MATAB1 = {{11, 12}, {13, 14}};
  s.ITMAXF = 7;
  s.IterLimit = 99;
  s.SYSTYP = "AT";
  s.TOLVOL = 0.125f;
  s.VRELXA = 0.9f;
  return s;
}

class SimfileTest : public ::testing::Test {
 protected:
  InProcessRun run;

  RunState& st() { return run.state(); }

  void use(const YafFile& f) { f.write(run.dir / "t.yaf"); }
  void use(const yaf::Scenario& s) { use(YafFile(s)); }

  // Any steps on the open files; the files are opened on first use.
  template <class F>
  RunResult call(F&& f) {
    return run.call([&](RunState& s) {
      if (!s.files.isOpen(UNIT_YAF)) {
        EXPECT_EQ(openYafAndListing(s, run.dir.path()), 0);
      }
      f(s);
    });
  }

  RunResult readNetwork() {
    return call([](RunState& s) { ReadNetwork(s); });
  }

  // A second pass: rewind, then the network description again.
  RunResult readNetworkAgain() {
    return call([](RunState& s) {
      s.files.rewind(UNIT_YAF);
      ReadNetwork(s);
    });
  }

  // One call of ReadIncrement; `eof` tells whether it met the end of the file.
  RunResult readIncrement(bool& eof) {
    eof = false;
    return call([&](RunState& s) { eof = !ReadIncrement(s); });
  }

  // The network description, then every increment up to the end of the
  // file; `increments` counts the increments read before the end.
  RunResult readAll(int& increments) {
    increments = 0;
    return call([&](RunState& s) {
      ReadNetwork(s);
      while (ReadIncrement(s)) ++increments;
    });
  }

  std::string listing() { return run.dir.read("t.lst"); }
};

}  // namespace zelk::test
