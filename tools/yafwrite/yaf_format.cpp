/*
 * Turns a Scenario into the records of an output file and frames record bytes for writing.
 * encodeNetwork emits the fixed description once, before any increment. encodeIncrement emits, for
 * each increment, a main record, then SVC, motor alternator, feeder, transformer and metering
 * records when their counts are above zero, then two records per train. encodeAll chains both over
 * the increments stored in the scenario. Tables are written column by column at the dimensions
 * from sizesOf, with short vectors padded by default elements, so a record's length depends only
 * on the counts; framing into length-marked segments is a separate step.
 */
#include "yafwrite/yaf_format.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace zelk::yaf {

// Complex values are copied as raw bytes (YMAT below), so a Complex must be exactly two packed
// floats.
static_assert(sizeof(Complex) == 8, "a complex value is two single-precision reals");

// Appends the object's bytes exactly as they sit in memory.
RecordBuilder& RecordBuilder::raw(const void* p, std::size_t n) {
  const auto* q = static_cast<const std::byte*>(p);
  b_.insert(b_.end(), q, q + n);
  return *this;
}

RecordBuilder& RecordBuilder::zeros(std::size_t n) {
  b_.insert(b_.end(), n, std::byte{0});
  return *this;
}

// Always writes exactly n bytes: s cut to n, or followed by fill up to n, e.g. "F1" with n 4 gives
// the two letters and two fill bytes.
RecordBuilder& RecordBuilder::text(std::string_view s, std::size_t n, char fill) {
  std::size_t k = std::min(n, s.size());
  raw(s.data(), k);
  b_.insert(b_.end(), n - k, static_cast<std::byte>(fill));
  return *this;
}

namespace {

// An explicit value takes precedence over the vector size, so a declared dimension may be larger
// or smaller than the data behind it.
std::int32_t orSize(const std::optional<std::int32_t>& v, std::size_t n) {
  return v ? *v : static_cast<std::int32_t>(n);
}

// Calls f(element) for elements 0..n-1 of v, a default element past its end.
template <class T, class F>
void each(const std::vector<T>& v, std::int32_t n, F f) {
  // One shared default T per instantiation stands in for every index past v's end; elements of v
  // beyond n are not visited, and an n of zero or below calls f never.
  static const T none{};
  for (std::int32_t i = 0; i < n; ++i) f(static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : none);
}

template <class T>
const T& elem(const std::vector<T>& v, std::int32_t i) {
  // A negative i converts to a huge size_t and so also yields the default element.
  static const T none{};
  return static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : none;
}

}  // namespace

// Every count is the explicit optional when set, else the size of the matching vector, so a MAX
// count and its N count fall back to the same size.
Sizes sizesOf(const Scenario& s) {
  Sizes z{};
  z.MAXTRN = orSize(s.MAXTRN, s.trains.size());
  z.MAXLS = orSize(s.MAXLS, s.sections.size());
  z.MAXNOD = orSize(s.MAXNOD, s.nodes.size());
  z.MAXFED = orSize(s.MAXFED, s.feeders.size());
  z.MAXBRN = orSize(s.MAXBRN, s.branches.size());
  z.MAXXRF = orSize(s.MAXXRF, s.xrefs.size());
  z.MAXFXC = orSize(s.MAXFXC, s.fixedCapacitors.size());
  z.MAXSVC = orSize(s.MAXSVC, s.svcs.size());
  z.MAXMTR = orSize(s.MAXMTR, s.meters.size());
  z.MAXTFR = orSize(s.MAXTFR, s.transformers.size());
  z.MAXMA = orSize(s.MAXMA, s.motorAlternators.size());
  std::size_t tab = 0;
  // The longest MATAB1 or MATAB2 over all motor alternators, 0 when there are none.
  for (const auto& m : s.motorAlternators) tab = std::max({tab, m.MATAB1.size(), m.MATAB2.size()});
  z.MAXTAB = orSize(s.MAXTAB, tab);
  z.NIDNOD = orSize(s.NIDNOD, s.nodes.size());
  z.NNODE = orSize(s.NNODE, s.nodes.size());
  z.NFEED = orSize(s.NFEED, s.feeders.size());
  z.NLINK = orSize(s.NLINK, s.branches.size());
  // I10 is the only 16-bit count, matching the i16 written in the header record.
  z.I10 = s.I10 ? *s.I10 : static_cast<std::int16_t>(s.trains.size());
  z.NMETER = orSize(s.NMETER, s.meters.size());
  z.NFIXC = orSize(s.NFIXC, s.fixedCapacitors.size());
  z.NSTATV = orSize(s.NSTATV, s.svcs.size());
  z.NTRANS = orSize(s.NTRANS, s.transformers.size());
  z.NMOTA = orSize(s.NMOTA, s.motorAlternators.size());
  return z;
}

// Records go out in a fixed order: the version record (only when versionRecord is set), header,
// network tables, cross references, train slots, element dimensions, one record per element kind,
// then convergence. Readers rely on the columns within each record keeping this order.
void encodeNetwork(const Scenario& s, const RecordSink& sink) {
  const Sizes z = sizesOf(s);
  // Network records carry increment 0 and train 0 in their tag.
  auto tag = [](RecordKind k) { return RecordTag{k, 0, 0}; };

  if (s.versionRecord) {
    RecordBuilder b;
    // Always 100 bytes: 4 + 4 + 92.
    b.text(s.magic, 4).text(s.version, 4).text(s.versionRest, 92);
    sink(tag(RecordKind::Version), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.MAXTRN).i32(z.MAXLS).i32(z.MAXNOD).i32(z.MAXFED).i32(z.MAXBRN).i32(z.MAXXRF);
    b.i32(z.NNODE).i32(z.NIDNOD).i32(z.NFEED).i32(z.NLINK).i32(s.NBAND).i32(s.METRIC);
    b.i16(z.I10).text(s.SIMDAT, 8).text(s.SIMTIM, 8).i32(s.HDRINT);
    b.f32(s.TSTART).f32(s.HDRSPR).f32(s.A).text(s.TITLE, 64).text(s.SIMVER, 8);
    sink(tag(RecordKind::Header), b.take());
  }
  {
    RecordBuilder b;
    // Each column covers all MAXFED entries before the next starts, so the record is a run of
    // whole padded columns, not one block per element.
    each(s.feeders, z.MAXFED, [&](const Feeder& f) { b.i32(f.NODFED); });
    each(s.feeders, z.MAXFED, [&](const Feeder& f) { b.cplx(f.VF); });
    each(s.feeders, z.MAXFED, [&](const Feeder& f) { b.cplx(f.ZF); });
    each(s.sections, z.MAXLS, [&](const LineSection& l) { b.i32(l.XRLS); });
    each(s.sections, z.MAXLS, [&](const LineSection& l) { b.i32(l.XRLE); });
    each(s.nodes, z.MAXNOD, [&](const Node& n) { b.text(n.IDNODE, 4); });
    each(s.nodes, z.MAXNOD, [&](const Node& n) { b.i32(n.MODN); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.text(r.IDBRN, 4); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.cplx(r.ZBRN); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.i32(r.LBRN); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.i32(r.MODL); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.i32(r.BRNS); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.i32(r.NINIT); });
    each(s.branches, z.MAXBRN, [&](const Branch& r) { b.i32(r.NFIN); });
    // The APFETD column closes the network tables, padded to MAXTRN.
    each(s.trains, z.MAXTRN, [&](const TrainSlot& t) { b.f32(t.APFETD); });
    sink(tag(RecordKind::NetworkTables), b.take());
  }
  {
    RecordBuilder b;
    each(s.xrefs, z.MAXXRF, [&](const CrossRef& x) { b.i32(x.XRLSS); });
    each(s.xrefs, z.MAXXRF, [&](const CrossRef& x) { b.i32(x.XRLSE); });
    each(s.xrefs, z.MAXXRF, [&](const CrossRef& x) { b.i32(x.XRBNUM); });
    each(s.xrefs, z.MAXXRF, [&](const CrossRef& x) { b.i32(x.XRBRS); });
    each(s.xrefs, z.MAXXRF, [&](const CrossRef& x) { b.i32(x.XRBRE); });
    sink(tag(RecordKind::CrossReferences), b.take());
  }
  {
    RecordBuilder b;
    // 20 bytes per slot (4 id, 8 name, two 4-byte integers) plus 8 per matrix value.
    b.reserve(20 * static_cast<std::size_t>(std::max(z.MAXTRN, 0)) + 8 * static_cast<std::size_t>(YMAT_VALUES));
    each(s.trains, z.MAXTRN, [&](const TrainSlot& t) { b.text(t.TRAINID, 4); });
    each(s.trains, z.MAXTRN, [&](const TrainSlot& t) { b.text(t.DBNAME, 8); });
    each(s.trains, z.MAXTRN, [&](const TrainSlot& t) { b.i32(t.ADDPWR); });
    each(s.trains, z.MAXTRN, [&](const TrainSlot& t) { b.i32(t.TRNINT); });
    // Always the whole matrix: the given values, then zeros.
    const std::size_t given = std::min(s.YMAT.size(), static_cast<std::size_t>(YMAT_VALUES));
    // Values beyond YMAT_VALUES are dropped.
    b.raw(s.YMAT.data(), given * sizeof(Complex));
    b.zeros((static_cast<std::size_t>(YMAT_VALUES) - given) * sizeof(Complex));
    sink(tag(RecordKind::TrainSlots), b.take());
  }
  {
    RecordBuilder b;
    // The feeder names are written here, after the element dimensions, rather than with the other
    // feeder columns.
    b.i32(z.MAXFXC).i32(z.MAXSVC).i32(z.MAXMTR).i32(z.MAXTFR).i32(z.MAXMA).i32(z.MAXTAB);
    each(s.feeders, z.MAXFED, [&](const Feeder& f) { b.text(f.IDFEED, 4); });
    sink(tag(RecordKind::ElementDimensions), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.NMETER);
    each(s.meters, z.MAXMTR, [&](const MeteringPoint& m) { b.text(m.IDMETER, 4); });
    each(s.meters, z.MAXMTR, [&](const MeteringPoint& m) { b.i32(m.NODMET); });
    each(s.meters, z.MAXMTR, [&](const MeteringPoint& m) { b.text(m.METTYP, 1); });
    // Four name columns of 9 bytes each: every meter's first branch name, then every meter's
    // second, and so on.
    for (int j = 0; j < 4; ++j)
      each(s.meters, z.MAXMTR, [&](const MeteringPoint& m) { b.text(m.METBRN[static_cast<std::size_t>(j)], 9); });
    sink(tag(RecordKind::MeteringPoints), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.NFIXC);
    each(s.fixedCapacitors, z.MAXFXC, [&](const FixedCapacitor& c) { b.text(c.IDFIXC, 4); });
    each(s.fixedCapacitors, z.MAXFXC, [&](const FixedCapacitor& c) { b.i32(c.NODFXC); });
    each(s.fixedCapacitors, z.MAXFXC, [&](const FixedCapacitor& c) { b.f32(c.VFIXC); });
    each(s.fixedCapacitors, z.MAXFXC, [&](const FixedCapacitor& c) { b.f32(c.RFIXC); });
    each(s.fixedCapacitors, z.MAXFXC, [&](const FixedCapacitor& c) { b.cplx(c.YFIXC); });
    sink(tag(RecordKind::FixedCapacitors), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.NSTATV);
    each(s.svcs, z.MAXSVC, [&](const Svc& v) { b.text(v.IDSTAT, 4); });
    each(s.svcs, z.MAXSVC, [&](const Svc& v) { b.i32(v.NODSVC); });
    each(s.svcs, z.MAXSVC, [&](const Svc& v) { b.f32(v.VSVC); });
    each(s.svcs, z.MAXSVC, [&](const Svc& v) { b.f32(v.RSVC); });
    each(s.svcs, z.MAXSVC, [&](const Svc& v) { b.text(v.BHTPBANK, 8); });
    sink(tag(RecordKind::Svcs), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.NTRANS);
    each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.text(t.IDTRAN, 4); });
    each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.text(t.TTYPE, 1); });
    // Four node columns, then three winding columns each of TWV, TWR and TWX, all padded to
    // MAXTFR.
    for (std::size_t j = 0; j < 4; ++j)
      each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.i32(t.NODTFR[j]); });
    for (std::size_t j = 0; j < 3; ++j) each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.f32(t.TWV[j]); });
    for (std::size_t j = 0; j < 3; ++j) each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.f32(t.TWR[j]); });
    for (std::size_t j = 0; j < 3; ++j) each(s.transformers, z.MAXTFR, [&](const Transformer& t) { b.f32(t.TWX[j]); });
    sink(tag(RecordKind::Transformers), b.take());
  }
  {
    RecordBuilder b;
    b.i32(z.NMOTA);
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.text(m.IDMOTA, 4); });
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.i32(m.NODMA); });
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.i32(m.MODMA); });
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.f32(m.RMA); });
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.f32(m.XMA); });
    // For each row k below MAXTAB, writes column 0 of that row for every alternator, then column
    // 1; rows an alternator lacks are 0.0. With MAXMA 1 and MAXTAB 3, a table is 6 floats in row
    // order.
    auto table = [&](auto member) {
      for (std::int32_t k = 0; k < z.MAXTAB; ++k)
        for (std::size_t p = 0; p < 2; ++p)
          each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) {
            const auto& t = m.*member;
            b.f32(static_cast<std::size_t>(k) < t.size() ? t[static_cast<std::size_t>(k)][p] : 0.0f);
          });
    };
    table(&MotorAlternator::MATAB1);
    table(&MotorAlternator::MATAB2);
    each(s.motorAlternators, z.MAXMA, [&](const MotorAlternator& m) { b.f32(m.MAXVMA); });
    sink(tag(RecordKind::MotorAlternators), b.take());
  }
  {
    RecordBuilder b;
    // TOLVOL here is the scenario's; each increment record carries its own TOLVOL.
    b.i32(s.ITMAXF).i32(s.IterLimit).text(s.SYSTYP, 2).f32(s.TOLVOL).f32(s.VRELXA).f32(s.VRELXB).f32(s.VRELXC);
    sink(tag(RecordKind::Convergence), b.take());
  }
}

// Dimensions come only from z, so z must be sizesOf of the scenario passed to encodeNetwork for
// the increment records to match the network records.
void encodeIncrement(const Scenario&, const Sizes& z, const Increment& inc, int index, const RecordSink& sink) {
  // The train number in a tag is the train's one-based position in inc.trains, not its ITR.
  auto tag = [&](RecordKind k, int train = 0) { return RecordTag{k, index, train}; };
  // An explicit NTRINC is written as given, even when it differs from the number of train records
  // that follow.
  const auto ntrinc = inc.NTRINC ? *inc.NTRINC : static_cast<std::int32_t>(inc.trains.size());
  {
    RecordBuilder b;
    // 32 bytes for the eight fixed fields, 8 per node voltage and 16 per branch.
    b.reserve(32 + 8 * static_cast<std::size_t>(std::max(z.NNODE, 0)) + 16 * static_cast<std::size_t>(std::max(z.NLINK, 0)));
    b.i32(inc.INCHD1).i32(inc.INCHD2).i32(ntrinc).i32(inc.INCSEC).f32(inc.TOLVOL);
    b.i32(inc.IVRLXA).i32(inc.IVRLXB).i32(inc.IVRLXC);
    each(inc.VNODE, z.NNODE, [&](const Complex& v) { b.cplx(v); });
    // Start and end currents alternate branch by branch, unlike the columnar network records.
    for (std::int32_t i = 0; i < z.NLINK; ++i) b.cplx(elem(inc.CBRNS, i)).cplx(elem(inc.CBRNE, i));
    sink(tag(RecordKind::Increment), b.take());
  }
  if (z.NSTATV > 0) {
    RecordBuilder b;
    each(inc.CSVC, z.NSTATV, [&](const Complex& c) { b.cplx(c); });
    sink(tag(RecordKind::SvcCurrents), b.take());
    RecordBuilder c;
    // Each checkpoint writes all of PRVSVC, then all of PRVSVR.
    each(inc.svcCheckpoints, z.NSTATV, [&](const SvcCheckpoint& p) {
      for (auto v : p.PRVSVC) c.cplx(v);
      for (auto v : p.PRVSVR) c.f32(v);
    });
    sink(tag(RecordKind::SvcCheckpoint), c.take());
  }
  if (z.NMOTA > 0) {
    RecordBuilder b;
    // 20 bytes per machine: two complex values around one float.
    each(inc.motorAlternators, z.NMOTA, [&](const MotorAlternatorCurrent& m) { b.cplx(m.CMOTA).f32(m.RMOTA).cplx(m.MADUM); });
    sink(tag(RecordKind::MotorAlternatorCurrents), b.take());
  }
  if (z.NFEED > 0) {
    RecordBuilder b;
    each(inc.CFEED, z.NFEED, [&](const Complex& c) { b.cplx(c); });
    sink(tag(RecordKind::FeederCurrents), b.take());
  }
  if (z.NTRANS > 0) {
    RecordBuilder b;
    // Four complex values, 32 bytes, per transformer.
    each(inc.TRCUR, z.NTRANS, [&](const std::array<Complex, 4>& t) {
      for (auto c : t) b.cplx(c);
    });
    sink(tag(RecordKind::TransformerCurrents), b.take());
  }
  if (z.NMETER > 0) {
    RecordBuilder b;
    each(inc.CMETER, z.NMETER, [&](const Complex& c) { b.cplx(c); });
    sink(tag(RecordKind::MeteringCurrents), b.take());
  }
  // Every train in inc.trains gets a record pair, with no padding to MAXTRN; k numbers the pairs
  // from 1.
  int k = 0;
  for (const auto& t : inc.trains) {
    ++k;
    RecordBuilder b;
    b.i32(t.ITR).i32(t.ISPEED).i32(t.NUMRS).i32(t.IPCNTE).f32(t.TEBEU).i32(t.IDELTA);
    b.cplx(t.CTRAIN).cplx(t.VTRAIN).i32(t.INSIM).i32(t.NPG).i32(t.NS).i32(t.LS).i32(t.LSDIST).i32(t.IDGONS);
    b.f32(t.AVSPD);
    sink(tag(RecordKind::Train, k), b.take());
    RecordBuilder c;
    for (auto v : t.PRVTRC) c.cplx(v);
    for (auto v : t.PRVTRR) c.f32(v);
    sink(tag(RecordKind::TrainCheckpoint, k), c.take());
  }
}

void encodeAll(const Scenario& s, const RecordSink& sink) {
  encodeNetwork(s, sink);
  const Sizes z = sizesOf(s);
  int index = 0;
  // Increment indices count from 1.
  for (const auto& inc : s.increments) encodeIncrement(s, z, inc, ++index, sink);
}

namespace {

// A record is written in at least one segment.
std::size_t segmentCount(int segments) { return static_cast<std::size_t>(segments < 1 ? 1 : segments); }

// Splits data into segments whose lengths differ by at most one, with the earlier ones taking the
// remainder: 10 bytes in 3 segments give 4, 3 and 3. Each segment is a 4-byte length, its bytes,
// then a 4-byte length. Every segment but the last has a negative leading length, and its trailer
// is negative too unless positiveTrailers is set; the last segment is positive on both sides.
// Empty data still gives one segment of length 0.
template <class Put>
void frame(std::span<const std::byte> data, int segments, bool positiveTrailers, Put put) {
  const std::size_t n = data.size();
  const std::size_t count = segmentCount(segments);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t len = n / count + (k < n % count ? 1 : 0);
    const bool more = k + 1 < count;
    const std::int32_t lead = more ? -static_cast<std::int32_t>(len) : static_cast<std::int32_t>(len);
    const std::int32_t trail = (more && !positiveTrailers) ? lead : static_cast<std::int32_t>(len);
    put(&lead, 4);
    put(data.data() + pos, len);
    put(&trail, 4);
    pos += len;
  }
}

}  // namespace

void appendFramed(Bytes& out, std::span<const std::byte> data, int segments, bool positiveTrailers) {
  // Produces the same bytes as writeFramed, appended to a buffer.
  frame(data, segments, positiveTrailers, [&](const void* p, std::size_t n) {
    const auto* q = static_cast<const std::byte*>(p);
    out.insert(out.end(), q, q + n);
  });
}

void writeFramed(std::ostream& out, std::span<const std::byte> data, int segments, bool positiveTrailers) {
  // Stream failures are left in the stream's state for the caller to test after flushing.
  frame(data, segments, positiveTrailers, [&](const void* p, std::size_t n) {
    out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  });
}

// 8 bytes of length markers per segment, e.g. 100 bytes in 2 segments take 116, and an empty
// record still takes 8.
std::size_t framedSize(std::size_t size, int segments) { return size + 8 * segmentCount(segments); }

}  // namespace zelk::yaf
