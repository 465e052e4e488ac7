#pragma once
// The fixed inputs of the fuzz targets: a small simulation whose identifiers
// are those the demo control file names (so that every report of that file
// is asked for and found), and the demo control file itself.

#include <string>

#include "yafwrite/yaf_format.hpp"

namespace zelk::fuzz {

// Six nodes, feeders F1 and F2, branches AB1 BC1 CD1 DE1 CDP AB2, SVC SV1,
// motor alternator MA1, metering point MP1, fixed capacitor FC1,
// transformers TXA TXC TXN and five train slots (slots 1 and 5 run);
// `increments` increments 10 s apart from 06:00:00.
yaf::Scenario fuzzScenario(int increments = 100);

// The file's bytes.
std::string scenarioBytes(const yaf::Scenario& s);

// demo/demo.vuf of the source tree.
std::string demoControlFile();

}  // namespace zelk::fuzz
