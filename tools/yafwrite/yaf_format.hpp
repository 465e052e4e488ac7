#pragma once
// Writing electrical output files (".yaf"): a scenario (dimensions, counts,
// network tables and increments) encoded record by record, byte for byte as
// the simulator writes them, and the length framing of binary records. The
// program itself only reads such files; the test fixtures and the demo
// generator write them with this code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/layout.hpp"

namespace zelk::yaf {

using Bytes = std::vector<std::byte>;

// The data bytes of one record, little-endian, no padding.
class RecordBuilder {
 public:
  RecordBuilder& i32(std::int32_t v) { return raw(&v, 4); }
  RecordBuilder& i16(std::int16_t v) { return raw(&v, 2); }
  RecordBuilder& f32(float v) { return raw(&v, 4); }
  RecordBuilder& cplx(Complex v) {
    f32(v.real());
    return f32(v.imag());
  }
  // Exactly n bytes: the text cut, or filled with `fill`.
  RecordBuilder& text(std::string_view s, std::size_t n, char fill = ' ');
  RecordBuilder& raw(const void* p, std::size_t n);
  RecordBuilder& zeros(std::size_t n);
  void reserve(std::size_t n) { b_.reserve(n); }
  std::size_t size() const { return b_.size(); }
  Bytes take() { return std::move(b_); }

 private:
  Bytes b_;
};

// --- the scenario ---

struct Node {
  std::string IDNODE;
  std::int32_t MODN = 0;
};
struct Feeder {
  std::string IDFEED;
  std::int32_t NODFED = 0;
  Complex VF{}, ZF{};
};
struct LineSection {
  std::int32_t XRLS = 0, XRLE = 0;
};
struct Branch {
  std::string IDBRN;
  Complex ZBRN{};
  std::int32_t LBRN = 0, MODL = 1, BRNS = 0, NINIT = 0, NFIN = 0;
};
struct CrossRef {
  std::int32_t XRLSS = 0, XRLSE = 0, XRBNUM = 0, XRBRS = 0, XRBRE = 0;
};
struct TrainSlot {
  std::string TRAINID;
  std::string DBNAME;  // blank: no train in the slot
  std::int32_t ADDPWR = 0, TRNINT = 0;
  float APFETD = 0;
};
struct MeteringPoint {
  std::string IDMETER;
  std::int32_t NODMET = 0;
  std::string METTYP;
  std::array<std::string, 4> METBRN;
};
struct FixedCapacitor {
  std::string IDFIXC;
  std::int32_t NODFXC = 0;
  float VFIXC = 0, RFIXC = 0;
  Complex YFIXC{};
};
struct Svc {
  std::string IDSTAT;
  std::int32_t NODSVC = 0;
  float VSVC = 0, RSVC = 0;
  std::string BHTPBANK;
};
struct Transformer {
  std::string IDTRAN;
  std::string TTYPE;
  std::array<std::int32_t, 4> NODTFR{};
  std::array<float, 3> TWV{}, TWR{}, TWX{};
};
struct MotorAlternator {
  std::string IDMOTA;
  std::int32_t NODMA = 0, MODMA = 0;
  float RMA = 0, XMA = 0, MAXVMA = 0;
  // Per table point, the pair (1, 2); points beyond the list are zero.
  std::vector<std::array<float, 2>> MATAB1, MATAB2;
};

struct MotorAlternatorCurrent {
  Complex CMOTA{};
  float RMOTA = 0;
  Complex MADUM{};
};
struct SvcCheckpoint {
  std::array<Complex, 4> PRVSVC{};
  std::array<float, 2> PRVSVR{};
};
struct TrainRecord {
  std::int32_t ITR = 1;
  std::int32_t ISPEED = 0, NUMRS = 0, IPCNTE = 0;
  float TEBEU = 0;
  std::int32_t IDELTA = 0;
  Complex CTRAIN{}, VTRAIN{};
  std::int32_t INSIM = 1, NPG = 1, NS = 0, LS = 0, LSDIST = 0, IDGONS = 0;
  float AVSPD = 0;
  // checkpoint record
  std::array<Complex, 4> PRVTRC{};
  std::array<float, 2> PRVTRR{};
};

// One increment group. Tables shorter than their count are filled with
// zeros; longer ones are cut to the count.
struct Increment {
  std::int32_t INCHD1 = 0, INCHD2 = 0;
  std::optional<std::int32_t> NTRINC;  // default: the number of train records
  std::int32_t INCSEC = 0;
  float TOLVOL = 0;
  std::int32_t IVRLXA = 0, IVRLXB = 0, IVRLXC = 0;
  std::vector<Complex> VNODE;
  std::vector<Complex> CBRNS, CBRNE;
  std::vector<Complex> CSVC;
  std::vector<SvcCheckpoint> svcCheckpoints;
  std::vector<MotorAlternatorCurrent> motorAlternators;
  std::vector<Complex> CFEED;
  std::vector<std::array<Complex, 4>> TRCUR;
  std::vector<Complex> CMETER;
  std::vector<TrainRecord> trains;
};

// A whole file. Every dimension and count left unset is the size of its
// table; a dimension beyond its table is filled with zeros and blanks.
struct Scenario {
  // version record
  bool versionRecord = true;
  std::string magic = "YAF=";
  std::string version = "1.01";
  std::string versionRest;  // bytes 9-100

  // header record
  std::optional<std::int32_t> MAXTRN, MAXLS, MAXNOD, MAXFED, MAXBRN, MAXXRF;
  std::optional<std::int32_t> NNODE, NIDNOD, NFEED, NLINK;
  std::int32_t NBAND = 0;
  std::int32_t METRIC = 0;
  std::optional<std::int16_t> I10;
  std::string SIMDAT = "15/12/26";
  std::string SIMTIM = "09:30:00";
  std::int32_t HDRINT = 0;
  float TSTART = 0;
  float HDRSPR = 0;
  float A = 10;
  std::string TITLE = "TEST SIMULATION";
  std::string SIMVER = "T7.2";

  std::vector<Node> nodes;
  std::vector<Feeder> feeders;
  std::vector<LineSection> sections;
  std::vector<Branch> branches;
  std::vector<CrossRef> xrefs;
  std::vector<TrainSlot> trains;
  std::vector<Complex> YMAT;  // the leading values; always 1,000,000 in the file

  // element-dimension record and element records
  std::optional<std::int32_t> MAXFXC, MAXSVC, MAXMTR, MAXTFR, MAXMA, MAXTAB;
  std::optional<std::int32_t> NMETER, NFIXC, NSTATV, NTRANS, NMOTA;
  std::vector<MeteringPoint> meters;
  std::vector<FixedCapacitor> fixedCapacitors;
  std::vector<Svc> svcs;
  std::vector<Transformer> transformers;
  std::vector<MotorAlternator> motorAlternators;

  // convergence record
  std::int32_t ITMAXF = 20;
  std::int32_t IterLimit = 50;
  std::string SYSTYP = "AC";
  float TOLVOL = 0.5f;
  float VRELXA = 1.0f, VRELXB = 1.0f, VRELXC = 1.0f;

  std::vector<Increment> increments;
};

// The dimensions and counts a scenario is written with.
struct Sizes {
  std::int32_t MAXTRN, MAXLS, MAXNOD, MAXFED, MAXBRN, MAXXRF;
  std::int32_t MAXFXC, MAXSVC, MAXMTR, MAXTFR, MAXMA, MAXTAB;
  std::int32_t NNODE, NIDNOD, NFEED, NLINK;
  std::int16_t I10;
  std::int32_t NMETER, NFIXC, NSTATV, NTRANS, NMOTA;
};
Sizes sizesOf(const Scenario& s);

inline constexpr std::int32_t YMAT_VALUES = 1000000;

// --- records ---

enum class RecordKind {
  Version,
  Header,
  NetworkTables,
  CrossReferences,
  TrainSlots,
  ElementDimensions,
  MeteringPoints,
  FixedCapacitors,
  Svcs,
  Transformers,
  MotorAlternators,
  Convergence,
  Increment,
  SvcCurrents,
  SvcCheckpoint,
  MotorAlternatorCurrents,
  FeederCurrents,
  TransformerCurrents,
  MeteringCurrents,
  Train,
  TrainCheckpoint,
};

// Which record: increments and trains are counted from 1 (0 for the
// network records).
struct RecordTag {
  RecordKind kind;
  int increment = 0;
  int train = 0;
  friend bool operator==(const RecordTag&, const RecordTag&) = default;
};

using RecordSink = std::function<void(const RecordTag&, Bytes&&)>;

// The version record (when present) and network records 2 to 12.
void encodeNetwork(const Scenario& s, const RecordSink& sink);
// The records of one increment group; `index` (from 1) goes into the tags.
void encodeIncrement(const Scenario& s, const Sizes& z, const Increment& inc, int index, const RecordSink& sink);
// Every record of the scenario, in file order.
void encodeAll(const Scenario& s, const RecordSink& sink);

// --- framing ---

// Appends one framed record. With segments > 1 the data is split into that
// many segments (as equal as possible, none empty unless the data is); every
// segment but the last has a negative leading length, and its trailing
// length is negative too unless `positiveTrailers`.
void appendFramed(Bytes& out, std::span<const std::byte> data, int segments = 1, bool positiveTrailers = false);
// The same, straight to a stream.
void writeFramed(std::ostream& out, std::span<const std::byte> data, int segments = 1, bool positiveTrailers = false);
// The bytes appendFramed adds for `size` data bytes in `segments` segments.
std::size_t framedSize(std::size_t size, int segments = 1);

}  // namespace zelk::yaf
