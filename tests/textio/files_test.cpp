// The file table: opening, text output and input, binary records, endings.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "common/run_files.hpp"
#include "support/run_support.hpp"
#include "textio/files.hpp"
#include "textio/record_input.hpp"

namespace zelk::textio {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder from mkdtemp, removed with everything in it by TearDown; out and
// err take the standard output and error of the Files under test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X in place, so the template has to be a writable array rather than
    // a string literal.
    char tmpl[] = "/tmp/zelk-textio-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  static std::string slurp(const std::string& p) { return test::fileBytes(p); }
  static void put(const std::string& p, std::string_view bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs `f`, expecting it to end the run; returns the exit status.
  template <class F>
  static int ending(F&& f) {
    // Ending the run means throwing RunEnd; a normal return is counted as a test failure, and -999
    // matches no expected status.
    try {
      f();
    } catch (const RunEnd& e) {
      return e.status;
    }
    ADD_FAILURE() << "the run did not end";
    return -999;
  }

  fs::path dir;
  std::ostringstream out, err;
};

TEST_F(FilesTest, OpenStatuses) {
  Files files(out, err);
  std::string p = path("a.txt");
  // Existing on a missing file reports ST_NOT_FOUND and leaves the unit closed.
  EXPECT_EQ(files.open(UNIT_CTL, p, OpenMode::Existing, FileKind::Text), ST_NOT_FOUND);
  EXPECT_FALSE(files.isOpen(UNIT_CTL));
  EXPECT_EQ(files.open(UNIT_RMS, p, OpenMode::New, FileKind::Text), ST_OK);
  EXPECT_TRUE(files.isOpen(UNIT_RMS));
  // The padded name is still found, so exists() ignores leading and trailing blanks.
  EXPECT_TRUE(files.exists("  " + p + "   "));
  // New refuses a file that now exists, and the unit stays closed.
  EXPECT_EQ(files.open(UNIT_PWR, p, OpenMode::New, FileKind::Text), ST_EXISTS);
  EXPECT_FALSE(files.isOpen(UNIT_PWR));
  EXPECT_EQ(files.open(UNIT_PWR, path("no/such/dir/x"), OpenMode::OpenOrCreate, FileKind::Text), ST_NOT_FOUND);
  // A name of blanks only, or of NUL bytes, is reported as not found rather than as a name error.
  EXPECT_EQ(files.open(UNIT_PWR, "   ", OpenMode::OpenOrCreate, FileKind::Text), ST_NOT_FOUND);
  EXPECT_EQ(files.open(UNIT_PWR, std::string("\0\0", 2), OpenMode::OpenOrCreate, FileKind::Text), ST_NOT_FOUND);
  EXPECT_FALSE(files.exists("   "));
  EXPECT_FALSE(files.exists(dir.string()));
  EXPECT_EQ(files.open(UNIT_PWR, dir.string(), OpenMode::Existing, FileKind::Text), ST_OPEN_FAILURE);
  // Records are read from regular files only; a pipe without a writer is
  // refused at once.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(files.open(UNIT_YAF, path("pipe"), OpenMode::Existing, FileKind::Binary), ST_OPEN_FAILURE);
  EXPECT_EQ(files.open(UNIT_YAF, "/dev/null", OpenMode::Existing, FileKind::Binary), ST_OPEN_FAILURE);
  EXPECT_FALSE(files.isOpen(UNIT_YAF));
  // Text input accepts /dev/null; only binary record input is limited to regular files.
  EXPECT_EQ(files.open(UNIT_CTL, "/dev/null", OpenMode::Existing, FileKind::Text), ST_OK);
  // A 5000-character name is refused as a name error before anything is created.
  EXPECT_EQ(files.open(UNIT_PWR, std::string(5000, 'x'), OpenMode::New, FileKind::Text), ST_NAME_ERROR);
  EXPECT_TRUE(files.isOpen(UNIT_STDOUT));
  EXPECT_TRUE(files.isOpen(UNIT_STDERR));
  // Closing with delete removes the file, so exists() on it turns false.
  EXPECT_EQ(files.closeDelete(UNIT_RMS), ST_OK);
  EXPECT_FALSE(files.exists(p));
}

// The descriptors this process holds open on `p` after it was deleted.
int heldDeleted(const std::string& p) {
  // Linux lists each open descriptor under /proc/self/fd as a link to its path with " (deleted)"
  // appended once the file is gone; a link that cannot be read yields an empty path and is not
  // counted.
  int n = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == p + " (deleted)") ++n;
  }
  return n;
}

// Threads refused or had, as a test asks.
class ThreadsCalls : public SystemCalls {
 public:
  explicit ThreadsCalls(bool had) : had_(had) {}

 protected:
  bool sysStartThread(std::thread& thread, std::function<void()> body) override {
    // When had_ is false, the short-circuit keeps the base call from ever running, so every thread
    // request is refused.
    return had_ && SystemCalls::sysStartThread(thread, std::move(body));
  }

 private:
  const bool had_;
};

// A file deleted by the stale-file step: its name is gone when closeDelete
// returns; a large one's storage goes on the writer's thread, ahead of the
// buffers written after it, and by the end of the table at the latest; a
// small one's, and every one's without a thread, at once.
TEST_F(FilesTest, ADeletedFileIsGoneAtOnceAndLetGoByTheEnd) {
  // The same steps run once with threads granted and once with all of them refused.
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads);
    ThreadsCalls calls(threads);
    const std::string big = path("big"), small = path("small"), text = path("text");
    // 3 << 20 is 3 MiB, the large file; the small one holds 5 bytes.
    put(big, std::string(3 << 20, 'b'));
    put(small, "small");
    {
      Files files(out, err, calls);
      for (const std::string& p : {big, small}) {
        ASSERT_EQ(files.openEntry(UNIT_SCRATCH, p), ST_OK);
        EXPECT_EQ(files.closeDelete(UNIT_SCRATCH), ST_OK);
        EXPECT_FALSE(fs::exists(p));
        EXPECT_FALSE(files.isOpen(UNIT_SCRATCH));
      }
      EXPECT_EQ(heldDeleted(small), 0);
      if (!threads) {
        // With threads granted, the big file's descriptor may still be open here; it is only
        // checked once the table has ended.
        EXPECT_EQ(heldDeleted(big), 0);
      }
      // The writer goes on with the buffers handed to it after.
      ASSERT_EQ(files.open(UNIT_RMS, text, OpenMode::New, FileKind::Text), ST_OK);
      static const Layout L("(A)");
      const std::string line(1000, 'x');
      // Each 1000-character line is written with CR LF, 1002 bytes, so 1000 lines give the
      // 1,002,000 bytes checked below.
      for (int i = 0; i < 1000; ++i) files.write(UNIT_RMS, L, {line});
      files.close(UNIT_RMS);
    }
    // The table has ended with the block, so no descriptor on the big file may remain.
    EXPECT_EQ(heldDeleted(big), 0);
    EXPECT_EQ(slurp(text).size(), 1002u * 1000u);
    fs::remove(text);
  }
}

TEST_F(FilesTest, LinesEndWithCrLfAndAreKeptAtEveryEnding) {
  std::string p = path("r.txt");
  {
    Files files(out, err);
    ASSERT_EQ(files.open(UNIT_MXN, p, OpenMode::New, FileKind::Text), ST_OK);
    static const Layout L("(A, I3)");
    // Four values run the two-item layout twice, a new line each time: "x" then 5 in three columns
    // gives "x  5", then "yy  6".
    files.write(UNIT_MXN, L, {"x", 5, "yy", 6});
    // List output starts with one blank and writes the texts one after the other, giving " abcd".
    files.writeList(UNIT_MXN, {"ab", "cd"});
    files.write(UNIT_STDOUT, L, {"z", 1});
    // exitRun ends the run by throwing RunEnd with its status; the lines already written still
    // reach the file once closeAllUnreported runs.
    EXPECT_EQ(ending([&] { files.exitRun(99); }), 99);
    files.closeAllUnreported();
  }
  EXPECT_EQ(slurp(p), "x  5\r\nyy  6\r\n abcd\r\n");
  EXPECT_EQ(out.str(), "z  1\r\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(FilesTest, OpenOrCreateRewritesFromTheStart) {
  std::string p = path("log.txt");
  put(p, "old line one\r\nold line two\r\n");
  Files files(out, err);
  // Opening an existing file with OpenOrCreate truncates it, so neither of the two old lines is
  // left.
  ASSERT_EQ(files.open(UNIT_FATAL, p, OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
  files.write(UNIT_FATAL, Layout(R"x(("new"))x"));
  files.close(UNIT_FATAL);
  EXPECT_EQ(slurp(p), "new\r\n");
}

TEST_F(FilesTest, OverflowDiagnosticOncePerWriteAndTheRunGoesOn) {
  Files files(out, err);
  std::string p = path("o.txt");
  ASSERT_EQ(files.open(UNIT_RMS, p, OpenMode::New, FileKind::Text), ST_OK);
  static const Layout L("(F6.3, I1, I1)");
  // F6.3 cannot hold 999999 and I1 cannot hold 10, so both fields fill with stars while I1 of 3
  // prints, giving "*******3"; one diagnostic is written for the whole write, and the next write
  // goes on.
  files.write(UNIT_RMS, L, {999999.0, 10, 3});
  files.write(UNIT_RMS, L, {1.0, 1, 2});
  files.close(UNIT_RMS);
  EXPECT_EQ(slurp(p), "*******3\r\n 1.00012\r\n");
  // Unit 8 is UNIT_RMS, and the file's path is given in normalised form.
  EXPECT_EQ(err.str(), "zelk: error (63): output conversion error, unit 8, file " + fs::path(p).lexically_normal().string() +
                           "\r\n");
}

TEST_F(FilesTest, WriteEachWritesAsSeparateWritesToEveryUnit) {
  struct Case {
    const char* what;
    const char* layout;
    std::vector<Value> values;
    std::vector<int> units;
    const char* rms;  // file 8 afterwards
  };
  // Each case is written once with writeEach and once with one write per unit, and the two
  // outcomes must match exactly.
  const Case cases[] = {
      {"one line", "(A, I3)", {"x", 5}, {UNIT_RMS, UNIT_PWR, UNIT_STDOUT}, "before\r\nx  5\r\n"},
      {"two lines", "(A, /, I3)", {"ab", 7}, {UNIT_PWR, UNIT_RMS}, "before\r\nab\r\n  7\r\n"},
      {"a field overflowed", "(I2, A)", {123, "z"}, {UNIT_RMS, UNIT_STDOUT, UNIT_PWR}, "before\r\n**z\r\n"},
      {"a unit not open", "(A)", {"q"}, {UNIT_RMS, UNIT_MXN, UNIT_PWR}, "before\r\nq\r\n"},
  };
  const std::string rms = path("r.txt"), pwr = path("p.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Layout L = Layout::fromRunTimeText(c.layout);
    // Everything the write leaves behind: status, console, both files.
    auto outcome = [&](bool each) {
      std::ostringstream o, e;
      int status = 0;
      {
        Files files(o, e);
        fs::remove(rms);
        fs::remove(pwr);
        EXPECT_EQ(files.open(UNIT_RMS, rms, OpenMode::New, FileKind::Text), ST_OK);
        EXPECT_EQ(files.open(UNIT_PWR, pwr, OpenMode::New, FileKind::Text), ST_OK);
        files.write(UNIT_RMS, Layout("(A)"), {"before"});
        try {
          if (each)
            files.writeEach(c.units, L, c.values);
          else
            for (int unit : c.units) files.write(unit, L, c.values);
        } catch (const RunEnd& r) {
          status = r.status;
        }
        files.closeAllUnreported();
      }
      EXPECT_EQ(slurp(rms), c.rms);
      // Status, console streams and file 9 are joined into one string, so a single comparison
      // shows every difference at once.
      return "status " + std::to_string(status) + "\nout " + o.str() + "\nerr " + e.str() + "\nfile 9 " + slurp(pwr);
    };
    EXPECT_EQ(outcome(true), outcome(false));
  }
}

TEST_F(FilesTest, DiagnosticShowsTheNormalisedAbsolutePath) {
  Files files(out, err);
  fs::path cwd = fs::current_path();
  fs::create_directory(dir / "sub");
  // The open is made with dir as the current folder, which is restored before the read, so the
  // path in the diagnostic has to have been made absolute at open time.
  fs::current_path(dir);
  // OpenOrCreate makes an empty file here, so the first record read meets end of file.
  ASSERT_EQ(files.open(UNIT_YAF, "./sub/../sim.yaf ", OpenMode::OpenOrCreate, FileKind::Binary), ST_OK);
  fs::current_path(cwd);
  Record r;
  // readRecordOrFail turns end of file into an ending with status 24, reported as unit 82,
  // UNIT_YAF.
  EXPECT_EQ(ending([&] { files.readRecordOrFail(UNIT_YAF, r); }), ST_EOF_DURING_READ);
  EXPECT_EQ(err.str(), "zelk: severe (24): end-of-file during read, unit 82, file " + (dir / "sim.yaf").string() + "\r\n");
}

TEST_F(FilesTest, WriteIntoTextVariable) {
  Files files(out, err);
  char v[6];
  std::memset(v, 'q', sizeof v);
  // I3 of 42 gives " 42", and the rest of the six-byte variable is filled with blanks.
  files.writeInto(v, Layout("(I3)"), {42});
  EXPECT_EQ(std::string(v, 6), " 42   ");
  // A seven-character field cannot fit a six-byte variable: the run ends with status 66, reported
  // as unit -1 and file "(internal)".
  EXPECT_EQ(ending([&] { files.writeInto(v, Layout("(I7)"), {1}); }), ST_TEXT_OVERFLOW);
  EXPECT_EQ(err.str(), "zelk: severe (66): output statement overflows record, unit -1, file (internal)\r\n");
  err.str("");
  // F6.1 of 1e9 fits no six columns, so the variable fills with stars and error 63 is reported,
  // yet the run goes on.
  files.writeInto(v, Layout("(F6.1)"), {1e9});
  EXPECT_EQ(std::string(v, 6), "******");
  EXPECT_EQ(err.str(), "zelk: error (63): output conversion error, unit -1, file (internal)\r\n");
}

TEST_F(FilesTest, ReadingLines) {
  std::string p = path("c.vuf");
  std::string longLine(100, 'L');
  longLine[71] = 'E';
  // The lines are ended by CR LF, by LF alone, by CR CR LF, by LF again, and the last by nothing
  // at all.
  put(p, "ABC\r\n" + longLine + "\nTAB\there\r\r\n\nlast");
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_CTL, p, OpenMode::Existing, FileKind::Text), ST_OK);
  char card[72];
  auto read = [&] { return files.readLine(UNIT_CTL, card); };
  auto text = [&] { return std::string(card, 72); };
  ASSERT_EQ(read(), ST_OK);
  // Each read fills the 72-byte card: shorter lines are padded with blanks, and longer ones are
  // cut after column 72, so the 'E' at index 71 is the last character kept.
  EXPECT_EQ(text(), "ABC" + std::string(69, ' '));
  ASSERT_EQ(read(), ST_OK);
  EXPECT_EQ(text(), longLine.substr(0, 72));
  ASSERT_EQ(read(), ST_OK);
  // "TAB\there\r" is 9 characters, so 63 blanks follow; the tab and the lone CR before the CR LF
  // are kept as data.
  EXPECT_EQ(text(), "TAB\there\r" + std::string(63, ' '));
  ASSERT_EQ(read(), ST_OK);
  EXPECT_EQ(text(), std::string(72, ' '));
  ASSERT_EQ(read(), ST_OK);
  EXPECT_EQ(text(), "last" + std::string(68, ' '));
  // At end of file the card is left as it stood, which the 'k' bytes show, and end of file is
  // reported again on each further read.
  std::memset(card, 'k', sizeof card);
  EXPECT_EQ(read(), ST_EOF);
  EXPECT_EQ(text(), std::string(72, 'k'));
  EXPECT_EQ(read(), ST_EOF);
  // A rewind goes back to the first line.
  files.rewind(UNIT_CTL);
  ASSERT_EQ(read(), ST_OK);
  EXPECT_EQ(text(), "ABC" + std::string(69, ' '));
}

TEST_F(FilesTest, SubstituteByteEndsTheFile) {
  std::string p = path("s.vuf");
  // The line starting with byte 0x1A ends the file, so "two" is never read.
  put(p, "one\r\n\x1a\r\ntwo\r\n");
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_CTL, p, OpenMode::Existing, FileKind::Text), ST_OK);
  char card[8];
  EXPECT_EQ(files.readLine(UNIT_CTL, card), ST_OK);
  EXPECT_EQ(files.readLine(UNIT_CTL, card), ST_EOF);
  EXPECT_EQ(files.readLine(UNIT_CTL, card), ST_EOF);
}

// One framed segment: a 4-byte leading length, the data, and a 4-byte trailing length, each copied
// in the host's byte order.
std::string segment(std::int32_t lead, std::string_view data, std::int32_t trail) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &lead, 4);
  s.append(data);
  s.append(4, '\0');
  std::memcpy(s.data() + s.size() - 4, &trail, 4);
  return s;
}
std::string record(std::string_view data) {
  // One whole segment with equal lengths, so record("abc") takes 3 + 4 + 4 = 11 bytes.
  auto n = static_cast<std::int32_t>(data.size());
  return segment(n, data, n);
}

TEST_F(FilesTest, BinaryRecords) {
  std::string p = path("b.yaf");
  std::string twelve("\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12);
  // A negative leading length marks a segment continued by the next, so -3 "xyz", -2 "12" and 1
  // "!" form one record "xyz12!"; the trailing signs vary, and all of them are accepted.
  put(p, record(twelve) + record(twelve) + record("abcdef") + segment(-3, "xyz", 3) + segment(-2, "12", -2) +
             segment(1, "!", -1) + record(""));
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
  Record r;
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  std::int32_t a = 0, b = 0, c = 0, d = 77;
  // Reading one word of a 12-byte record succeeds; the rest of the record is passed over.
  RecordReader(r).i32(a);
  EXPECT_EQ(a, 1);
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  RecordReader rr(r);
  // A fourth word lies past the 12 bytes: the status turns short, d keeps 77, and a + 10b + 100c =
  // 1 + 20 + 300 = 321 checks the order of the three words read.
  rr.i32(a).i32(b).i32(c).i32(d);
  EXPECT_EQ(rr.status(), ST_SHORT_RECORD);
  EXPECT_EQ(a + b * 10 + c * 100, 321);
  EXPECT_EQ(d, 77);
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  char text[100];
  std::memset(text, '.', sizeof text);
  // Only the record's 6 bytes are copied into the 100-byte buffer; the rest stays '.', and the
  // status reports the record as short.
  EXPECT_EQ(RecordReader(r).text(text).status(), ST_SHORT_RECORD);
  EXPECT_EQ(std::string(text, 8), "abcdef..");
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes().data()), r.size()), "xyz12!");
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_EOF);
  // After end of file, a rewind brings the 12-byte first record back.
  files.rewind(UNIT_YAF);
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  EXPECT_EQ(r.size(), 12u);
}

TEST_F(FilesTest, DamagedRecords) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length past the end", segment(1000000, "abc", 3)},
      {"huge negative length", segment(std::numeric_limits<std::int32_t>::min(), "abc", 3)},
      {"unequal lengths", segment(3, "abc", 4)},
      {"continuation missing", segment(-3, "abc", 3)},
      {"a partial length word", std::string("\x01\x00", 2)},
      {"cut inside the trailing word", record("abc").substr(0, 9)},
  };
  for (const auto& c : cases) {
    std::string p = path("d.yaf");
    put(p, c.bytes);
    Files files(out, err);
    ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
    Record r;
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_READ_ERROR) << c.what;
    files.rewind(UNIT_YAF);
    EXPECT_EQ(ending([&] { files.readRecordOrFail(UNIT_YAF, r); }), ST_READ_ERROR) << c.what;
  }
}

TEST_F(FilesTest, ARecordFileThatShrinksReadsAsOneThatEndsThere) {
  // Records larger than any piece read at once, so that the second is read
  // from the file as it stands after the cut.
  const std::string big(3000000, 'r');
  // Each big record takes 3,000,008 bytes framed, so the whole file is 6,000,028 bytes.
  const std::string bytes = record(big) + record(big) + record("tail");
  struct Case {
    const char* what;
    std::size_t cut;
    int status;
  } cases[] = {
      {"inside the second record", bytes.size() / 2, ST_READ_ERROR},
      {"after the first record", big.size() + 8, ST_EOF},
  };
  for (const auto& c : cases) {
    std::string p = path("s.yaf");
    put(p, bytes);
    Files files(out, err);
    ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
    Record r;
    ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
    EXPECT_EQ(r.size(), big.size());
    fs::resize_file(p, c.cut);
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), c.status) << c.what;
    // After either outcome, the next read reports end of file.
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_EOF) << c.what;
    // A rewind reads the file anew.
    files.rewind(UNIT_YAF);
    ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
    // After the rewind, the first record is read again and the second gives the same status as
    // before.
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), c.status) << c.what;
  }
}

TEST_F(FilesTest, ALongRecordFileReadsAsItStandsAtEveryRecord) {
  // Records of every size (most of them small, so that pieces of reading
  // end inside them at many offsets; now and then one beyond a piece),
  // each filled with its own bytes.
  std::vector<std::string> recs;
  std::string bytes;
  const std::size_t sizes[] = {1, 4000, 70000, 0, 123457, 9000, 250000, 20000};
  // Records are added until the file reaches 24,000,000 bytes; adding 37 × i bytes to each size
  // means no two records have the same length.
  for (int i = 0; bytes.size() < 24'000'000; ++i) {
    // Every 41st record (i % 41 == 40) is 1,500,000 bytes plus its share, i % 41 == 5 gives
    // 300,000, and the rest cycle through sizes; i = 5, for example, gives 300,000 + 185 bytes.
    const std::size_t size = i % 41 == 40 ? 1500000 : i % 41 == 5 ? 300000 : sizes[i % std::size(sizes)];
    std::string d(size + static_cast<std::size_t>(i) * 37, '\0');
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<char>('a' + (k * 7 + static_cast<std::size_t>(i)) % 26);
    bytes += record(d);
    recs.push_back(std::move(d));
  }
  std::string p = path("long.yaf");
  put(p, bytes);
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
  auto text = [](const Record& r) { return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size()); };
  Record r;
  // Read in part (only the framing walked), then whole after a rewind.
  for (std::size_t want : {std::size_t{3}, kWholeRecord}) {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      ASSERT_EQ(files.readRecord(UNIT_YAF, r, want), ST_OK) << i;
      ASSERT_EQ(r.size(), recs[i].size()) << i;
      // substr clamps to the string's length, so for kWholeRecord this compares the whole record.
      ASSERT_EQ(text(r), recs[i].substr(0, want)) << i;
    }
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_EOF);
    files.rewind(UNIT_YAF);
  }
  // Cut inside a record some way on from the one read last (a record
  // beyond a piece, after which reading goes on from its end), beyond the
  // window but where the file may have been read ahead: that record is
  // damaged and the ones before it are whole.
  std::size_t at = 0, i = 0;
  // The loop stops once 10,000,000 bytes have been passed and the record read last was one of the
  // 1,500,000-byte ones; i is 0 only while at is still below 10,000,000, so recs[i - 1] is never
  // read at i = 0.
  for (; at < 10'000'000 || recs[i - 1].size() < 1500000; ++i) {
    ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK) << i;
    // Each record takes its data plus 8 bytes for its two length words.
    at += recs[i].size() + 8;
  }
  std::size_t cut = at;
  std::size_t j = i;
  // The cut moves at least 1,500,000 bytes past the last read, to the start of a record j that
  // holds at least 2 bytes.
  for (; cut < at + 1'500'000 || recs[j].size() < 2; ++j) cut += recs[j].size() + 8;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to read ahead
  // The cut lands past j's 4-byte leading length, halfway through its data, so record j is damaged
  // and every record before it is whole.
  fs::resize_file(p, cut + 4 + recs[j].size() / 2);
  for (; i < j; ++i) {
    ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK) << i;
    ASSERT_EQ(text(r), recs[i]) << i;
  }
  EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_READ_ERROR);
}

TEST_F(FilesTest, ARecordReadInPartIsMeasuredWhole) {
  std::string p = path("m.yaf");
  put(p, record("abcdefgh") + segment(-3, "xyz", -3) + segment(2, "12", 2) + record("!"));
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
  Record r;
  // Asking for 3 bytes keeps "abc", yet the reader below checks against the full 8, so 3 bytes of
  // text plus a skip of 5 succeed and one more byte is short.
  ASSERT_EQ(files.readRecord(UNIT_YAF, r, 3), ST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size()), "abc");
  RecordReader rd(r);
  char c3[3], c1;
  rd.text(c3).skip(5);
  EXPECT_EQ(rd.status(), ST_OK);
  EXPECT_EQ(rd.skip(1).status(), ST_SHORT_RECORD);
  ASSERT_EQ(files.readRecord(UNIT_YAF, r, 4), ST_OK);
  // The two segments join into 5 bytes, and the 4 asked for run across the join, giving "xyz1".
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size()), "xyz1");
  ASSERT_EQ(files.readRecord(UNIT_YAF, r, 1), ST_OK);
  EXPECT_EQ(RecordReader(r).text({&c1, 1}).status(), ST_OK);
  EXPECT_EQ(c1, '!');

  // A measuring reader counts what its reads take, not what they pass over.
  RecordReader m = RecordReader::measuring();
  std::int32_t v = 0;
  m.i32(v).skip(100).text(c3).skip(50);
  // wanted() is the end of the last bytes taken, 4 + 100 + 3 = 107; the skip after the last read
  // takes nothing and adds nothing.
  EXPECT_EQ(m.wanted(), 107u);
}

// The system's calls, counting the threads asked for, with a read that
// fails from a given file offset on.
class CountingCalls : public SystemCalls {
 public:
  int threads = 0;
  // The default of all ones means no read ever fails.
  std::uint64_t failFrom = ~std::uint64_t{0};

 protected:
  ssize_t sysPread(int fd, void* p, std::size_t n, off_t at) override {
    // A read fails if it would reach past failFrom, even when it starts before it: with failFrom
    // 100000, reading 65536 bytes at offset 40000 fails.
    if (static_cast<std::uint64_t>(at) + n > failFrom) {
      errno = EIO;
      return -1;
    }
    return SystemCalls::sysPread(fd, p, n, at);
  }
  bool sysStartThread(std::thread& thread, std::function<void()> body) override {
    // Every request is counted, whether the thread then starts or not.
    ++threads;
    return SystemCalls::sysStartThread(thread, std::move(body));
  }
};

// A record read into the caller's places reads as the record read whole:
// the same statuses, the same bytes, the same reads after it; a record of
// another length or in several segments is read as such.
TEST_F(FilesTest, ARecordReadIntoPlaceReadsAsARecordReadWhole) {
  // Longer than the window holds after the first record, so that part of
  // it comes from the file straight into place.
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i * 7 % 26);
  const std::string head = record("head"), tail = record("tail");
  const auto n = static_cast<std::int32_t>(data.size());
  struct Case {
    const char* what;
    std::string bytes;
    bool placed;
    std::uint64_t failFrom = ~std::uint64_t{0};
  } cases[] = {
      {"whole", head + record(data) + tail, true},
      {"longer than the places", head + record(data + "xyz") + tail, false},
      {"in two segments", head + segment(-100, data.substr(0, 100), -100) + segment(n - 100, data.substr(100), n - 100) + tail, false},
      {"cut inside its bytes", head + record(data).substr(0, 150000), false},
      {"cut inside the trailing word", head + record(data).substr(0, data.size() + 6), false},
      {"unequal lengths", head + segment(n, data, n + 1) + tail, false},
      {"a failing read", head + record(data) + tail, false, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(path("w.yaf"), c.bytes);
    put(path("p.yaf"), c.bytes);
    CountingCalls wholeCalls, placedCalls;
    wholeCalls.failFrom = placedCalls.failFrom = c.failFrom;
    // Two tables read identical copies side by side; only placed goes through readInto, and whole
    // is the reference.
    Files whole(out, err, wholeCalls), placed(out, err, placedCalls);
    ASSERT_EQ(whole.open(UNIT_YAF, path("w.yaf"), OpenMode::Existing, FileKind::Binary), ST_OK);
    ASSERT_EQ(placed.open(UNIT_YAF, path("p.yaf"), OpenMode::Existing, FileKind::Binary), ST_OK);
    placed.recordInput(UNIT_YAF)->readOnCallersThread();  // as a reader ahead of the program reads
    Record a, b;
    ASSERT_EQ(whole.readRecord(UNIT_YAF, a), ST_OK);
    ASSERT_EQ(placed.readRecord(UNIT_YAF, b), ST_OK);

    std::string into(data.size(), '.');
    auto bytes = std::as_writable_bytes(std::span<char>(into));
    // The three places hold 32 + 70000 + 129968 = 200,000 bytes, the record's exact length.
    const std::span<std::byte> places[] = {bytes.first(32), bytes.subspan(32, 70000), bytes.subspan(70032)};
    bool wasPlaced = false;
    const int status = whole.readRecord(UNIT_YAF, a, data.size());
    EXPECT_EQ(placed.recordInput(UNIT_YAF)->readInto(b, data.size(), places, wasPlaced), status);
    // Only a single-segment record of exactly the places' length, read without any fault, goes
    // straight into them; every other case gives its bytes through b as readRecord would.
    EXPECT_EQ(wasPlaced, c.placed);
    EXPECT_EQ(b.size(), a.size());
    if (wasPlaced) {
      EXPECT_EQ(into, data);
    } else {
      EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end()));
    }
    // The two reads after it, the tail and then end of file or an error, must also match in status
    // and bytes.
    for (int k = 0; k < 2; ++k) {
      const int next = whole.readRecord(UNIT_YAF, a);
      EXPECT_EQ(placed.readRecord(UNIT_YAF, b), next) << k;
      EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end())) << k;
    }
  }
}

// From readOnCallersThread() on, a file read ahead is read on the caller's
// thread alone: the records read on as they stand, and no thread is asked
// for again, also after a rewind.
TEST_F(FilesTest, ReadsMadeOnTheCallersThreadGoOnWhereTheyStood) {
  std::vector<std::string> recs;
  std::string bytes;
  for (int i = 0; i < 12; ++i) {
    // Twelve records of 300,000 + 1000 × i bytes, each filled with its own letter.
    recs.push_back(std::string(300000 + 1000 * static_cast<std::size_t>(i), static_cast<char>('A' + i)));
    bytes += record(recs.back());
  }
  put(path("a.yaf"), bytes);
  CountingCalls calls;
  Files files(out, err, calls);
  ASSERT_EQ(files.open(UNIT_YAF, path("a.yaf"), OpenMode::Existing, FileKind::Binary), ST_OK);
  Record r;
  auto text = [&] { return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size()); };
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
    ASSERT_EQ(text(), recs[static_cast<std::size_t>(i)]);
  }
  // By the fifth record, exactly one thread has been asked for, the one that reads ahead.
  EXPECT_EQ(calls.threads, 1);  // reading ahead
  files.recordInput(UNIT_YAF)->readOnCallersThread();
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass goes on from record 5, where the reads stood; after the rewind the second
    // pass starts again from record 0.
    for (std::size_t i = pass == 0 ? 5 : 0; i < recs.size(); ++i) {
      ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK) << i;
      ASSERT_EQ(text(), recs[i]) << i;
    }
    EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_EOF);
    files.rewind(UNIT_YAF);
  }
  EXPECT_EQ(calls.threads, 1);
}

TEST_F(FilesTest, RecordsBeyondFourGigabytes) {
  // Two records of 2^31 - 1 bytes (holes in a sparse file), then a small one.
  std::string p = path("big.yaf");
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 2^31 - 1 is the largest length a signed 32-bit word can hold.
  const std::int64_t big = std::numeric_limits<std::int32_t>::max();
  auto word = [&](std::int64_t at, std::int32_t v) { ASSERT_EQ(::pwrite(fd, &v, 4, at), 4); };
  std::int64_t at = 0;
  for (int k = 0; k < 2; ++k) {
    word(at, static_cast<std::int32_t>(big));
    // Only the two length words are written, so the record's data is a hole in the sparse file.
    word(at + 4 + big, static_cast<std::int32_t>(big));
    // Each record takes 8 + 2,147,483,647 bytes, so the tail starts at 4,294,967,310, 14 bytes
    // beyond 2^32.
    at += 8 + big;
  }
  std::string last = record("tail");
  ASSERT_EQ(::pwrite(fd, last.data(), last.size(), at), static_cast<ssize_t>(last.size()));
  ::close(fd);
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_YAF, p, OpenMode::Existing, FileKind::Binary), ST_OK);
  // Each big record is framed and measured; only the bytes asked for are read.
  Record r;
  // Asking for 4 bytes keeps 4 while size() reports the full 2^31 - 1.
  ASSERT_EQ(files.readRecord(UNIT_YAF, r, 4), ST_OK);
  EXPECT_EQ(r.size(), static_cast<std::size_t>(big));
  EXPECT_EQ(r.bytes().size(), 4u);
  // Asking for 0 bytes only walks the framing of the second big record.
  ASSERT_EQ(files.readRecord(UNIT_YAF, r, 0), ST_OK);
  ASSERT_EQ(files.readRecord(UNIT_YAF, r), ST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes().data()), r.size()), "tail");
  EXPECT_EQ(files.readRecord(UNIT_YAF, r), ST_EOF);
}

TEST_F(FilesTest, BufferedLinesAllReachTheFile) {
  std::string p = path("many.txt");
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_LST, p, OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
  // TR2 moves two columns right, leaving blanks, so each line is "%6d  row", 11 characters plus CR
  // LF.
  static const Layout L("(I6, TR2, A)");
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    files.write(UNIT_LST, L, {i, "row"});
    char b[32];
    std::snprintf(b, sizeof b, "%6d  row\r\n", i);
    want += b;
  }
  // Read back after a rewind: every line is in the file by then.
  files.rewind(UNIT_LST);
  std::string back;
  // 11 characters is exactly one line's length, so each line reads back without padding or
  // cutting.
  char var[11];
  while (files.readLine(UNIT_LST, var) == ST_OK) back.append(var, sizeof var).append("\r\n");
  EXPECT_EQ(back, want);
  // The reads reached end of file, so this write goes at the end after the 20,000 lines read back.
  files.write(UNIT_LST, L, {-1, "end"});
  files.endfile(UNIT_LST);
  files.close(UNIT_LST);
  EXPECT_EQ(slurp(p), want + "    -1  end\r\n");
}

TEST_F(FilesTest, AFailedPlatformWriteEndsTheRun) {
  // Every write to /dev/full fails, which is what makes a platform write fail here.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Files files(out, err);
  ASSERT_EQ(files.open(UNIT_RMS, "/dev/full", OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
  static const Layout L("(A)");
  std::string line(1000, 'x');
  // Whether the failure shows during the writes or at the close, the run ends with status 38 and a
  // single diagnostic naming unit 8.
  EXPECT_EQ(ending([&] {
              for (int i = 0; i < 1000; ++i) files.write(UNIT_RMS, L, {line});
              files.close(UNIT_RMS);
            }),
            ST_WRITE_ERROR);
  EXPECT_EQ(err.str(), "zelk: severe (38): error during write, unit 8, file /dev/full\r\n");
  files.closeAllUnreported();
}

TEST_F(FilesTest, FinishReportsEveryOutputNotWhollyWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  static const Layout L("(A)");
  // Status 0 becomes 38; any other stays.
  for (int status : {0, 99}) {
    std::ostringstream o, e;
    Files files(o, e);
    ASSERT_EQ(files.open(UNIT_RMS, "/dev/full", OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
    ASSERT_EQ(files.open(UNIT_PWR, path("p.txt"), OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
    files.write(UNIT_RMS, L, {"lost"});
    files.write(UNIT_PWR, L, {"kept"});
    files.write(UNIT_STDOUT, L, {"said"});
    // Only the file that failed is lost; the other file and standard output both get their lines,
    // and the other unit ends up closed.
    EXPECT_EQ(files.finish(status), status == 0 ? ST_WRITE_ERROR : status);
    EXPECT_EQ(e.str(), "zelk: severe (38): error during write, unit 8, file /dev/full\r\n");
    EXPECT_EQ(o.str(), "said\r\n");
    EXPECT_EQ(slurp(path("p.txt")), "kept\r\n");
    EXPECT_FALSE(files.isOpen(UNIT_PWR));
  }
  // A full buffer whose write fails while the run goes on: found at the
  // end, with one diagnostic.
  {
    std::ostringstream o, e;
    Files files(o, e);
    ASSERT_EQ(files.open(UNIT_RMS, "/dev/full", OpenMode::OpenOrCreate, FileKind::Text), ST_OK);
    const std::string line(1000, 'x');
    // 70 lines of 1002 bytes are 70,140 bytes.
    for (int i = 0; i < 70; ++i) files.write(UNIT_RMS, L, {line});
    EXPECT_EQ(files.finish(0), ST_WRITE_ERROR);
    EXPECT_EQ(e.str(), "zelk: severe (38): error during write, unit 8, file /dev/full\r\n");
  }
  // Standard output that fails, and an ending after an exception.
  std::ostringstream e;
  // A stream with no buffer sets badbit on every write, so writes to standard output fail.
  std::ostream broken(nullptr);
  Files files(broken, e);
  files.write(UNIT_STDERR, L, {"seen"});
  // finishAfterFault reports the failed standard output first and then the fault's message, and
  // returns the fault's status.
  EXPECT_EQ(files.finishAfterFault(41, "insufficient virtual memory"), 41);
  EXPECT_EQ(e.str(), "seen\r\nzelk: severe (38): error during write, unit 6, file /dev/stdout\r\n"
                     "zelk: severe (41): insufficient virtual memory\r\n");
  Files quiet(out, err);
  // A table with nothing left to report finishes with status 0 and writes nothing.
  EXPECT_EQ(quiet.finish(0), 0);
  EXPECT_EQ(err.str(), "");
}

TEST_F(FilesTest, Endings) {
  Files files(out, err);
  // stop with a code writes the code on standard error and ends with it; stop without one ends
  // with 0 and writes nothing.
  EXPECT_EQ(ending([&] { files.stop(68); }), 68);
  EXPECT_EQ(err.str(), "68\r\n");
  err.str("");
  EXPECT_EQ(ending([&] { files.stop(); }), 0);
  EXPECT_EQ(ending([&] { files.exitRun(99); }), 99);
  // exitRun writes nothing and keeps any status, even 10029, which is beyond eight bits.
  EXPECT_EQ(ending([&] { files.exitRun(10029); }), 10029);
  EXPECT_EQ(err.str(), "");
  // fail writes the severe diagnostic for the unit given, here unit 6 named /dev/stdout, and ends
  // with the status.
  EXPECT_EQ(ending([&] { files.fail(ST_WRITE_ERROR, UNIT_STDOUT); }), 38);
  EXPECT_EQ(err.str(), "zelk: severe (38): error during write, unit 6, file /dev/stdout\r\n");
}

}  // namespace
}  // namespace zelk::textio
