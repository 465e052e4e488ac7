#pragma once
// Electrical output files for tests: a scenario turned into its records, which
// a test may then damage (extra bytes, a record cut short, a record split into
// segments, records removed or added, the file cut at any byte) before the
// file is written.
//
//   auto s = zelk::test::smallScenario();     // 3 nodes, 2 branches, 1 feeder, 1 train
//   s.nodes[2].IDNODE = "";                   // any change to the tables
//   zelk::test::YafFile f(s);
//   f.at(yaf::RecordKind::Convergence).cutTo(10);
//   f.write(dir / "run.yaf");

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "yafwrite/yaf_format.hpp"

namespace zelk::test {

namespace yaf = zelk::yaf;
using yaf::RecordKind;

struct YafRecord {
  yaf::RecordTag tag;
  yaf::Bytes data;
  int segments = 1;               // more than 1: written as continued segments
  bool positiveTrailers = false;  // trailing lengths of continued segments without the sign

  YafRecord& cutTo(std::size_t n);                              // keeps the first n bytes
  YafRecord& addBytes(std::size_t n, std::byte fill = std::byte{0x5A});  // extra bytes at the end
  YafRecord& split(int n, bool positive = false) {
    segments = n;
    positiveTrailers = positive;
    return *this;
  }
};

class YafFile {
 public:
  explicit YafFile(const yaf::Scenario& s);

  std::vector<YafRecord> records;  // in file order
  std::optional<std::size_t> cutAt;  // the file ends after this many bytes

  // The record with this tag (increment and train from 1); throws when absent.
  YafRecord& at(RecordKind kind, int increment = 0, int train = 0);
  std::size_t indexOf(RecordKind kind, int increment = 0, int train = 0) const;
  void remove(RecordKind kind, int increment = 0, int train = 0);
  // Byte offset of the record's leading length word in the written file.
  std::size_t offsetOf(RecordKind kind, int increment = 0, int train = 0) const;

  yaf::Bytes bytes() const;
  void write(const std::filesystem::path& path) const;
};

// Writes a scenario unchanged.
void writeYaf(const std::filesystem::path& path, const yaf::Scenario& s);

// A small network: nodes N1, N2, N3 (MODN 1 to 3); branches B1 (N1-N2) and
// B2 (N2-N3), both reported; feeder F1 on N1; train slot 1 "T1" with the
// database name "CLASS90"; `increments` increments 10 s apart from 3600 s,
// each with one train record for slot 1 on branch 1.
yaf::Scenario smallScenario(int increments = 3);

// One increment of smallScenario's shape at time `t`.
yaf::Increment smallIncrement(std::int32_t t);

}  // namespace zelk::test
