// Differential tests against a generated Fortran program compiled with
// gfortran.
//
// Writing: every layout of the system (as collected from its sources) and randomly
// built ones are written with generated values both by format() and by the
// Fortran program, and the lines are compared one for one. The values reach
// the Fortran program bit for bit (reals as TRANSFER of their bit patterns).
// The one allowance: gfortran writes a negative zero with a minus sign, which
// this system leaves out; for such a value the expected text is taken from a
// tiny negative value instead, which rounds to zero and keeps its minus sign.
// Fortran ends lines with LF alone.
//
// Reading: generated real fields are read with (BN, Fw.d) into a single-
// precision variable by readFromText() and by the Fortran program; whether
// the read fails and the bits of the value read must agree. Left out are the
// fields on which this system settles otherwise: a field whose mantissa has
// no digit reads 0 here (gfortran rejects "E", "+-", ".E-" and the like), and
// gfortran refuses exponents of five digits or more, which read here as an
// infinity or zero.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "support/layout_format.hpp"
#include "textio/layout.hpp"
#include "textio/layout_items.hpp"
#include "textio/layout_sources.hpp"

namespace zelk::textio {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- values

// A generated value, kept so that it can be written as a Fortran expression.
struct Gen {
  Value v;
  bool negZero = false;  // a real (or a complex part) that is a negative zero
};

std::string i32lit(std::int32_t v) {
  if (v == std::numeric_limits<std::int32_t>::min()) return "(-2147483647_4-1)";
  return "(" + std::to_string(v) + "_4)";
}
std::string i64lit(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::min()) return "(-9223372036854775807_8-1)";
  return "(" + std::to_string(v) + "_8)";
}
std::string f32lit(float f) {
  std::int32_t b;
  std::memcpy(&b, &f, 4);
  return "transfer(" + i32lit(b) + ", 0.0_4)";
}
std::string f64lit(double d) {
  std::int64_t b;
  std::memcpy(&b, &d, 8);
  return "transfer(" + i64lit(b) + ", 0.0_8)";
}
std::string textlit(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string fortranValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int32: return i32lit(v.i);
    case Value::Kind::Int16:
      return v.i == -32768 ? "int(-32767-1, 2)" : "int(" + std::to_string(v.i) + ", 2)";
    case Value::Kind::Real32: return f32lit(static_cast<float>(v.d));
    case Value::Kind::Real64: return f64lit(v.d);
    case Value::Kind::Text: return textlit(v.s);
    case Value::Kind::Complex: return "cmplx(" + f32lit(v.re) + ", " + f32lit(v.im) + ", kind=4)";
    case Value::Kind::Int4:
      return i32lit(v.four[0]) + ", " + i32lit(v.four[1]) + ", " + i32lit(v.four[2]) + ", " + i32lit(v.four[3]);
  }
  return "";
}

// The same value as gfortran shows it: a negative zero becomes a tiny
// negative number, which prints as the minus sign and zero digits.
Value asGfortranSees(const Value& v) {
  constexpr double tiny = -1e-300;
  auto nz = [](double x) { return x == 0.0 && std::signbit(x); };
  if ((v.kind == Value::Kind::Real32 || v.kind == Value::Kind::Real64) && nz(v.d)) return Value(tiny);
  return v;
}

class ValueMaker {
 public:
  explicit ValueMaker(std::uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::int32_t integer() {
    switch (pick(6)) {
      case 0: return pick(10);
      case 1: return -pick(1000);
      case 2: return pick(100000);
      case 3: return std::numeric_limits<std::int32_t>::min() + pick(2);
      case 4: return std::numeric_limits<std::int32_t>::max() - pick(2);
      default: return std::uniform_int_distribution<std::int32_t>(-99999999, 99999999)(rng_);
    }
  }

  double real(int d) {
    const double inf = std::numeric_limits<double>::infinity();
    double scale = std::pow(10.0, -d);
    switch (pick(14)) {
      case 0: return (pick(2000) - 1000) * scale + (pick(2) ? 0.5 : -0.5) * scale;  // ties, when exact
      case 1: return (pick(8) * 0.125 + pick(100)) * (pick(2) ? 1 : -1);             // exact binary fractions
      case 2: return -pick(5) * scale * 0.1;                                          // negative, rounding to zero
      case 3: return pick(2) ? 0.0 : -0.0;
      case 4: return std::numeric_limits<double>::quiet_NaN();
      case 5: return pick(2) ? inf : -inf;
      case 6: return std::pow(10.0, pick(12)) - scale * 0.5;                          // about to carry
      case 7: return std::pow(10.0, pick(16) - 4) * (pick(2) ? 1 : -1);
      case 8: return std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
      case 9: return std::uniform_real_distribution<double>(-1.0, 1.0)(rng_);
      case 10: return std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng_), pick(80) - 40);
      default: return std::uniform_real_distribution<double>(-1000.0, 1000.0)(rng_);
    }
  }

  // Never empty: an empty text stores nothing here, while Fortran still
  // counts it as written at the current column (after a skip that lengthens
  // its line). That rule has its own tests.
  std::string text(int w) {
    int len = 1 + (w > 0 ? pick(w + 2) : pick(11));
    std::string s;
    for (int k = 0; k < len; ++k) s += static_cast<char>(' ' + pick(95));
    for (char& c : s)
      if (c == '@') c = '#';  // kept out of the case markers
    return s;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// The value fields in the order a write meets them: the first pass through
// the layout, then passes from the resumption point.
std::vector<const Item*> fieldOrder(const LayoutItems& li, std::size_t want) {
  std::vector<const Item*> seq;
  std::function<void(const std::vector<Item>&, std::size_t)> walk = [&](const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size() && seq.size() < want; ++k)
      for (int r = 0; r < items[k].repeat && seq.size() < want; ++r) {
        const Item& it = items[k];
        if (it.kind == LayoutKind::Open) walk(it.group, 0);
        else if (it.kind == LayoutKind::Int || it.kind == LayoutKind::Fixed || it.kind == LayoutKind::Text)
          seq.push_back(&it);
      }
  };
  walk(li.items, 0);
  for (std::size_t before = 0; seq.size() < want && seq.size() != before;) {
    before = seq.size();
    walk(li.items, li.resume < 0 ? 0 : static_cast<std::size_t>(li.resume));
  }
  return seq;
}

// Values for the first n fields of the layout (fewer when the layout cannot
// take n), a complex value now and then for two fixed-point fields in a row,
// an Int4 for four integer fields.
std::vector<Gen> valuesFor(const Layout& l, std::size_t n, ValueMaker& vm, std::vector<std::string>& texts) {
  std::vector<const Item*> seq = fieldOrder(l.items(), n);
  std::vector<Gen> out;
  auto fourInts = [&](std::size_t at) {
    if (at + 4 > seq.size()) return false;
    for (std::size_t j = at; j < at + 4; ++j)
      if (seq[j]->kind != LayoutKind::Int) return false;
    return true;
  };
  for (std::size_t k = 0; k < seq.size(); ++k) {
    const Item& it = *seq[k];
    if (it.kind == LayoutKind::Int) {
      if (fourInts(k) && vm.pick(4) == 0) {
        out.push_back({Value(Int4{vm.integer(), vm.integer(), vm.integer(), vm.integer()})});
        k += 3;
      } else if (vm.pick(5) == 0) {
        out.push_back({Value(static_cast<std::int16_t>(vm.integer() % 32768 - (vm.pick(8) == 0)))});
      } else {
        out.push_back({Value(vm.integer())});
      }
    } else if (it.kind == LayoutKind::Fixed) {
      if (k + 1 < seq.size() && seq[k + 1]->kind == LayoutKind::Fixed && vm.pick(4) == 0) {
        float re = static_cast<float>(vm.real(it.d)), im = static_cast<float>(vm.real(seq[k + 1]->d));
        out.push_back({Value(Complex(re, im)), (re == 0 && std::signbit(re)) || (im == 0 && std::signbit(im))});
        ++k;
      } else {
        double d = vm.real(it.d);
        Value v = vm.pick(2) ? Value(static_cast<float>(d)) : Value(d);
        out.push_back({v, v.d == 0 && std::signbit(v.d)});
      }
    } else {
      texts.push_back(vm.text(it.w));
      out.push_back({Value(std::string_view(texts.back()))});
    }
  }
  return out;
}

// ---------------------------------------------------------------- random layouts

std::string randomItems(ValueMaker& vm, int depth, int count);

std::string randomItem(ValueMaker& vm, int depth) {
  int k = vm.pick(depth < 2 ? 11 : 10);
  std::string rep = vm.pick(4) == 0 ? std::to_string(2 + vm.pick(3)) : "";
  switch (k) {
    case 0:
    case 1: {
      int w = 1 + vm.pick(12);
      std::string s = rep + "I" + std::to_string(w);
      if (vm.pick(3) == 0) s += "." + std::to_string(vm.pick(w + 1));
      return s;
    }
    case 2:
    case 3:
    case 4: {
      int w = 1 + vm.pick(16);
      return rep + "F" + std::to_string(w) + "." + std::to_string(vm.pick(w < 8 ? w : 8));
    }
    case 5: return rep + (vm.pick(2) ? "A" : "A" + std::to_string(1 + vm.pick(10)));
    case 6: {
      std::string lit = "\"";
      int len = 1 + vm.pick(6);
      for (int i = 0; i < len; ++i) {
        char c = static_cast<char>(' ' + vm.pick(95));
        if (c == '@') c = ' ';
        lit += c;
        if (c == '"') lit += '"';
      }
      return lit + "\"";
    }
    case 7: return "TR" + std::to_string(1 + vm.pick(6));
    case 8: return vm.pick(2) ? "/" : ":";
    case 9: return "BN";
    default: return std::to_string(1 + vm.pick(3)) + "(" + randomItems(vm, depth + 1, 1 + vm.pick(4)) + ")";
  }
}

std::string randomItems(ValueMaker& vm, int depth, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? ", " : "") + randomItem(vm, depth);
  return s;
}

// ---------------------------------------------------------------- running gfortran

// Builds and runs one Fortran program whose statements write to unit u, each
// case opened by a line "@@k"; gives each case's lines.
struct FortranRun {
  fs::path dir;
  std::string failure;

  bool run(const std::string& statements, std::size_t ncases, std::vector<std::vector<std::string>>& got) {
    char tmpl[] = "/tmp/zelk-fortran-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      failure = "no temporary folder";
      return false;
    }
    dir = tmpl;
    {
      std::ofstream f(dir / "diff.f90");
      f << "program diff\n  implicit none\n  integer :: u, ios\n  real(4) :: x\n  character(len=64) :: c\n"
        << "  open(newunit=u, file='out.txt', status='replace', form='formatted', round='nearest')\n"
        << statements << "  close(u)\nend program diff\n";
    }
    std::string cmd = "cd " + dir.string() +
                      " && gfortran -O0 -ffree-line-length-none -fno-range-check -o diff diff.f90 > build.log 2>&1 && "
                      "./diff > run.log 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::ifstream b(dir / "build.log"), r(dir / "run.log");
      std::stringstream ss;
      ss << b.rdbuf() << r.rdbuf();
      failure = "the Fortran program failed (" + dir.string() + "):\n" + ss.str().substr(0, 4000);
      return false;
    }
    std::ifstream out(dir / "out.txt");
    got.assign(ncases, {});
    long current = -1;
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("@@", 0) == 0) {
        current = std::stol(line.substr(2));
        continue;
      }
      if (current < 0) {
        failure = "output before the first case";
        return false;
      }
      got[static_cast<std::size_t>(current)].push_back(line);
    }
    return true;
  }
};

bool haveGfortran() { return std::system("gfortran --version > /dev/null 2>&1") == 0; }

// ---------------------------------------------------------------- the tests

struct Case {
  std::string layout;
  std::vector<Gen> values;
  std::vector<std::string> expect;
};

bool hasValueField(const std::vector<Item>& items, std::size_t from = 0) {
  for (std::size_t k = from; k < items.size(); ++k) {
    const Item& it = items[k];
    if (it.kind == LayoutKind::Int || it.kind == LayoutKind::Fixed || it.kind == LayoutKind::Text) return true;
    if (it.kind == LayoutKind::Open && hasValueField(it.group)) return true;
  }
  return false;
}

std::vector<std::string> ours(const Layout& l, const std::vector<Gen>& gen) {
  std::vector<Value> vals;
  for (const Gen& g : gen) {
    if (!g.negZero) {
      vals.push_back(g.v);
    } else if (g.v.kind == Value::Kind::Complex) {
      auto fix = [](float x) { return x == 0 && std::signbit(x) ? -1e-300 : static_cast<double>(x); };
      vals.push_back(Value(fix(g.v.re)));
      vals.push_back(Value(fix(g.v.im)));
    } else {
      vals.push_back(asGfortranSees(g.v));
    }
  }
  return format(l, vals).lines;
}

TEST(FortranDifferential, LinesMatchGfortran) {
  if (!haveGfortran())
    GTEST_SKIP() << "gfortran is not installed: the differential test of the line builder did not run";

  std::vector<std::string> layouts;
  for (const test::SourceLayout& l : test::collectSourceLayouts(test::sourceRoot() / "src")) {
    ASSERT_EQ(l.problem, "") << l.where;
    if (std::find(layouts.begin(), layouts.end(), l.text) == layouts.end()) layouts.push_back(l.text);
  }
  ASSERT_GT(layouts.size(), 150u);

  ValueMaker vm(20261215);
  std::vector<std::string> randomLayouts;
  for (int i = 0; i < 400; ++i) randomLayouts.push_back("(" + randomItems(vm, 0, 1 + vm.pick(7)) + ")");

  std::vector<Case> cases;
  std::vector<std::unique_ptr<std::vector<std::string>>> textStore;  // the texts the values refer to
  auto add = [&](const std::string& text, int rounds) {
    const Layout l = Layout::fromRunTimeText(text);
    std::size_t first = 0;  // the fields of one pass through the layout
    std::function<void(const std::vector<Item>&)> count = [&](const std::vector<Item>& items) {
      for (const Item& it : items)
        for (int r = 0; r < it.repeat; ++r)
          if (it.kind == LayoutKind::Open) count(it.group);
          else if (it.kind == LayoutKind::Int || it.kind == LayoutKind::Fixed || it.kind == LayoutKind::Text) ++first;
    };
    count(l.items().items);
    bool resumes = hasValueField(l.items().items, l.items().resume < 0 ? 0 : static_cast<std::size_t>(l.items().resume));
    for (int r = 0; r < rounds; ++r) {
      // Fewer values than fields, exactly as many, or more (a layout that
      // resumes where there are fields again).
      std::size_t n = first == 0 ? 0 : static_cast<std::size_t>(vm.pick(static_cast<int>(first) * (resumes ? 3 : 1) + 1));
      if (r == 0) n = first;
      textStore.push_back(std::make_unique<std::vector<std::string>>());
      textStore.back()->reserve(4 * n + 4);
      Case c{text, valuesFor(l, n, vm, *textStore.back()), {}};
      c.expect = ours(l, c.values);
      cases.push_back(std::move(c));
    }
  };
  for (const std::string& l : layouts) add(l, 3);
  for (const std::string& l : randomLayouts) add(l, 2);

  // One Fortran program for all cases.
  std::ostringstream body;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    body << "  write(u, '(A)') '@@" << k << "'\n";
    body << "  write(u, " << textlit(cases[k].layout) << ")";
    for (std::size_t j = 0; j < cases[k].values.size(); ++j) body << (j ? ", " : " ") << fortranValue(cases[k].values[j].v);
    body << "\n";
  }
  FortranRun fr;
  std::vector<std::vector<std::string>> got;
  ASSERT_TRUE(fr.run(body.str(), cases.size(), got)) << fr.failure;
  const fs::path dir = fr.dir;

  int failures = 0;
  for (std::size_t k = 0; k < cases.size() && failures < 20; ++k) {
    if (got[k] == cases[k].expect) continue;
    ++failures;
    std::ostringstream msg;
    msg << "layout " << cases[k].layout << "\nvalues:";
    for (const Gen& g : cases[k].values) msg << " " << fortranValue(g.v);
    msg << "\nours:\n";
    for (const auto& l : cases[k].expect) msg << "  [" << l << "]\n";
    msg << "gfortran:\n";
    for (const auto& l : got[k]) msg << "  [" << l << "]\n";
    ADD_FAILURE() << msg.str();
  }
  if (failures == 0) fs::remove_all(dir);
}

struct ReadCase {
  std::string field;
  int w, d;
};

// Whether gfortran and this system follow the same rule for the field (see
// the top of the file).
bool sameRuleAsGfortran(const std::string& field) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  std::size_t p = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool mantissaDigit = false;
  for (; p < s.size() && ((s[p] >= '0' && s[p] <= '9') || s[p] == '.'); ++p) mantissaDigit |= s[p] != '.';
  if (!mantissaDigit) return false;
  int expDigits = 0;
  for (; p < s.size(); ++p) expDigits = (s[p] >= '0' && s[p] <= '9') ? expDigits + 1 : 0;
  return expDigits < 5;
}

TEST(FortranDifferential, RealFieldsReadAsGfortranReadsThem) {
  if (!haveGfortran())
    GTEST_SKIP() << "gfortran is not installed: the differential test of real fields did not run";

  std::vector<ReadCase> cases = {
      {"250-", 4, 1}, {"2.5E", 4, 1}, {"11 E", 4, 1}, {"1 d ", 4, 1}, {"2.Q+", 4, 1}, {"9E99", 4, 1},
      {"1E51", 4, 1}, {"1+90", 4, 1}, {"1d55", 4, 1}, {"-1E51", 5, 1}, {"3.4028235E38", 12, 0},
      {"3.4028236E38", 12, 0}, {"1E-50", 5, 0}, {" 1.5E-45", 8, 0}, {"-0", 2, 0}, {"25", 4, 1},
  };
  ValueMaker vm(20261216);
  const std::string alphabets[] = {"0123456789+-.EDQedq ", "0123456789 .E+-", "0123456789 "};
  while (cases.size() < 1000) {
    const std::string& a = alphabets[vm.pick(3)];
    ReadCase c{"", 1 + vm.pick(12), 0};
    c.d = vm.pick(4);
    for (int k = 0; k < c.w; ++k) c.field += a[static_cast<std::size_t>(vm.pick(static_cast<int>(a.size())))];
    if (sameRuleAsGfortran(c.field)) cases.push_back(c);
  }

  std::ostringstream body;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const ReadCase& c = cases[k];
    body << "  write(u, '(A)') '@@" << k << "'\n  x = 0.0\n  c = " << textlit(c.field) << "\n"
         << "  read(c(1:" << c.w << "), '(BN, F" << c.w << "." << c.d << ")', iostat=ios) x\n"
         << "  write(u, '(I0, 1X, I0)') ios, transfer(x, 0_4)\n";
  }
  FortranRun fr;
  std::vector<std::vector<std::string>> got;
  ASSERT_TRUE(fr.run(body.str(), cases.size(), got)) << fr.failure;

  int failures = 0;
  for (std::size_t k = 0; k < cases.size() && failures < 20; ++k) {
    const ReadCase& c = cases[k];
    float x = 0;
    const int status = readFromText(c.field, Layout::fromRunTimeText("(BN, F" + std::to_string(c.w) + "." + std::to_string(c.d) + ")"), {x});
    std::int32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    long fstatus = -1, fbits = 0;
    if (got[k].size() == 1) std::istringstream(got[k][0]) >> fstatus >> fbits;
    if ((status != 0) == (fstatus != 0) && (status != 0 || bits == fbits)) continue;
    ++failures;
    ADD_FAILURE() << "field \"" << c.field << "\" read with F" << c.w << "." << c.d << ": status " << status
                  << ", bits " << bits << " here; gfortran " << (got[k].empty() ? std::string("nothing") : got[k][0]);
  }
  if (failures == 0) fs::remove_all(fr.dir);
}

}  // namespace
}  // namespace zelk::textio
