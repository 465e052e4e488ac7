/*
 * Turns a scenario into one YafRecord per tag, in the order yaf::encodeAll hands them over, lets a
 * test cut, pad, split or remove records by tag, and then frames them into bytes or a file.
 * bytes() and write() frame each record with its own segment count and trailer sign and then apply
 * cutAt. offsetOf sums those same framed sizes, so it gives where a record starts in either output
 * as long as the cut lies beyond that record. smallScenario and smallIncrement supply the fixed
 * small network and its increments that tests start from.
 */
#include "support/yaf_writer.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zelk::test {

YafRecord& YafRecord::cutTo(std::size_t n) {
  // Never lengthens: n at or past the size leaves the data alone, so cutting a 40-byte record to
  // 100 keeps all 40 bytes.
  if (n < data.size()) data.resize(n);
  return *this;
}

YafRecord& YafRecord::addBytes(std::size_t n, std::byte fill) {
  data.insert(data.end(), n, fill);
  return *this;
}

YafFile::YafFile(const yaf::Scenario& s) {
  // The records arrive in encodeAll's order, which the records vector keeps as file order.
  yaf::encodeAll(s, [&](const yaf::RecordTag& t, yaf::Bytes&& b) { records.push_back(YafRecord{t, std::move(b)}); });
}

std::size_t YafFile::indexOf(RecordKind kind, int increment, int train) const {
  const yaf::RecordTag want{kind, increment, train};
  // The first record with an equal tag wins, so a duplicate a test adds after it is never reached
  // through at(), remove() or offsetOf().
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].tag == want) return i;
  throw std::out_of_range("no such record in the test file: kind " + std::to_string(static_cast<int>(kind)) +
                          ", increment " + std::to_string(increment) + ", train " + std::to_string(train));
}

YafRecord& YafFile::at(RecordKind kind, int increment, int train) {
  return records[indexOf(kind, increment, train)];
}

void YafFile::remove(RecordKind kind, int increment, int train) {
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(indexOf(kind, increment, train)));
}

namespace {
// The record's segment count goes into the size, so a record split into three segments is measured
// with the extra length words of its continuations.
std::size_t framedSize(const YafRecord& r) { return yaf::framedSize(r.data.size(), r.segments); }
}  // namespace

std::size_t YafFile::offsetOf(RecordKind kind, int increment, int train) const {
  const std::size_t k = indexOf(kind, increment, train);
  std::size_t off = 0;
  // Only the records before k count, so the first record's offset is 0 and the second's is the
  // framed size of the first.
  for (std::size_t i = 0; i < k; ++i) off += framedSize(records[i]);
  return off;
}

yaf::Bytes YafFile::bytes() const {
  yaf::Bytes out;
  std::size_t total = 0;
  for (const auto& r : records) total += framedSize(r);
  // Reserving the summed framed size makes the appends below fill the buffer without growing it
  // again.
  out.reserve(total);
  for (const auto& r : records) yaf::appendFramed(out, r.data, r.segments, r.positiveTrailers);
  // A cut only shortens: cutAt at or past the framed length leaves every byte in place.
  if (cutAt && *cutAt < out.size()) out.resize(*cutAt);
  return out;
}

// Record by record, as bytes() frames them, with no copy of the whole file
// (the admittance matrix alone is 8 MB), then cut.
void YafFile::write(const std::filesystem::path& path) const {
  std::size_t total = 0;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (const auto& r : records) {
      yaf::writeFramed(f, r.data, r.segments, r.positiveTrailers);
      total += framedSize(r);
    }
    // A failed flush is the one check on the stream, so any earlier failed write also surfaces
    // here as an exception.
    if (!f.flush()) throw std::runtime_error("cannot write test file " + path.string());
  }
  // The stream is closed at the end of the block above before the resize, so no buffered bytes
  // land after the cut.
  if (cutAt && *cutAt < total) std::filesystem::resize_file(path, *cutAt);
}

void writeYaf(const std::filesystem::path& path, const yaf::Scenario& s) { YafFile(s).write(path); }

yaf::Increment smallIncrement(std::int32_t t) {
  yaf::Increment inc;
  inc.INCSEC = t;
  inc.TOLVOL = 0.25f;
  inc.IVRLXA = 1000;
  inc.IVRLXB = 900;
  inc.IVRLXC = 800;
  inc.VNODE = {{25000.0f, 100.0f}, {24500.0f, -150.0f}, {24000.0f, -300.0f}};
  inc.CBRNS = {{300.0f, -40.0f}, {120.0f, -10.0f}};
  inc.CBRNE = {{-295.0f, 38.0f}, {-118.0f, 9.0f}};
  inc.CFEED = {{310.0f, -45.0f}};
  yaf::TrainRecord tr;
  tr.ITR = 1;
  // The speed follows the time: t = 3610 gives 2500 + 10 = 2510.
  tr.ISPEED = 2500 + (t % 100);
  tr.NUMRS = 1;
  tr.IPCNTE = 5000;
  tr.TEBEU = 12000.0f;
  tr.IDELTA = 2500;
  tr.CTRAIN = {180.0f, -30.0f};
  tr.VTRAIN = {24700.0f, -120.0f};
  tr.INSIM = 1;
  tr.NPG = 1;
  tr.NS = 1;
  tr.LS = 1;
  tr.LSDIST = 500;
  tr.IDGONS = 1000 + t;
  tr.AVSPD = 24.5f;
  inc.trains.push_back(tr);
  return inc;
}

yaf::Scenario smallScenario(int increments) {
  yaf::Scenario s;
  s.nodes = {{"N1", 1}, {"N2", 2}, {"N3", 3}};
  s.NBAND = 2;
  s.feeders = {{"F1", 1, {25000.0f, 0.0f}, {0.1f, 0.5f}}};
  s.sections = {{1, 2}};
  s.branches = {{"B1", {0.05f, 0.2f}, 5280, 1, 0, 1, 2}, {"B2", {0.04f, 0.15f}, 4000, 1, 5280, 2, 3}};
  s.xrefs = {{0, 5280, 1, 0, 5280}, {5280, 9280, 2, 0, 4000}};
  s.trains = {{"T1", "CLASS90", 0, 0, 0.0f}};
  s.YMAT = {{10.0f, -30.0f}, {-5.0f, 15.0f}, {10.0f, -30.0f}, {-5.0f, 15.0f}, {5.0f, -15.0f}, {0.0f, 0.0f}};
  // Increments are 10 s apart from 3600 s, so the default of 3 gives times 3600, 3610 and 3620.
  for (int i = 0; i < increments; ++i) s.increments.push_back(smallIncrement(3600 + 10 * i));
  return s;
}

}  // namespace zelk::test
