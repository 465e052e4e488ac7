/*
 * Builds the fixed inputs the fuzz targets start from. fuzzScenario takes demoNetwork and appends
 * `increments` increments whose voltages and currents swing with sin(k/5), with a few sign flips
 * mixed in. scenarioBytes encodes every record and frames each one into a single byte string.
 * demoControlFile reads the demo control file from the source tree and stops the process when that
 * text is empty.
 */
#include "fixed_inputs.hpp"

#include "yafwrite/demo_network.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelk::fuzz {

namespace {

// Each field moves with k so that successive increments differ; for k = 2, ISPEED is 1574, TEBEU
// is 39000, LSDIST is 800 and the real part of CTRAIN is 186.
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
  yaf::Scenario s = yaf::demoNetwork();
  s.TITLE = "FUZZ LINE FSA - FSE";

  // Increments are 10 s apart from 21600 s; for k = 3, INCHD1 is 4 and INCSEC is 21630.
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
      // Branch 3 reverses both its end currents where k % 7 == 3 (k = 3, 10, 17, …), so the
      // reports see a change of direction.
      const float sign = (b == 3 && k % 7 == 3) ? -1.0f : 1.0f;
      inc.CBRNS.push_back({sign * (400.0f - 50.0f * static_cast<float>(b) + 90.0f * swing), -120.0f});
      inc.CBRNE.push_back({sign * (380.0f - 50.0f * static_cast<float>(b) + 90.0f * swing), -110.0f});
    }
    inc.CSVC = {{5.0f, 60.0f + 10.0f * swing}};
    inc.svcCheckpoints = {yaf::SvcCheckpoint{}};
    inc.motorAlternators = {{{36.0f + 4.0f * swing, -12.0f}, 0.8f, {0, 0}}};
    // The second feeder's real current turns negative (-80) where k % 9 == 4 (k = 4, 13, …);
    // otherwise it is 310 - 60·swing.
    inc.CFEED = {{520.0f + 120.0f * swing, -170.0f}, {k % 9 == 4 ? -80.0f : 310.0f - 60.0f * swing, -90.0f}};
    inc.TRCUR = {{Complex{200, -60}, Complex{190, -58}, Complex{0, 0}, Complex{0, 0}},
                 {Complex{80, -20}, Complex{75, -19}, Complex{70, -18}, Complex{1, 0}},
                 {Complex{150, -40}, Complex{148, -39}, Complex{0, 0}, Complex{0, 0}}};
    inc.CMETER = {{300.0f + 50.0f * swing, -100.0f}};
    inc.trains.push_back(trainAt(1, k));
    // Slot 5 joins from the fifth increment (k = 4), and its own counter starts at 0 there, so it
    // repeats slot 1's values four increments late.
    if (k >= 4) inc.trains.push_back(trainAt(5, k - 4));
    s.increments.push_back(std::move(inc));
  }
  return s;
}

std::string scenarioBytes(const yaf::Scenario& s) {
  yaf::Bytes out;
  // The record tag is ignored; records are framed and appended in the order encodeAll hands them
  // over.
  yaf::encodeAll(s, [&](const yaf::RecordTag&, yaf::Bytes&& b) { yaf::appendFramed(out, b); });
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string demoControlFile() {
  std::ifstream f(ZELK_SOURCE_DIR "/demo/demo.vuf", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A missing or unreadable file also reads as empty, so this one check covers both.
  if (s.empty()) {
    std::fprintf(stderr, "cannot read %s\n", ZELK_SOURCE_DIR "/demo/demo.vuf");
    std::abort();
  }
  return s;
}

}  // namespace zelk::fuzz
