// yafgen: writes an electrical output file (".yaf") of a simulation, for
// demonstrations and benchmarks.
//
//   yafgen OUT.yaf                        the demo simulation (below)
//   yafgen --size large [--nodes N] [--branches N] [--feeders N]
//          [--trains N] [--increments N] [--present N]
//          [--unreported-every N] [--alternators N] OUT.yaf
//                                         a large network for benchmarks
//                                         (defaults 3000, 10000, 1000, 300, 2000)
//
//   --present N: N of the train slots are in the simulation at each increment
//   (default all), a block of slots that moves on by one slot every 30
//   increments; --unreported-every N: every N-th branch is not reported
//   (default 7); --alternators N: motor alternators, at most 20 (default 10).
//
// Exit status 0 when the file is written, 2 for a bad command line, 1 when
// the file cannot be written.
//
// The demo simulation, one hour of 10-second increments (INCSEC 21600 to
// 25190, TSTART 21600, A 10, METRIC 0, SYSTYP "AC"): a double-track line of
// 64000 ft fed from both ends, with a depot spur.
//
//   Named nodes (position: IDNODE, MODN):
//     1 FSA  1   feeder station A, line start (0 ft)
//     2 TPB  2   track paralleling point B (16000 ft)
//     3 TPC  3   track paralleling point C (32000 ft), junction of the depot spur
//     4 TPD  4   track paralleling point D (48000 ft)
//     5 FSE  5   feeder station E, line end (64000 ft)
//     6 DEPO 6   depot, end of the spur (8000 ft from TPC)
//     7 SPAR 0   spare node, not in the solved network
//   Branches (position: IDBRN, NINIT-NFIN, MODL):
//     1 AB1  FSA-TPB   1   reported
//     2 BC1  TPB-TPC   1   reported
//     3 CD1  TPC-TPD   1   reported
//     4 DE1  TPD-FSE   1   reported
//     5 CDP  TPC-DEPO -1   depot spur: its trains are left out of the voltage statistics
//     6 AB2  FSA-TPB   0   second circuit of AB, not reported
//   Feeders: F1 on FSA, F2 on FSE.
//   Motor alternator: MA1 on DEPO.   SVC: SV1 on TPC.
//   Metering point: MP1 on TPB.      Fixed capacitor: FC1 on TPD.
//   Transformers (IDTRAN, TTYPE): TXA "A" on FSA, TXC "C" on TPC, TXN "N" on FSE.
//   Line sections: 1 up line (FSA to FSE), 2 down line (FSE to FSA), 3 depot line.
//   Train slots (slot: TRAINID, DBNAME):
//     1 1A01 EMU375    up from 21660, stops at TPC, shuttles FSA - FSE the whole hour
//     2 1B02 LOCO90    down from 21900, stops at TPC, shuttles FSE - FSA the whole hour
//     3 2C03 EMU375    up from 22800, stops at TPC, leaves the simulation at FSE
//     4 9Z99 (blank)   no train
//     5 0S05 SHUNT08   shunts between the depot spur and the up line beyond
//                      TPC the whole hour, so that it is on reported
//                      branches too and its voltage extremes are set
//   Trains accelerate (NPG 1), cruise (NPG 2), stand (NPG 2, no effort) and
//   brake regeneratively (NPG 3), feeding power back into the line.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "yafwrite/demo_network.hpp"
#include "yafwrite/yaf_format.hpp"

namespace {

using zelk::Complex;
namespace yaf = zelk::yaf;

constexpr float kNominal = yaf::kDemoNominal;
constexpr double kLbfFtPerS = 1.35582;  // W per lbf ft/s

// --- writing ---

struct Output {
  std::ofstream f;
  std::vector<char> buffer = std::vector<char>(1 << 20);
  long long records = 0;
  bool open(const std::string& path) {
    f.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    f.open(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(f);
  }
  yaf::RecordSink sink() {
    return [this](const yaf::RecordTag&, yaf::Bytes&& b) {
      yaf::writeFramed(f, b);
      ++records;
    };
  }
};

// --- demo: loads along the line ---

constexpr float kLength = yaf::kDemoLength;
constexpr float kSpur = yaf::kDemoSpur;
const Complex kZ = yaf::kDemoZ;

struct Load {
  float x;      // position on the main line (ft)
  Complex i;    // current drawn (A)
};

// Voltage drop at x from a load at xk on a line fed at both ends.
float greens(float x, float xk) { return x < xk ? x * (kLength - xk) / kLength : xk * (kLength - x) / kLength; }

Complex lineVoltage(float x, const std::vector<Load>& loads) {
  Complex v(kNominal, 0.0f);
  for (const auto& l : loads) v -= kZ * l.i * greens(x, l.x);
  return v;
}

// Current for a power P (W) with the reactive part q = ratio * |P| at voltage v.
Complex currentFor(double p, double ratio, Complex v) {
  const std::complex<double> s(p, ratio * std::fabs(p));
  const std::complex<double> vd(v.real(), v.imag());
  const auto i = std::conj(s / vd);
  return {static_cast<float>(i.real()), static_cast<float>(i.imag())};
}

// --- demo: train movement ---

struct Stop {
  float x;      // ft, along the direction of travel's line coordinate
  int dwell;    // s
};

struct TrainRun {
  int slot;
  int start;                  // s after TSTART
  float dir;                  // +1 up, -1 down
  std::vector<Stop> stops;    // in order; the first is the start
  bool leavesAtEnd;           // leaves the simulation after its last stop
  float vmax;                 // ft/s
  float accel, brake;         // ft/s2
  float effort;               // lbf at full power
  float maxPower;             // W
  // state
  float x = 0, v = 0, gone = 0, sumV = 0;
  int next = 1, dwellLeft = 0, seconds = 0;
  int mode = 2;               // 1 accelerating, 2 cruising or standing, 3 braking
  float tebeu = 0;
  bool done = false;
  bool started() const { return seconds > 0; }
};

void stepSecond(TrainRun& t) {
  ++t.seconds;
  if (t.done) return;
  if (t.dwellLeft > 0) {
    --t.dwellLeft;
    t.v = 0;
    t.mode = 2;
    t.tebeu = 0;
    if (t.dwellLeft == 0 && t.next >= static_cast<int>(t.stops.size())) {
      if (t.leavesAtEnd) {
        t.done = true;
      } else {
        // Turns round: the same stops the other way.
        std::vector<Stop> back(t.stops.rbegin(), t.stops.rend());
        for (std::size_t k = 0; k + 1 < back.size(); ++k) back[k].dwell = back[k + 1].dwell;
        t.stops = back;
        t.dir = -t.dir;
        t.next = 1;
      }
    }
    return;
  }
  if (t.next >= static_cast<int>(t.stops.size())) {
    t.v = 0;
    t.mode = 2;
    t.tebeu = 0;
    return;
  }
  const float target = t.stops[static_cast<std::size_t>(t.next)].x;
  const float d = std::fabs(target - t.x);
  const float stopping = t.v * t.v / (2 * t.brake) + t.v;
  if (d <= stopping) {
    t.mode = 3;
    t.tebeu = -0.8f * t.effort;
    t.v = std::max(0.0f, t.v - t.brake);
    if (t.v < 0.5f || d < 2.0f) {
      t.gone += d;
      t.x = target;
      t.v = 0;
      t.dwellLeft = t.stops[static_cast<std::size_t>(t.next)].dwell;
      ++t.next;
      return;
    }
  } else if (t.v < t.vmax) {
    t.mode = 1;
    t.tebeu = t.effort;
    t.v = std::min(t.vmax, t.v + t.accel);
  } else {
    t.mode = 2;
    t.tebeu = 0.15f * t.effort;
  }
  const float step = std::min(t.v, d);
  t.x += t.dir * step;
  t.gone += step;
  t.sumV += t.v;
}

// Electrical power of a train (W): traction through the drive's losses,
// braking fed back, auxiliaries always.
double trainPower(const TrainRun& t) {
  const double mech = static_cast<double>(t.tebeu) * t.v * kLbfFtPerS;
  const double p = mech >= 0 ? std::min(mech / 0.85, static_cast<double>(t.maxPower)) : 0.7 * mech;
  return p + 150000.0;
}

int branchOf(float x) { return std::min(4, static_cast<int>(x / 16000.0f) + 1); }

// The shunter's position: x ft from TPC, along the spur towards DEPO when x
// is positive, along the up line beyond TPC (branch CD1) when negative.
struct Shunter {
  float x = 0, v = 0, gone = 0, sumV = 0;
  int seconds = 0;
  bool onSpur() const { return x >= 0; }
};

constexpr float kShuntMainLine = 1500.0f;  // ft beyond TPC on the up line

void stepShunter(Shunter& s) {
  ++s.seconds;
  // From the up line beyond TPC into the spur and back, a 600-second cycle
  // with a stand at each end.
  const int c = s.seconds % 600;
  const float before = s.x;
  if (c < 60 || (c >= 300 && c < 360)) {
    s.v = 0;
  } else if (c < 300) {
    s.x = std::min(kSpur - 200.0f, s.x + 30.0f);
    s.v = s.x > before ? 30.0f : 0.0f;
  } else {
    s.x = std::max(-kShuntMainLine, s.x - 30.0f);
    s.v = s.x < before ? 30.0f : 0.0f;
  }
  s.gone += std::fabs(s.x - before);
  s.sumV += s.v;
}


int writeDemo(const std::string& path) {
  yaf::Scenario s = yaf::demoNetwork();
  Output out;
  if (!out.open(path)) return 1;
  yaf::encodeNetwork(s, out.sink());
  const yaf::Sizes z = yaf::sizesOf(s);

  std::vector<TrainRun> runs = {
      {1, 60, +1, {{0, 240}, {32000, 60}, {kLength, 300}}, false, 100, 1.5f, 2.0f, 45000, 4.0e6f},
      {2, 300, -1, {{kLength, 180}, {32000, 60}, {0, 400}}, false, 88, 1.0f, 1.5f, 60000, 5.0e6f},
      {3, 1200, +1, {{0, 0}, {32000, 45}, {kLength, 120}}, true, 100, 1.5f, 2.0f, 45000, 4.0e6f},
  };
  for (auto& r : runs) r.x = r.stops[0].x;
  Shunter sh;
  sh.x = -kShuntMainLine;

  const int increments = 360;
  for (int k = 0; k < increments; ++k) {
    const int now = 10 * k;  // s after TSTART
    for (auto& r : runs)
      while (r.start + r.seconds < now && now >= r.start) stepSecond(r);
    while (sh.seconds < now) stepShunter(sh);

    yaf::Increment inc;
    inc.INCHD1 = k + 1;
    inc.INCSEC = 21600 + now;
    inc.TOLVOL = 0.5f;
    inc.IVRLXA = 1000;
    inc.IVRLXB = 800;
    inc.IVRLXC = 900;

    // Loads on the main line: trains first at nominal voltage, then once
    // more at the voltage that gives.
    struct Present {
      const TrainRun* r;
      Complex i;
    };
    std::vector<Present> present;
    for (const auto& r : runs)
      if (now >= r.start && !r.done) present.push_back({&r, currentFor(trainPower(r), 0.33, {kNominal, 0})});
    const Complex ima = currentFor(900000.0 + 100000.0 * std::sin(now / 400.0), 0.45, {kNominal, 0});
    const double pShunt = sh.v > 0 ? 600000.0 : 80000.0;
    const Complex ishunt = currentFor(pShunt, 0.3, {kNominal, 0});
    const bool shOnSpur = sh.onSpur();
    const Complex ispur = shOnSpur ? ima + ishunt : ima;
    auto loadsWith = [&](Complex isvc, Complex icap) {
      std::vector<Load> loads;
      for (const auto& p : present) loads.push_back({p.r->x, p.i});
      if (!shOnSpur) loads.push_back({32000.0f - sh.x, ishunt});
      loads.push_back({32000.0f, ispur + isvc});
      loads.push_back({48000.0f, icap});
      return loads;
    };
    std::vector<Load> loads = loadsWith({}, {});
    Complex vTPC = lineVoltage(32000, loads);
    const Complex isvc(0.0f, 0.04f * (std::abs(vTPC) - kNominal));  // leading when the voltage sags
    const Complex icap = Complex(0.0f, 0.002f) * lineVoltage(48000, loads);  // drawn leading
    for (auto& p : present) p.i = currentFor(trainPower(*p.r), 0.33, lineVoltage(p.r->x, loads));
    loads = loadsWith(isvc, icap);

    const float nodeX[5] = {0, 16000, 32000, 48000, kLength};
    inc.VNODE.resize(6);
    for (int n = 0; n < 5; ++n) inc.VNODE[static_cast<std::size_t>(n)] = lineVoltage(nodeX[n], loads);
    vTPC = inc.VNODE[2];
    const float shX = sh.x;
    const Complex vShunt = shOnSpur ? vTPC - kZ * (ima + ishunt) * shX : lineVoltage(32000.0f - shX, loads);
    inc.VNODE[5] = shOnSpur ? vShunt - kZ * ima * (kSpur - shX) : vTPC - kZ * ima * kSpur;

    Complex f1(0, 0), f2(0, 0);
    for (const auto& l : loads) {
      f1 += l.i * (1.0f - l.x / kLength);
      f2 += l.i * (l.x / kLength);
    }
    inc.CFEED = {f1, f2};
    // Current flowing up the line just after a and just before b.
    auto flow = [&](float p, bool inclusive) {
      Complex c = f1;
      for (const auto& l : loads)
        if (inclusive ? l.x <= p : l.x < p) c -= l.i;
      return c;
    };
    inc.CBRNS.resize(6);
    inc.CBRNE.resize(6);
    for (int b = 0; b < 4; ++b) {
      const float a = 16000.0f * static_cast<float>(b), e = a + 16000.0f;
      inc.CBRNS[static_cast<std::size_t>(b)] = flow(a, true);
      inc.CBRNE[static_cast<std::size_t>(b)] = -flow(e, false);
    }
    // AB is two circuits sharing the current equally.
    inc.CBRNS[0] *= 0.5f;
    inc.CBRNE[0] *= 0.5f;
    inc.CBRNS[5] = inc.CBRNS[0];
    inc.CBRNE[5] = inc.CBRNE[0];
    inc.CBRNS[4] = ispur;
    inc.CBRNE[4] = -ima;

    inc.CSVC = {isvc};
    yaf::SvcCheckpoint chk;
    chk.PRVSVC = {isvc, vTPC, {}, {}};
    chk.PRVSVR = {std::abs(vTPC), 0.04f};
    inc.svcCheckpoints = {chk};
    inc.motorAlternators = {{ima, 0.4f, {}}};
    inc.TRCUR = {{f1, -f1 * 0.5f, -f1 * 0.5f, {}}, {ispur, -ima, -ishunt, ispur * 0.02f}, {f2, -f2, {}, {}}};
    inc.CMETER = {flow(16000.0f, true)};

    for (const auto& p : present) {
      const TrainRun& r = *p.r;
      yaf::TrainRecord t;
      t.ITR = r.slot;
      t.ISPEED = static_cast<std::int32_t>(std::lround(r.v * 100.0f));
      const float along = r.x - 16000.0f * static_cast<float>(branchOf(r.x) - 1);
      t.NUMRS = branchOf(r.x);
      t.IPCNTE = static_cast<std::int32_t>(std::lround(10000.0 * std::fabs(r.tebeu) / r.effort));
      t.TEBEU = r.tebeu;
      t.IDELTA = static_cast<std::int32_t>(std::lround(10000.0f * along / 16000.0f));
      t.CTRAIN = p.i;
      t.VTRAIN = lineVoltage(r.x, loads);
      t.INSIM = 1;
      t.NPG = r.mode;
      t.NS = r.next;
      t.LS = r.dir > 0 ? 1 : 2;
      t.LSDIST = static_cast<std::int32_t>(r.dir > 0 ? r.x : kLength - r.x);
      t.IDGONS = static_cast<std::int32_t>(r.gone / 3.0f);
      t.AVSPD = r.seconds > 0 ? r.sumV / static_cast<float>(r.seconds) : 0.0f;
      t.PRVTRC = {p.i, t.VTRAIN, {}, {}};
      t.PRVTRR = {r.v, static_cast<float>(r.mode)};
      inc.trains.push_back(t);
    }
    {
      yaf::TrainRecord t;
      t.ITR = 5;
      t.ISPEED = static_cast<std::int32_t>(std::lround(sh.v * 100.0f));
      t.NUMRS = shOnSpur ? 5 : 3;
      t.IPCNTE = sh.v > 0 ? 4000 : 0;
      t.TEBEU = sh.v > 0 ? 9000.0f : 0.0f;
      t.IDELTA = static_cast<std::int32_t>(std::lround(shOnSpur ? 10000.0f * shX / kSpur : 10000.0f * -shX / 16000.0f));
      t.CTRAIN = ishunt;
      t.VTRAIN = vShunt;
      t.INSIM = 2;
      t.NPG = sh.v > 0 ? 1 : 2;
      t.NS = 0;
      t.LS = shOnSpur ? 3 : 1;
      t.LSDIST = static_cast<std::int32_t>(shOnSpur ? shX : 32000.0f - shX);
      t.IDGONS = static_cast<std::int32_t>(sh.gone / 3.0f);
      t.AVSPD = sh.seconds > 0 ? sh.sumV / static_cast<float>(sh.seconds) : 0.0f;
      inc.trains.push_back(t);
    }
    yaf::encodeIncrement(s, z, inc, k + 1, out.sink());
  }
  out.f.flush();
  if (!out.f) return 1;
  std::cout << "yafgen: wrote " << path << ": demo simulation, " << increments << " increments, " << out.records
            << " records\n";
  return 0;
}

// --- large networks ---

struct LargeSize {
  int nodes = 3000, branches = 10000, feeders = 1000, trains = 300, increments = 2000;
  int present = -1;  // train slots in the simulation per increment; -1: all
  int unreportedEvery = 7, alternators = 10;
};

// A 4-character identifier: a letter and three base-36 digits.
std::string ident(char letter, int n) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(4, ' ');
  s[0] = letter;
  for (int k = 3; k >= 1; --k) {
    s[static_cast<std::size_t>(k)] = digits[n % 36];
    n /= 36;
  }
  return s;
}

int writeLarge(const std::string& path, const LargeSize& g) {
  yaf::Scenario s;
  s.TITLE = "LARGE BENCHMARK NETWORK";
  s.TSTART = 0.0f;
  s.A = 10.0f;
  s.NBAND = 8;
  constexpr float kBranchFt = 5000.0f;
  for (int i = 1; i <= g.nodes; ++i) s.nodes.push_back({ident('N', i), i});
  // A chain through every node, then further branches across it.
  std::uint32_t seed = 12345;
  auto rnd = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int b = 1; b <= g.branches; ++b) {
    int from, to;
    if (b < g.nodes) {
      from = b;
      to = b + 1;
    } else {
      from = 1 + rnd(g.nodes);
      to = 1 + (from - 1 + 1 + rnd(20)) % g.nodes;
    }
    s.branches.push_back({ident('B', b), kZ * kBranchFt, static_cast<std::int32_t>(kBranchFt),
                          b % g.unreportedEvery == 0 ? 0 : (b % 13 == 0 ? -1 : 1), 0, from, to});
  }
  for (int f = 1; f <= g.feeders; ++f)
    s.feeders.push_back({ident('F', f), 1 + (f - 1) * g.nodes / g.feeders, {kNominal, 0}, {0.2f, 1.1f}});
  for (int t = 1; t <= g.trains; ++t) s.trains.push_back({ident('T', t), "BENCH" + std::to_string(t % 10), 0, 0, 0});
  s.sections = {{1, 1}};
  s.xrefs = {{0, static_cast<std::int32_t>(kBranchFt), 1, 0, static_cast<std::int32_t>(kBranchFt)}};
  const int few = std::min(20, g.nodes);
  for (int i = 1; i <= few; ++i) {
    const int node = 1 + (i - 1) * g.nodes / few;
    s.svcs.push_back({ident('S', i), node, kNominal, 5.0e6f, "BANK"});
    s.meters.push_back({ident('M', i), node, "A", {"", "", "", ""}});
    s.fixedCapacitors.push_back({ident('C', i), node, kNominal, 1.0e6f, {0, 0.002f}});
    if (i <= g.alternators) {
      yaf::MotorAlternator m;
      m.IDMOTA = ident('A', i);
      m.NODMA = node;
      s.motorAlternators.push_back(m);
    }
  }
  static const char* types[] = {"A", "C", "N"};
  for (int t = 1; t <= std::min(200, g.nodes); ++t)
    s.transformers.push_back(
        {ident('X', t), types[t % 3], {1 + (t - 1) * g.nodes / std::min(200, g.nodes), 0, 0, 0}, {}, {}, {}});

  Output out;
  if (!out.open(path)) return 1;
  yaf::encodeNetwork(s, out.sink());
  const yaf::Sizes z = yaf::sizesOf(s);
  const double lineFt = kBranchFt * std::max(1, g.nodes - 1);

  yaf::Increment inc;
  inc.VNODE.resize(static_cast<std::size_t>(g.nodes));
  inc.CBRNS.resize(static_cast<std::size_t>(g.branches));
  inc.CBRNE.resize(static_cast<std::size_t>(g.branches));
  inc.CFEED.resize(static_cast<std::size_t>(g.feeders));
  inc.CSVC.resize(s.svcs.size());
  inc.svcCheckpoints.resize(s.svcs.size());
  inc.motorAlternators.resize(s.motorAlternators.size());
  inc.TRCUR.resize(s.transformers.size());
  inc.CMETER.resize(s.meters.size());
  for (int k = 0; k < g.increments; ++k) {
    const double t = 10.0 * k;
    inc.INCHD1 = k + 1;
    inc.INCSEC = static_cast<std::int32_t>(t);
    for (int n = 0; n < g.nodes; ++n) {
      const double w = std::sin(0.013 * n + t / 900.0);
      inc.VNODE[static_cast<std::size_t>(n)] = {static_cast<float>(kNominal - 900.0 * w * w),
                                                static_cast<float>(-300.0 * w)};
    }
    for (int b = 0; b < g.branches; ++b) {
      const double w = std::cos(0.007 * b + t / 600.0);
      const Complex c(static_cast<float>(350.0 * w), static_cast<float>(-110.0 * w));
      inc.CBRNS[static_cast<std::size_t>(b)] = c;
      inc.CBRNE[static_cast<std::size_t>(b)] = -c * 0.98f;
    }
    for (int f = 0; f < g.feeders; ++f) {
      const double w = std::sin(0.11 * f + t / 700.0);
      inc.CFEED[static_cast<std::size_t>(f)] = {static_cast<float>(600.0 * w), static_cast<float>(-190.0 * std::fabs(w))};
    }
    for (std::size_t i = 0; i < inc.CSVC.size(); ++i) inc.CSVC[i] = {0, static_cast<float>(40.0 * std::sin(t / 300.0 + i))};
    for (std::size_t i = 0; i < inc.motorAlternators.size(); ++i) inc.motorAlternators[i].CMOTA = {40, -18};
    for (std::size_t i = 0; i < inc.TRCUR.size(); ++i) {
      const Complex c = inc.CFEED[i % inc.CFEED.size()];
      inc.TRCUR[i] = {c, -c * 0.5f, -c * 0.5f, {}};
    }
    for (std::size_t i = 0; i < inc.CMETER.size(); ++i) inc.CMETER[i] = inc.CBRNS[i];
    inc.trains.clear();
    const int present = g.present < 0 ? g.trains : std::min(g.present, g.trains);
    const int firstPresent = g.trains > 0 ? (k / 30) % g.trains : 0;
    for (int tr = 1; tr <= g.trains; ++tr) {
      if ((tr - 1 - firstPresent + g.trains) % g.trains >= present) continue;
      // Each train runs back and forth along the chain at its own speed.
      const double speed = 60.0 + (tr % 7) * 8.0;
      const double phase = std::fmod(speed * t + tr * 7919.0, 2 * lineFt);
      const double x = phase < lineFt ? phase : 2 * lineFt - phase;
      const int branch = std::min(g.nodes - 1, static_cast<int>(x / kBranchFt)) + 1;
      yaf::TrainRecord r;
      r.ITR = tr;
      r.ISPEED = static_cast<std::int32_t>(speed * 100);
      r.NUMRS = std::min(branch, g.branches);
      r.IPCNTE = 7000;
      r.TEBEU = (k + tr) % 9 == 0 ? -20000.0f : 15000.0f;
      r.NPG = (k + tr) % 9 == 0 ? 3 : 1;
      r.CTRAIN = r.NPG == 3 ? Complex(-150, 40) : Complex(250, -80);
      r.VTRAIN = inc.VNODE[static_cast<std::size_t>(std::min(branch, g.nodes) - 1)];
      r.INSIM = 1;
      r.LS = 1;
      r.LSDIST = static_cast<std::int32_t>(x);
      r.IDGONS = static_cast<std::int32_t>(speed * t / 3.0);
      r.AVSPD = static_cast<float>(speed);
      inc.trains.push_back(r);
    }
    yaf::encodeIncrement(s, z, inc, k + 1, out.sink());
  }
  out.f.flush();
  if (!out.f) return 1;
  std::cout << "yafgen: wrote " << path << ": " << g.nodes << " nodes, " << g.branches << " branches, " << g.feeders
            << " feeders, " << g.trains << " trains, " << g.increments << " increments\n";
  return 0;
}

int usage(std::string_view why) {
  std::cerr << "yafgen: " << why << "\n"
            << "usage: yafgen OUT.yaf\n"
            << "       yafgen --size large [--nodes N] [--branches N] [--feeders N] [--trains N] [--increments N] "
               "[--present N] [--unreported-every N] [--alternators N] OUT.yaf\n";
  return 2;
}

bool number(std::string_view text, int lo, int hi, int& v) {
  if (text.empty() || text.size() > 9) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return false;
  v = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string size = "demo";
  std::string path;
  LargeSize g;
  bool sizeOptions = false;
  struct Option {
    std::string_view name;
    int lo, hi;
    int* v;
  } options[] = {{"--nodes", 2, 3000, &g.nodes},           {"--branches", 1, 10000, &g.branches},
                 {"--feeders", 1, 1000, &g.feeders},       {"--trains", 0, 30000, &g.trains},
                 {"--increments", 0, 100000000, &g.increments}, {"--present", 0, 30000, &g.present},
                 {"--unreported-every", 1, 100000, &g.unreportedEvery}, {"--alternators", 0, 20, &g.alternators}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto a = args[i];
    if (a == "--size") {
      if (i + 1 >= args.size()) return usage("--size needs a value");
      size = args[++i];
      if (size != "demo" && size != "large") return usage("--size is demo or large");
      continue;
    }
    bool matched = false;
    for (auto& o : options) {
      if (a != o.name) continue;
      matched = true;
      if (i + 1 >= args.size() || !number(args[i + 1], o.lo, o.hi, *o.v))
        return usage(std::string(o.name) + " needs a whole number from " + std::to_string(o.lo) + " to " +
                     std::to_string(o.hi));
      ++i;
      sizeOptions = true;
    }
    if (matched) continue;
    if (a.size() > 1 && a[0] == '-') return usage("unknown option " + std::string(a));
    if (!path.empty()) return usage("one output file only");
    path = a;
  }
  if (path.empty()) return usage("no output file");
  if (sizeOptions && size != "large") return usage("size options go with --size large");
  if (g.feeders > g.nodes) return usage("more feeders than nodes");
  const int status = size == "large" ? writeLarge(path, g) : writeDemo(path);
  if (status != 0) std::cerr << "yafgen: cannot write " << path << "\n";
  return status;
}
