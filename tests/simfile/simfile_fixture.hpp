#pragma once
// Runs the simulator output reader on a test file: the file written into a
// temporary folder, opened as file 82 with a listing as file 81, and the
// routines called as a run calls them (an ending gives its status).

#include <gtest/gtest.h>

#include <string>

#include "simfile/simfile.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {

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
      if (!s.files.isOpen(textio::UNIT_YAF)) {
        EXPECT_EQ(s.files.open(textio::UNIT_YAF, (run.dir / "t.yaf").string(), textio::OpenMode::Existing,
                               textio::FileKind::Binary), 0);
        EXPECT_EQ(s.files.open(textio::UNIT_LST, (run.dir / "t.lst").string(), textio::OpenMode::OpenOrCreate,
                               textio::FileKind::Text), 0);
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
      s.files.rewind(textio::UNIT_YAF);
      ReadNetwork(s);
    });
  }

  // One call of ReadIncrement; `eof` tells what it did with EOFINC.
  RunResult readIncrement(bool& eof) {
    eof = false;
    return call([&](RunState& s) { ReadIncrement(s, eof); });
  }

  // The network description, then every increment up to the end of the
  // file; `increments` counts the increments read before EOFINC.
  RunResult readAll(int& increments) {
    increments = 0;
    return call([&](RunState& s) {
      ReadNetwork(s);
      bool eof = false;
      while (!eof) {
        ReadIncrement(s, eof);
        if (!eof) ++increments;
      }
    });
  }

  std::string listing() { return run.dir.read("t.lst"); }
};

}  // namespace zelk::test
