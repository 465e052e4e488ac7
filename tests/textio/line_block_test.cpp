// Blocks of lines: writes kept apart from the file table and sent to it in
// order, and the stage that makes blocks on threads of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/run_files.hpp"
#include "support/run_support.hpp"
#include "textio/block_stage.hpp"
#include "textio/files.hpp"
#include "textio/worker_pool.hpp"

namespace zelk::textio {
namespace {

namespace fs = std::filesystem;

using test::CoresCalls;

// What a run of writes leaves: two text files, standard output and error,
// and the status of the ending it met (-1 for none).
struct Written {
  std::string a, b, out, err;
  int status = -1;
  bool operator==(const Written&) const = default;
};

// The writes, through the file table at once (`blocks` 0) or through blocks
// of `blocks` writers each sent as it is made.
Written writeAll(const fs::path& dir, int blocks, const std::function<void(LineWriter&)>& writes) {
  std::ostringstream out, err;
  Written w;
  {
    Files files(out, err);
    EXPECT_EQ(files.open(UNIT_RMS, (dir / "a").string(), OpenMode::New, FileKind::Text), ST_OK);
    EXPECT_EQ(files.open(UNIT_PWR, (dir / "b").string(), OpenMode::New, FileKind::Text), ST_OK);
    try {
      if (blocks == 0) {
        writes(files);
      } else {
        LineBlock block;
        static const Layout before("(\"before\")");
        block.write(UNIT_RMS, before);  // what a block held before is gone once cleared
        block.clear();
        writes(block);
        files.send(block);
      }
      files.flushAll();
    } catch (const RunEnd& e) {
      w.status = e.status;
    }
    files.closeAllUnreported();
  }
  w.a = test::fileBytes((dir / "a").string());
  w.b = test::fileBytes((dir / "b").string());
  w.out = out.str();
  w.err = err.str();
  fs::remove(dir / "a");
  fs::remove(dir / "b");
  return w;
}

TEST(LineBlocks, ASentBlockWritesWhatItsWritesMadeAtOnceWould) {
  const test::TempDir d;
  static const Layout two("(A, /, I4)"), fixed("(F6.1)"), pair("(I2, TR1, I2)"), into("(F5.1)");
  struct Case {
    const char* what;
    std::function<void(LineWriter&)> writes;
  } cases[] = {
      {"lines to two files, standard output and error",
       [](LineWriter& w) {
         w.write(UNIT_RMS, two, {"first", std::int32_t{12}});
         w.write(UNIT_PWR, fixed, {3.25f});
         w.write(UNIT_STDOUT, pair, {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}, std::int32_t{4}});
         w.write(UNIT_STDERR, two, {"to error", std::int32_t{-7}});
         w.write(UNIT_RMS, fixed, {-0.05f});
       }},
      {"numbers too wide, each diagnostic after its write's lines",
       [](LineWriter& w) {
         w.write(UNIT_RMS, fixed, {123456.0f});
         w.write(UNIT_STDERR, two, {"between", std::int32_t{1}});
         w.write(UNIT_PWR, pair, {std::int32_t{100}, std::int32_t{5}});
         w.write(UNIT_STDOUT, fixed, {1.0e9f});
         w.write(UNIT_RMS, fixed, {1.5f});
       }},
      {"runs of writes to one file over several buffers, numbers too wide amid them",
       [](LineWriter& w) {
         static const Layout row("(I8, TR2, A)");
         for (std::int32_t k = 0; k < 40000; ++k) {
           w.write(UNIT_RMS, row, {k, "abcdefghij"});
           if (k == 11915 || k == 20000) w.write(UNIT_RMS, fixed, {123456.0f});
           if (k % 9999 == 0) w.write(UNIT_STDERR, fixed, {1.0f});
           if (k == 30000) w.write(UNIT_PWR, two, {"between", k});
         }
       }},
      {"lines made into variables, one too wide",
       [](LineWriter& w) {
         char v[5];
         w.writeInto(v, into, {2.5f});
         w.write(UNIT_RMS, two, {std::string_view(v, 5), std::int32_t{1}});
         w.writeInto(v, into, {99999.0f});
         w.write(UNIT_PWR, two, {std::string_view(v, 5), std::int32_t{2}});
       }},
      {"a line longer than its variable ends the run there",
       [](LineWriter& w) {
         char v[3];
         w.write(UNIT_RMS, fixed, {1.0f});
         w.writeInto(v, into, {2.5f});
         w.write(UNIT_PWR, fixed, {2.0f});  // never written
       }},
      {"a write to a number not open ends the run there",
       [](LineWriter& w) {
         w.write(UNIT_RMS, fixed, {1.0f});
         w.write(UNIT_MXN, fixed, {2.0f});
         w.write(UNIT_PWR, fixed, {3.0f});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written direct = writeAll(d.path(), 0, c.writes);
    EXPECT_EQ(writeAll(d.path(), 1, c.writes), direct);
    EXPECT_FALSE(direct.a.empty());
  }
  EXPECT_EQ(writeAll(d.path(), 0, cases[4].writes).status, ST_TEXT_OVERFLOW);
  EXPECT_EQ(writeAll(d.path(), 0, cases[5].writes).status, ST_WRITE_ERROR);
}

// Block i: lines of its own, more for some blocks than others, so that
// the threads finish them out of order.
void makeBlock(std::size_t i, LineWriter& w) {
  static const Layout L("(I6, I4)");
  for (std::size_t k = 0; k <= i % 7 * 40; ++k)
    w.write(UNIT_STDOUT, L, {static_cast<std::int32_t>(i), static_cast<std::int32_t>(k)});
}

TEST(BlockStage, BlocksAreSentInOrderWhicheverThreadMadeThem) {
  std::string lines;  // of blocks 0 to 149, each line with CR LF
  for (std::size_t i = 0; i < 150; ++i)
    for (std::size_t k = 0; k <= i % 7 * 40; ++k) {
      char l[16];
      std::snprintf(l, sizeof l, "%6zu%4zu\r\n", i, k);
      lines += l;
    }
  for (const int cores : {1, 2, 3, 8}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    std::ostringstream out, err;
    std::vector<std::size_t> after;
    {
      Files files(out, err, calls);
      for (int run = 0; run < 2; ++run)  // a second run takes the same threads
        files.writeInOrder(150, makeBlock, [&](std::size_t i) {
          after.push_back(i);
          static const Layout afterLine("(\"after\")");
          files.write(UNIT_STDOUT, afterLine);
        });
    }
    std::string expected;
    for (std::size_t i = 0, at = 0; i < 150; ++i) {
      const std::size_t n = (i % 7 * 40 + 1) * 12;
      expected += lines.substr(at, n) + "after\r\n";
      at += n;
    }
    EXPECT_EQ(out.str(), expected + expected);
    ASSERT_EQ(after.size(), 300u);
    for (std::size_t k = 0; k < after.size(); ++k) ASSERT_EQ(after[k], k % 150);
    // Two processors go to the caller and the writer of the text files.
    EXPECT_EQ(calls.threads.load(), cores > 2 ? cores - 2 : 0);
  }
}

TEST(BlockStage, AFailedBlockOrAnEndingStopsTheRunAtItsPlace) {
  for (const int cores : {1, 6}) {
    SCOPED_TRACE(cores);
    CoresCalls calls(cores);
    BlockStage stage(calls);
    std::vector<std::size_t> taken;
    auto take = [&](std::size_t i, LineBlock&) { taken.push_back(i); };
    // A block that could not be made: the blocks before it are taken, then
    // its exception is thrown, in place of taking it.
    EXPECT_THROW(stage.run(
                     500,
                     [](std::size_t i, LineWriter& w) {
                       if (i == 57) throw std::runtime_error("no block");
                       makeBlock(i, w);
                     },
                     take),
                 std::runtime_error);
    ASSERT_EQ(taken.size(), 57u);
    EXPECT_EQ(taken.back(), 56u);
    // An ending while a block is taken: nothing after it is taken.
    taken.clear();
    EXPECT_THROW(stage.run(500, makeBlock,
                           [&](std::size_t i, LineBlock& b) {
                             take(i, b);
                             if (i == 30) throw RunEnd{38};
                           }),
                 RunEnd);
    EXPECT_EQ(taken.size(), 31u);
    // The stage goes on serving runs after either.
    taken.clear();
    stage.run(40, makeBlock, take);
    ASSERT_EQ(taken.size(), 40u);
    EXPECT_EQ(taken.back(), 39u);
  }
}

TEST(BlockStage, QueuedBlocksAreTakenInOrderLaterAndAFaultDropsTheRest) {
  CoresCalls calls(6);
  BlockStage stage(calls);
  ASSERT_FALSE(stage.inLine());
  std::vector<std::size_t> taken;  // each block's number in its queue() call
  auto take = [&](std::size_t i, LineBlock& b) {
    EXPECT_FALSE(b.empty());
    taken.push_back(i);
  };
  auto job = [](std::size_t tag) {
    return std::make_shared<const BlockStage::Make>([tag](std::size_t i, LineWriter& w) {
      if (tag == 2 && i == 5) throw std::runtime_error("no block");
      makeBlock(tag * 100 + i, w);
    });
  };
  // Three calls' blocks, taken in their order, each numbered in its call;
  // those taken without waiting are a first part of them.
  stage.queue(20, job(0));
  stage.queue(3, job(1));
  stage.takeQueued(take, false);
  EXPECT_LE(taken.size(), 23u);
  stage.takeQueued(take, true);
  ASSERT_EQ(taken.size(), 23u);
  for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(taken[k], k < 20 ? k : k - 20);
  EXPECT_FALSE(stage.queued());
  // A block that could not be made: those before it are taken, then its
  // exception is thrown, and whatever was queued after it is dropped.
  taken.clear();
  stage.queue(10, job(2));
  stage.queue(10, job(3));
  EXPECT_THROW(stage.takeQueued(take, true), std::runtime_error);
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_FALSE(stage.queued());
  taken.clear();
  stage.run(40, makeBlock, take);
  EXPECT_EQ(taken.size(), 40u);
}

// Writes handed over for later, against the same writes made at once: each
// file's bytes, standard output and error, with the lines owed from behind
// the program (the console barrier's) and the error-63 lines in their
// places, whatever the threads.
TEST(LineBlocks, WritesHandedOverForLaterKeepTheirBytesAndPlaces) {
  const test::TempDir d;
  static const Layout L("(I6, I4)"), wide("(F6.1)");
  // Block i of call `tag`: lines to the report file, a number too wide in
  // some of them, and for the second call lines to the other file too.
  auto make = [](int tag) {
    return [tag](std::size_t i, LineWriter& w) {
      for (int k = 0; k < 20; ++k) w.write(UNIT_RMS, L, {static_cast<std::int32_t>(i), std::int32_t{k + 10 * tag}});
      if (i % 7 == 3) w.write(UNIT_RMS, wide, {123456.0f});
      if (tag == 1) w.write(UNIT_PWR, L, {static_cast<std::int32_t>(i), std::int32_t{-1}});
    };
  };
  for (const int cores : {1, 3, 8}) {
    SCOPED_TRACE(cores);
    Written w[2];
    for (const bool later : {false, true}) {
      CoresCalls calls(cores);
      std::ostringstream out, err;
      {
        // Jobs of a pool behind the program that owe standard error a
        // diagnostic line each, for a place before which the main thread
        // stands.
        WorkerPool pool(calls);
        Files files(out, err, calls);
        files.attachWorkers(&pool);
        struct Owing final : PoolJob {
          void run(int part, int, std::vector<std::uint64_t>& owed) override {
            if (part == 0) owed.push_back(0);
          }
        } before, after;
        ASSERT_EQ(files.open(UNIT_RMS, (d.path() / "a").string(), OpenMode::New, FileKind::Text), ST_OK);
        ASSERT_EQ(files.open(UNIT_PWR, (d.path() / "b").string(), OpenMode::New, FileKind::Text), ST_OK);
        auto writes = [&](std::initializer_list<int> units, std::size_t n, int tag) {
          if (later) {
            files.writeLater(units, n, std::make_shared<const Files::BlockMake>(make(tag)));
          } else {
            for (std::size_t i = 0; i < n; ++i) make(tag)(i, files);
          }
        };
        files.write(UNIT_PWR, L, {std::int32_t{1}, std::int32_t{1}});
        pool.add(before);
        writes({UNIT_RMS}, 30, 0);
        pool.add(after);
        files.write(UNIT_PWR, wide, {99999.0f});  // its diagnostic after those of the blocks
        writes({UNIT_RMS, UNIT_PWR}, 12, 1);
        files.write(UNIT_STDOUT, L, {std::int32_t{2}, std::int32_t{2}});
        writes({UNIT_RMS}, 5, 2);
        files.write(UNIT_RMS, L, {std::int32_t{3}, std::int32_t{3}});
        writes({UNIT_RMS}, 4, 3);  // sent as the files close
        files.closeAllBut({});
      }
      Written& r = w[later ? 1 : 0];
      r.a = test::fileBytes((d.path() / "a").string());
      r.b = test::fileBytes((d.path() / "b").string());
      r.out = out.str();
      r.err = err.str();
      fs::remove(d.path() / "a");
      fs::remove(d.path() / "b");
    }
    EXPECT_EQ(w[1], w[0]);
    // The two owed lines, the first before anything else; nine numbers too
    // wide: one line each, the first after the owed one.
    EXPECT_EQ(w[0].err.find("zelk: error (63)"), 0u);
    EXPECT_LT(w[0].err.find("unit -1"), w[0].err.find("\r\n"));
    std::size_t diagnostics = 0, owed = 0;
    for (std::size_t at = w[0].err.find("zelk: "); at != std::string::npos; at = w[0].err.find("zelk: ", at + 1))
      ++diagnostics;
    for (std::size_t at = w[0].err.find("unit -1"); at != std::string::npos; at = w[0].err.find("unit -1", at + 1))
      ++owed;
    EXPECT_EQ(diagnostics, 11u);
    EXPECT_EQ(owed, 2u);
  }
}

// Lines owed by a job of the pool that is still running when blocks are
// handed over for later come before those blocks' lines on standard error,
// whether the blocks are sent while the program goes on, at the end, or
// after the pool has been let go; and sending what is made never waits for
// the pool.
TEST(LineBlocks, LinesOwedByJobsStillRunningComeBeforeTheBlocksHandedOverAfterThem) {
  const test::TempDir d;
  static const Layout wide("(F6.1)");
  const auto tooWide = std::make_shared<const Files::BlockMake>(
      [](std::size_t, LineWriter& w) { w.write(UNIT_RMS, wide, {123456.0f}); });
  enum class End { Close, LetPoolGoFirst };
  for (const End end : {End::Close, End::LetPoolGoFirst}) {
    SCOPED_TRACE(end == End::Close ? "sent at the close" : "sent once the pool is let go");
    CoresCalls calls(8);
    std::ostringstream out, err;
    {
      WorkerPool pool(calls);
      Files files(out, err, calls);
      files.attachWorkers(&pool);
      // Owes one line, and ends only once let go.
      struct Slow final : PoolJob {
        std::atomic<bool> go{false};
        void run(int part, int, std::vector<std::uint64_t>& owed) override {
          if (part != 0) return;
          while (!go.load()) std::this_thread::yield();
          owed.push_back(0);
        }
      } slow;
      ASSERT_EQ(files.open(UNIT_RMS, (d.path() / "a").string(), OpenMode::New, FileKind::Text), ST_OK);
      pool.add(slow);
      files.writeLater({UNIT_RMS}, 2, tooWide);
      // Handing more over sends what is made, and waits for nothing: the
      // job still runs.
      files.writeLater({UNIT_RMS}, 1, tooWide);
      EXPECT_EQ(err.str(), "");
      slow.go = true;
      if (end == End::LetPoolGoFirst) files.attachWorkers(nullptr);
      files.closeAllBut({});
    }
    const std::string e = err.str();
    const std::size_t owed = e.find("unit -1"), first = e.find("unit 8");
    ASSERT_NE(owed, std::string::npos) << e;
    ASSERT_NE(first, std::string::npos) << e;
    EXPECT_LT(owed, first) << e;
    std::size_t lines = 0;
    for (std::size_t at = e.find("zelk: "); at != std::string::npos; at = e.find("zelk: ", at + 1)) ++lines;
    EXPECT_EQ(lines, 4u) << e;
    fs::remove(d.path() / "a");
  }
}

}  // namespace
}  // namespace zelk::textio
