/*
 * Builds the demo simulation's network as one Scenario value: seven named nodes, two feeders at
 * the line ends, six branches, three line sections with their cross references, five train slots,
 * a banded admittance matrix, three transformers and one each of metering point, fixed capacitor,
 * SVC and motor alternator. Each call builds a fresh value. The encoder takes its counts from this
 * value, and any count not set here falls back to the size of the matching vector.
 */
#include "yafwrite/demo_network.hpp"

namespace zelk::yaf {

yaf::Scenario demoNetwork() {
  yaf::Scenario s;
  s.TITLE = "DEMO LINE FSA - FSE, DOUBLE TRACK WITH DEPOT SPUR";
  s.SIMVER = "T7.2";
  s.SIMDAT = "15/12/26";
  s.SIMTIM = "09:30:00";
  s.TSTART = 21600.0f;
  s.A = 10.0f;
  s.METRIC = 0;
  s.NBAND = 2;
  // Six, although seven nodes are listed, so the electrical node count leaves out SPAR (MODN 0);
  // MAXNOD and NIDNOD still count all seven.
  s.NNODE = 6;
  s.nodes = {{"FSA", 1}, {"TPB", 2}, {"TPC", 3}, {"TPD", 4}, {"FSE", 5}, {"DEPO", 6}, {"SPAR", 0}};
  s.feeders = {{"F1", 1, {kDemoNominal, 0}, {0.2f, 1.1f}}, {"F2", 5, {kDemoNominal, 0}, {0.2f, 1.1f}}};
  // Per-foot impedance times length, e.g. 16000 ft gives 0.96 + 2.88j ohm.
  auto z = [](float ft) { return kDemoZ * ft; };
  s.branches = {{"AB1", z(16000), 16000, 1, 0, 1, 2},      {"BC1", z(16000), 16000, 1, 16000, 2, 3},
                {"CD1", z(16000), 16000, 1, 32000, 3, 4},  {"DE1", z(16000), 16000, 1, 48000, 4, 5},
                {"CDP", z(kDemoSpur), 8000, -1, 0, 3, 6},      {"AB2", z(16000), 16000, 0, 0, 1, 2}};
  // One-based ranges of rows in xrefs: the up line uses rows 1 to 4, the down line rows 5 to 8 and
  // the depot line row 9.
  s.sections = {{1, 4}, {5, 8}, {9, 9}};
  // The down rows walk branches 4 to 1 with branch positions running from 16000 to 0, so the down
  // line reads each branch backwards.
  s.xrefs = {{0, 16000, 1, 0, 16000},     {16000, 32000, 2, 0, 16000}, {32000, 48000, 3, 0, 16000},
             {48000, 64000, 4, 0, 16000}, {0, 16000, 4, 16000, 0},     {16000, 32000, 3, 16000, 0},
             {32000, 48000, 2, 16000, 0}, {48000, 64000, 1, 16000, 0}, {0, 8000, 5, 0, 8000}};
  s.trains = {{"1A01", "EMU375", 0, 0, 0.0f},
              {"1B02", "LOCO90", 1, 0, 0.0f},
              {"2C03", "EMU375", 0, 0, 0.0f},
              {"9Z99", "", 0, 0, 0.0f},
              {"0S05", "SHUNT08", 0, 0, 0.0f}};
  // A banded admittance matrix of the six electrical nodes.
  for (int i = 0; i < 6; ++i) {
    // Two values per node, twelve in all; encodeNetwork pads the rest of the matrix with zeros.
    s.YMAT.push_back({8.0f + static_cast<float>(i), -24.0f - 2.0f * static_cast<float>(i)});
    s.YMAT.push_back({-4.0f, 12.0f});
  }
  s.meters = {{"MP1", 2, "A", {"AB1", "BC1", "", ""}}};
  s.fixedCapacitors = {{"FC1", 4, kDemoNominal, 1.25e6f, {0.0f, 0.002f}}};
  s.svcs = {{"SV1", 3, kDemoNominal, 5.0e6f, "SVCBANK1"}};
  s.transformers = {{"TXA", "A", {1, 2, 0, 0}, {kDemoNominal, kDemoNominal, 0}, {0.05f, 0.05f, 0}, {0.8f, 0.8f, 0}},
                    {"TXC", "C", {3, 6, 3, 0}, {kDemoNominal, kDemoNominal, kDemoNominal}, {0.1f, 0.1f, 0.1f}, {1.2f, 1.2f, 1.2f}},
                    {"TXN", "N", {5, 4, 0, 0}, {kDemoNominal, kDemoNominal, 0}, {0.05f, 0.05f, 0}, {0.8f, 0.8f, 0}}};
  yaf::MotorAlternator ma;
  ma.IDMOTA = "MA1";
  ma.NODMA = 6;
  ma.MODMA = 1;
  ma.RMA = 0.4f;
  ma.XMA = 2.5f;
  ma.MAXVMA = 27500.0f;
  // Three rows each, so sizesOf gives MAXTAB 3.
  ma.MATAB1 = {{0.0f, 0.0f}, {0.5f, 20.0f}, {1.0f, 45.0f}};
  ma.MATAB2 = {{0.0f, 0.0f}, {0.5f, 8.0f}, {1.0f, 18.0f}};
  s.motorAlternators = {ma};
  s.ITMAXF = 20;
  s.IterLimit = 50;
  s.SYSTYP = "AC";
  s.TOLVOL = 0.5f;
  return s;
}

}  // namespace zelk::yaf
