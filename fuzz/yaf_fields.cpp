#include "yaf_fields.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "common/numeric.hpp"
#include "yafwrite/yaf_format.hpp"
#include "fuzz_run.hpp"

namespace zelk::fuzz {

namespace {

using yaf::RecordKind;

// The input seen as the file it stands for: offsets are those of the file,
// the zero run reads as zeros and cannot be changed in place.
class FileView {
 public:
  explicit FileView(std::string_view in) : in_(in), z_(findZeroRun(in)) {
    size_ = z_.before.size() + z_.zeros + z_.after.size();
  }
  std::size_t size() const { return size_; }
  // The input offset of file offset `at` for `n` bytes, or npos when they
  // are not all input bytes (in or across the zero run, or past the end).
  std::size_t inputAt(std::size_t at, std::size_t n) const {
    if (at > size_ || n > size_ - at) return npos;
    const std::size_t b = z_.before.size();
    if (at + n <= b) return at;
    const std::size_t afterStart = b + z_.zeros;
    if (at >= afterStart) return at - afterStart + (in_.size() - z_.after.size());
    return npos;
  }
  std::int32_t i32(std::size_t at) const {
    std::int32_t v = 0;
    const std::size_t p = inputAt(at, 4);
    if (p != npos) std::memcpy(&v, in_.data() + p, 4);
    return v;
  }
  // Where the escape's count stands in the input (npos without one).
  std::size_t zeroRunCountAt() const {
    return z_.found ? z_.before.size() + kZeroRun.size() : npos;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::string_view in_;
  ZeroRun z_;
  std::size_t size_ = 0;
};

// A segment's data: file offset and length.
struct Segment {
  std::size_t at, len;
};

// One record: segments first .. first + n - 1 of the file's segments.
struct Record {
  const Segment* seg;
  std::size_t n;
  std::size_t length() const {
    std::size_t total = 0;
    for (std::size_t k = 0; k < n; ++k) total += seg[k].len;
    return total;
  }
  // The file offset of data byte d when 4 bytes from there lie in one segment.
  std::size_t at(std::size_t d) const {
    for (std::size_t k = 0; k < n; ++k) {
      if (d < seg[k].len) return d + 4 <= seg[k].len ? seg[k].at + d : FileView::npos;
      d -= seg[k].len;
    }
    return FileView::npos;
  }
};

class Finder {
 public:
  // The fields go to `out`, emptied first: at most one for every 4 bytes,
  // and a few more.
  Finder(std::string_view in, std::vector<Field>& out) : v_(in), out_(out) {
    out_.clear();
    out_.reserve(in.size() / 4 + 16);
  }

  void run() {
    frame();
    classify();
    if (const std::size_t z = v_.zeroRunCountAt(); z != FileView::npos) out_.push_back({z, FieldKind::Int32, FieldRole::ZeroRunCount});
  }

 private:
  // Follows the length words; every word is a field.
  void frame() {
    std::vector<std::size_t> firsts{0};  // each record's first segment
    for (std::size_t p = 0; p + 4 <= v_.size();) {
      // A length word inside the zero run: the rest is no framing to follow
      // (it would make a record of every 8 zero bytes).
      if (v_.inputAt(p, 4) == FileView::npos) break;
      add(p, FieldKind::Int32, FieldRole::LengthWord);
      const std::int32_t lead = v_.i32(p);
      const std::size_t len = static_cast<std::size_t>(lead < 0 ? -static_cast<std::int64_t>(lead) : lead);
      if (len > v_.size() - p - 4) break;
      segments_.push_back({p + 4, len});
      if (p + 8 + len <= v_.size()) add(p + 4 + len, FieldKind::Int32, FieldRole::LengthWord);
      p += len + 8;
      if (lead >= 0) firsts.push_back(segments_.size());
    }
    if (firsts.back() != segments_.size()) firsts.push_back(segments_.size());
    for (std::size_t r = 0; r + 1 < firsts.size(); ++r)
      records_.push_back({segments_.data() + firsts[r], firsts[r + 1] - firsts[r]});
  }

  void add(std::size_t fileAt, FieldKind k, FieldRole role) {
    const std::size_t n = k == FieldKind::Int16 ? 2 : 4;
    const std::size_t p = v_.inputAt(fileAt, n);
    if (p != FileView::npos) out_.push_back({p, k, role});
  }
  void field(const Record& r, std::size_t d, FieldKind k, FieldRole role) {
    const std::size_t a = r.at(d);
    if (a != FileView::npos) add(a, k, role);
  }
  void reals(const Record& r, std::size_t from) {
    for (std::size_t d = from; d + 4 <= r.length(); d += 4) field(r, d, FieldKind::Real32, FieldRole::Real);
  }
  std::int32_t word(const Record& r, std::size_t d) const {
    const std::size_t a = r.at(d);
    return a == FileView::npos ? 0 : v_.i32(a);
  }

  // The records in the order of the file: the network records, then
  // increment groups as the counts of the network records make them.
  void classify() {
    std::size_t i = 0;
    auto next = [&]() -> const Record* { return i < records_.size() ? &records_[i++] : nullptr; };
    const Record* r = next();
    if (r && r->length() >= 4 && word(*r, 0) == std::bit_cast<std::int32_t>(std::array<char, 4>{'Y', 'A', 'F', '='}))
      r = next();
    if (!r) return;
    const Record& h = *r;  // header
    for (std::size_t d = 0; d < 24; d += 4) field(h, d, FieldKind::Int32, FieldRole::Dimension);
    for (std::size_t d = 24; d < 48; d += 4) field(h, d, FieldKind::Int32, FieldRole::Count);
    if (const std::size_t a = h.at(48); a != FileView::npos) add(a, FieldKind::Int16, FieldRole::Count);
    field(h, 66, FieldKind::Int32, FieldRole::Integer);
    field(h, 70, FieldKind::Real32, FieldRole::Time);
    field(h, 74, FieldKind::Real32, FieldRole::Real);
    field(h, 78, FieldKind::Real32, FieldRole::IncrementLength);
    const std::int32_t NFEED = word(h, 32);

    std::int32_t NMETER = 0, NSTATV = 0, NTRANS = 0, NMOTA = 0;
    for (int k = static_cast<int>(RecordKind::NetworkTables); k <= static_cast<int>(RecordKind::Convergence); ++k) {
      const Record* n = next();
      if (!n) return;
      switch (static_cast<RecordKind>(k)) {
        case RecordKind::ElementDimensions:
          for (std::size_t d = 0; d < 24; d += 4) field(*n, d, FieldKind::Int32, FieldRole::Dimension);
          break;
        case RecordKind::MeteringPoints: NMETER = count(*n); break;
        case RecordKind::FixedCapacitors: count(*n); break;
        case RecordKind::Svcs: NSTATV = count(*n); break;
        case RecordKind::Transformers: NTRANS = count(*n); break;
        case RecordKind::MotorAlternators: NMOTA = count(*n); break;
        case RecordKind::Convergence:
          field(*n, 0, FieldKind::Int32, FieldRole::Integer);
          field(*n, 4, FieldKind::Int32, FieldRole::Integer);
          reals(*n, 10);
          break;
        default: break;
      }
    }

    while (const Record* inc = next()) {
      field(*inc, 0, FieldKind::Int32, FieldRole::Integer);
      field(*inc, 4, FieldKind::Int32, FieldRole::Integer);
      field(*inc, 8, FieldKind::Int32, FieldRole::Count);
      field(*inc, 12, FieldKind::Int32, FieldRole::Time);
      field(*inc, 16, FieldKind::Real32, FieldRole::Real);
      for (std::size_t d = 20; d < 32; d += 4) field(*inc, d, FieldKind::Int32, FieldRole::Integer);
      reals(*inc, 32);
      const std::int32_t NTRINC = word(*inc, 8);
      const std::int32_t present[] = {NSTATV, NSTATV, NMOTA, NFEED, NTRANS, NMETER};
      for (std::int32_t n : present) {
        if (n <= 0) continue;
        const Record* c = next();
        if (!c) return;
        reals(*c, 0);
      }
      for (std::int32_t t = 0; t < NTRINC; ++t) {
        const Record* tr = next();
        if (!tr) return;
        train(*tr);
        const Record* ck = next();
        if (!ck) return;
        reals(*ck, 0);
      }
    }
  }

  std::int32_t count(const Record& r) {
    field(r, 0, FieldKind::Int32, FieldRole::Count);
    return word(r, 0);
  }

  void train(const Record& r) {
    field(r, 0, FieldKind::Int32, FieldRole::TrainSlot);
    for (std::size_t d : {4, 8, 12, 20, 40, 44, 48, 52, 56, 60}) field(r, d, FieldKind::Int32, FieldRole::Integer);
    for (std::size_t d : {16, 24, 28, 32, 36, 64}) field(r, d, FieldKind::Real32, FieldRole::Real);
  }

  FileView v_;
  std::vector<Segment> segments_;
  std::vector<Record> records_;
  std::vector<Field>& out_;
};

using Rng = std::minstd_rand;

template <class T>
T pick(Rng& rng, std::initializer_list<T> values) {
  return values.begin()[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

// Counts and dimensions mostly stay near their values: one at its
// capacity (or beyond, clipped to it) makes a run write a line or a row for
// every slot, hundreds of times slower under the sanitizers, and such inputs
// would crowd out the others.
std::int32_t countValue(Rng& rng, std::int32_t now, std::int32_t small) {
  constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max(), MIN = std::numeric_limits<std::int32_t>::min();
  switch (std::uniform_int_distribution<int>(0, 15)(rng)) {
    case 0: return pick<std::int32_t>(rng, {0, -1, MIN, -65536, -30001});
    case 1: return pick<std::int32_t>(rng, {30001, 15001, 3001, 1001, 10001, 101, 51, 25001, 1301, MAX});
    case 2: return pick<std::int32_t>(rng, {30000, 15000, 3000, 1000, 10000, 100, 50, 25000, 1300});
    default: return std::uniform_int_distribution<int>(0, 1)(rng) ? WrapAdd(now, small) : std::abs(small);
  }
}

std::int32_t intValue(Rng& rng, FieldRole role, std::int32_t now) {
  constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max(), MIN = std::numeric_limits<std::int32_t>::min();
  const std::int32_t small = std::uniform_int_distribution<std::int32_t>(-8, 8)(rng);
  if (role == FieldRole::Count || role == FieldRole::Dimension) return countValue(rng, now, small);
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: return WrapAdd(now, small);
    case 1: return pick<std::int32_t>(rng, {0, 1, -1, 2, MAX, MIN, MAX - 1, MIN + 1, 0x7FFFFFF0, 65536, -65536});
    case 2: return static_cast<std::int32_t>(rng() ^ (rng() << 16));
    default: break;
  }
  switch (role) {
    case FieldRole::LengthWord:
      return pick<std::int32_t>(rng, {WrapMul(now, -1), WrapAdd(now, 4), WrapAdd(now, -4), WrapMul(now, 2), now / 2,
                                      8000000, 8000001});
    case FieldRole::Time:
      return pick<std::int32_t>(rng, {86399, 86400, 359999, 360000, 863999, 864000, MAX - 10, MIN + 10, -86400});
    case FieldRole::TrainSlot:
      return pick<std::int32_t>(rng, {30000, 30001, 32767, 32768, 6, 5});
    case FieldRole::ZeroRunCount:
      return pick<std::int32_t>(rng, {7999999, 8000000, 8000001, 7999992, 16});
    default: return WrapAdd(now, small);
  }
}

// I10, the number of train slots, as a count (30000 is left to the byte
// mutations: every report would list 30000 trains).
std::int16_t int16Value(Rng& rng, std::int16_t now) {
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0: return pick<std::int16_t>(rng, {0, -1, 30001, 32767, -32768});
    default:
      return static_cast<std::int16_t>(now + std::uniform_int_distribution<int>(-8, 8)(rng));
  }
}

float realValue(Rng& rng, FieldRole role, float now) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float fmax = std::numeric_limits<float>::max(), fmin = std::numeric_limits<float>::min();
  switch (std::uniform_int_distribution<int>(0, role == FieldRole::IncrementLength ? 3 : 2)(rng)) {
    case 0:
      return pick<float>(rng, {nan, -nan, inf, -inf, 0.0f, -0.0f, fmax, -fmax, fmin, 1e-40f, 1e9f, -1e9f, 5e8f,
                               2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 4294967296.0f, 0.5f});
    case 1:
      return pick<float>(rng, {-now, now * 10.0f, now / 10.0f, now + 1.0f, now - 1.0f, now * 1e6f,
                               std::nextafter(now, inf), std::nextafter(now, -inf)});
    case 2: return std::bit_cast<float>(static_cast<std::uint32_t>(rng() ^ (rng() << 16)));
    default: return pick<float>(rng, {2.4f, 2.5f, 1.0f, 10.0f, 86400.0f, 1e6f, 3e9f, -3e9f, -2.5f, 0.49f});
  }
}

void setField(std::uint8_t* data, const Field& f, Rng& rng) {
  std::uint8_t* p = data + f.at;
  switch (f.kind) {
    case FieldKind::Int16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      v = int16Value(rng, v);
      std::memcpy(p, &v, 2);
      break;
    }
    case FieldKind::Int32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      v = intValue(rng, f.role, v);
      std::memcpy(p, &v, 4);
      break;
    }
    case FieldKind::Real32: {
      float v;
      std::memcpy(&v, p, 4);
      v = realValue(rng, f.role, v);
      std::memcpy(p, &v, 4);
      break;
    }
  }
}

}  // namespace

std::vector<Field> FindFields(std::string_view input) {
  std::vector<Field> fields;
  Finder(input, fields).run();
  return fields;
}

bool MutateFields(std::uint8_t* data, std::size_t size, unsigned seed) {
  // The lists of every mutation, kept from one to the next: made anew, they
  // cost more than finding the fields.
  static std::vector<Field> fields;
  Finder(std::string_view(reinterpret_cast<const char*>(data), size), fields).run();
  if (fields.empty()) return false;
  // A role first, then a field of it: A, ITR and the counts are few among
  // thousands of currents and voltages, and as likely to be picked.
  static std::vector<std::vector<const Field*>> byRole(static_cast<std::size_t>(FieldRole::ZeroRunCount) + 1);
  for (auto& r : byRole) r.clear();
  for (const Field& f : fields) byRole[static_cast<std::size_t>(f.role)].push_back(&f);
  std::vector<const std::vector<const Field*>*> roles;
  for (const auto& r : byRole)
    if (!r.empty()) roles.push_back(&r);
  Rng rng(seed);
  const int n = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int k = 0; k < n; ++k) {
    const auto& group = *roles[std::uniform_int_distribution<std::size_t>(0, roles.size() - 1)(rng)];
    setField(data, *group[std::uniform_int_distribution<std::size_t>(0, group.size() - 1)(rng)], rng);
  }
  return true;
}

bool SetFirstReal(std::string& input, FieldRole role, float value) {
  for (const Field& f : FindFields(input)) {
    if (f.role != role || f.kind != FieldKind::Real32) continue;
    std::memcpy(input.data() + f.at, &value, 4);
    return true;
  }
  return false;
}

}  // namespace zelk::fuzz
