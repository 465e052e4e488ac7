#include "fixed_inputs.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelk::fuzz {

namespace {

constexpr float kNominal = 25000.0f;

yaf::TrainRecord trainAt(int slot, int k) {
  yaf::TrainRecord t;
  t.ITR = slot;
  t.ISPEED = 1500 + 37 * k;
  t.NUMRS = 2;
  t.IPCNTE = 9500;
  t.TEBEU = 40000.0f - 500.0f * static_cast<float>(k);
  t.IDELTA = -2500;
  t.CTRAIN = {180.0f + 3.0f * static_cast<float>(k), -60.0f};
  t.VTRAIN = {24800.0f + 400.0f * std::sin(static_cast<float>(k) / 5.0f), -210.0f};
  t.INSIM = 1;
  t.NPG = 1;
  t.NS = 1;
  t.LS = 1;
  t.LSDIST = 400 * k;
  t.IDGONS = 0;
  t.AVSPD = 20.0f;
  t.PRVTRC = {Complex{1, 2}, Complex{3, 4}, Complex{5, 6}, Complex{7, 8}};
  t.PRVTRR = {0.5f, 0.25f};
  return t;
}

}  // namespace

yaf::Scenario fuzzScenario(int increments) {
  yaf::Scenario s;
  s.TITLE = "FUZZ LINE FSA - FSE";
  s.TSTART = 21600.0f;
  s.A = 10.0f;
  s.NBAND = 2;
  s.NNODE = 6;
  s.nodes = {{"FSA", 1}, {"TPB", 2}, {"TPC", 3}, {"TPD", 4}, {"FSE", 5}, {"DEPO", 6}, {"SPAR", 0}};
  s.feeders = {{"F1", 1, {kNominal, 0}, {0.2f, 1.1f}}, {"F2", 5, {kNominal, 0}, {0.2f, 1.1f}}};
  const Complex z(0.96f, 2.88f);
  s.branches = {{"AB1", z, 16000, 1, 0, 1, 2},     {"BC1", z, 16000, 1, 16000, 2, 3},
                {"CD1", z, 16000, 1, 32000, 3, 4}, {"DE1", z, 16000, 1, 48000, 4, 5},
                {"CDP", z, 8000, -1, 0, 3, 6},     {"AB2", z, 16000, 0, 0, 1, 2}};
  s.sections = {{1, 4}, {5, 6}};
  s.xrefs = {{0, 16000, 1, 0, 16000},     {16000, 32000, 2, 0, 16000}, {32000, 48000, 3, 0, 16000},
             {48000, 64000, 4, 0, 16000}, {0, 16000, 4, 16000, 0},     {16000, 32000, 3, 16000, 0}};
  s.trains = {{"1A01", "EMU375", 0, 0, 0.0f},
              {"1B02", "LOCO90", 1, 0, 0.0f},
              {"2C03", "EMU375", 0, 0, 0.0f},
              {"9Z99", "", 0, 0, 0.0f},
              {"0S05", "SHUNT08", 0, 0, 0.0f}};
  s.YMAT = {{8.0f, -24.0f}, {-4.0f, 12.0f}, {9.0f, -26.0f}, {-4.0f, 12.0f}};
  s.meters = {{"MP1", 2, "A", {"AB1", "BC1", "", ""}}};
  s.fixedCapacitors = {{"FC1", 4, kNominal, 1.25e6f, {0.0f, 0.002f}}};
  s.svcs = {{"SV1", 3, kNominal, 5.0e6f, "SVCBANK1"}};
  s.transformers = {{"TXA", "A", {1, 2, 0, 0}, {kNominal, kNominal, 0}, {0.05f, 0.05f, 0}, {0.8f, 0.8f, 0}},
                    {"TXC", "C", {3, 6, 3, 0}, {kNominal, kNominal, kNominal}, {0.1f, 0.1f, 0.1f}, {1.2f, 1.2f, 1.2f}},
                    {"TXN", "N", {5, 4, 0, 0}, {kNominal, kNominal, 0}, {0.05f, 0.05f, 0}, {0.8f, 0.8f, 0}}};
  yaf::MotorAlternator ma;
  ma.IDMOTA = "MA1";
  ma.NODMA = 6;
  ma.MODMA = 1;
  ma.RMA = 0.4f;
  ma.XMA = 2.5f;
  ma.MAXVMA = 27500.0f;
  ma.MATAB1 = {{0.0f, 0.0f}, {0.5f, 20.0f}, {1.0f, 45.0f}};
  ma.MATAB2 = {{0.0f, 0.0f}, {0.5f, 8.0f}, {1.0f, 18.0f}};
  s.motorAlternators = {ma};

  for (int k = 0; k < increments; ++k) {
    const float w = static_cast<float>(k);
    const float swing = std::sin(w / 5.0f);
    yaf::Increment inc;
    inc.INCHD1 = k + 1;
    inc.INCSEC = 21600 + 10 * k;
    inc.TOLVOL = 0.5f;
    inc.IVRLXA = 1000;
    inc.IVRLXB = 800;
    inc.IVRLXC = 900;
    for (int n = 0; n < 6; ++n)
      inc.VNODE.push_back({24900.0f - 60.0f * static_cast<float>(n) - 40.0f * swing, -50.0f * static_cast<float>(n)});
    for (int b = 0; b < 6; ++b) {
      const float sign = (b == 3 && k % 7 == 3) ? -1.0f : 1.0f;
      inc.CBRNS.push_back({sign * (400.0f - 50.0f * static_cast<float>(b) + 90.0f * swing), -120.0f});
      inc.CBRNE.push_back({sign * (380.0f - 50.0f * static_cast<float>(b) + 90.0f * swing), -110.0f});
    }
    inc.CSVC = {{5.0f, 60.0f + 10.0f * swing}};
    inc.svcCheckpoints = {yaf::SvcCheckpoint{}};
    inc.motorAlternators = {{{36.0f + 4.0f * swing, -12.0f}, 0.8f, {0, 0}}};
    inc.CFEED = {{520.0f + 120.0f * swing, -170.0f}, {k % 9 == 4 ? -80.0f : 310.0f - 60.0f * swing, -90.0f}};
    inc.TRCUR = {{Complex{200, -60}, Complex{190, -58}, Complex{0, 0}, Complex{0, 0}},
                 {Complex{80, -20}, Complex{75, -19}, Complex{70, -18}, Complex{1, 0}},
                 {Complex{150, -40}, Complex{148, -39}, Complex{0, 0}, Complex{0, 0}}};
    inc.CMETER = {{300.0f + 50.0f * swing, -100.0f}};
    inc.trains.push_back(trainAt(1, k));
    if (k >= 4) inc.trains.push_back(trainAt(5, k - 4));
    s.increments.push_back(std::move(inc));
  }
  return s;
}

std::string scenarioBytes(const yaf::Scenario& s) {
  yaf::Bytes out;
  yaf::encodeAll(s, [&](const yaf::RecordTag&, yaf::Bytes&& b) { yaf::appendFramed(out, b); });
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string demoControlFile() {
  std::ifstream f(ZELK_SOURCE_DIR "/demo/demo.vuf", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (s.empty()) {
    std::fprintf(stderr, "cannot read %s\n", ZELK_SOURCE_DIR "/demo/demo.vuf");
    std::abort();
  }
  return s;
}

}  // namespace zelk::fuzz
