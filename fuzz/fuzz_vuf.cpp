// The fuzz input is the control file; the simulation is the fixed small one
// of fuzzScenario. Whatever the cards, the run completes (0) or stops on
// control data errors or a fatal control-file read (999).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixed_inputs.hpp"
#include "fuzz_run.hpp"

using namespace zelk::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  processFolder().write("fz.yaf", scenarioBytes(fuzzScenario()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runAndCheck("fz.vuf", std::string_view(reinterpret_cast<const char*>(data), size), InputForm::AsIs, "fz.yaf",
              {0, 999});
  return 0;
}
