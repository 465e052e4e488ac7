// The test-file writer itself: record sizes and offsets as the simulator
// writes them, and the framing of continued records. Every reader test
// trusts these bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk::test {
namespace {

// Copies four bytes at `off` in host byte order; memcpy means the offset need not be aligned.
std::int32_t i32At(const yaf::Bytes& b, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

// Every dimension is set to a different value, so each record size shows which dimensions it grows
// with. For example, the network tables come to 140 + 40 + 88 + 416 + 16 = 700 bytes.
TEST(YafWriter, RecordSizesFollowTheDimensionsAndCounts) {
  auto s = smallScenario(1);
  s.MAXFED = 7;
  s.MAXLS = 5;
  s.MAXNOD = 11;
  s.MAXBRN = 13;
  s.MAXTRN = 4;
  s.MAXXRF = 9;
  s.MAXFXC = 2;
  s.MAXSVC = 3;
  s.MAXMTR = 6;
  s.MAXTFR = 5;
  s.MAXMA = 2;
  s.MAXTAB = 3;
  s.NSTATV = 2;
  s.NMOTA = 1;
  s.NTRANS = 3;
  s.NMETER = 1;
  YafFile f(s);
  struct Row {
    RecordKind kind;
    std::size_t bytes;
  } rows[] = {
      {RecordKind::Version, 100},
      {RecordKind::Header, 154},
      {RecordKind::NetworkTables, 20 * 7 + 8 * 5 + 8 * 11 + 32 * 13 + 4 * 4},
      {RecordKind::CrossReferences, 20 * 9},
      {RecordKind::TrainSlots, 20 * 4 + 8000000},
      {RecordKind::ElementDimensions, 24 + 4 * 7},
      {RecordKind::MeteringPoints, 4 + 45 * 6},
      {RecordKind::FixedCapacitors, 4 + 24 * 2},
      {RecordKind::Svcs, 4 + 24 * 3},
      {RecordKind::Transformers, 4 + 57 * 5},
      {RecordKind::MotorAlternators, 4 + 24 * 2 + 16 * 2 * 3},
      {RecordKind::Convergence, 26},
  };
  for (const auto& r : rows) EXPECT_EQ(f.at(r.kind).data.size(), r.bytes) << static_cast<int>(r.kind);
  struct IncRow {
    RecordKind kind;
    std::size_t bytes;
  } inc[] = {
      {RecordKind::Increment, 32 + 8 * 3 + 16 * 2},
      {RecordKind::SvcCurrents, 8 * 2},
      {RecordKind::SvcCheckpoint, 40 * 2},
      {RecordKind::MotorAlternatorCurrents, 20},
      {RecordKind::FeederCurrents, 8},
      {RecordKind::TransformerCurrents, 32 * 3},
      {RecordKind::MeteringCurrents, 8},
  };
  // The sizes of the records of increment 1, for the counts set above.
  for (const auto& r : inc) EXPECT_EQ(f.at(r.kind, 1).data.size(), r.bytes) << static_cast<int>(r.kind);
  EXPECT_EQ(f.at(RecordKind::Train, 1, 1).data.size(), 68u);
  EXPECT_EQ(f.at(RecordKind::TrainCheckpoint, 1, 1).data.size(), 40u);
}

TEST(YafWriter, HeaderOffsetsAndIncrementOrder) {
  auto s = smallScenario(1);
  s.TITLE = "TITLE";
  YafFile f(s);
  const auto& h = f.at(RecordKind::Header).data;
  // NNODE is a 4-byte integer at offset 24, I10 a 2-byte one at offset 48, and the title starts at
  // 82, blank-padded to ten bytes.
  EXPECT_EQ(i32At(h, 24), 3);  // NNODE
  std::int16_t i10;
  std::memcpy(&i10, h.data() + 48, 2);
  EXPECT_EQ(i10, 1);
  EXPECT_EQ(std::memcmp(h.data() + 82, "TITLE     ", 10), 0);
  // No element records of counts 0 in the increment group.
  std::vector<RecordKind> kinds;
  // The kinds of the records tagged with increment 1, in file order. The small scenario has no
  // SVC, motor alternator, transformer or metering records.
  for (const auto& r : f.records)
    if (r.tag.increment == 1) kinds.push_back(r.tag.kind);
  EXPECT_EQ(kinds, (std::vector<RecordKind>{RecordKind::Increment, RecordKind::FeederCurrents, RecordKind::Train,
                                            RecordKind::TrainCheckpoint}));
}

TEST(YafWriter, FramingSegmentsAndCuts) {
  yaf::Scenario s;
  s.increments.clear();
  YafFile f(s);
  f.records.resize(1);  // the version record only
  // The 100 bytes are split as 34 + 33 + 33, and each segment is framed by a 4-byte length before
  // and after it: 100 + 3 * 8 = 124. The length is negative on every segment but the last, so the
  // markers sit at 0 and 38, 42 and 79, and 83 and 120.
  f.records[0].split(3);
  auto b = f.bytes();
  ASSERT_EQ(b.size(), 100u + 24u);
  EXPECT_EQ(i32At(b, 0), -34);
  EXPECT_EQ(i32At(b, 38), -34);
  EXPECT_EQ(i32At(b, 42), -33);
  EXPECT_EQ(i32At(b, 79), -33);
  EXPECT_EQ(i32At(b, 83), 33);
  EXPECT_EQ(i32At(b, 120), 33);
  // With the flag there are two 50-byte segments, and the first one's trailing marker, at 4 + 50 =
  // 54, is +50.
  f.records[0].split(2, true);
  b = f.bytes();
  EXPECT_EQ(i32At(b, 0), -50);
  EXPECT_EQ(i32At(b, 54), 50);
  // A cut keeps only the first cutAt bytes of the framed file.
  f.cutAt = 7;
  EXPECT_EQ(f.bytes().size(), 7u);
}

// The file written holds exactly the bytes framed, whole, cut inside a
// record, and with a cut beyond its end.
TEST(YafWriter, WrittenFileHoldsTheFramedBytes) {
  YafFile f(smallScenario(4));
  f.records[3].split(2);
  TempDir dir;
  // The cases are no cut, a cut nine bytes into the second increment's record, and a cut at 2^40,
  // far beyond the end, which leaves the file whole.
  for (std::optional<std::size_t> cut : {std::optional<std::size_t>{}, std::optional<std::size_t>{f.offsetOf(yaf::RecordKind::Increment, 2) + 9},
                                         std::optional<std::size_t>{std::size_t{1} << 40}}) {
    f.cutAt = cut;
    f.write(dir / "t.yaf");
    const yaf::Bytes want = f.bytes();
    EXPECT_EQ(fileBytes(dir / "t.yaf"), std::string(reinterpret_cast<const char*>(want.data()), want.size()));
  }
}

}  // namespace
}  // namespace zelk::test
