// The fuzz input is the electrical output file (with the zero-run escape of
// findZeroRun); the control file is the demo's, which asks for every
// report. A damaged file may end the run with the reader's statuses, a
// table-size stop (1) or control data errors (999, when the identifiers the
// control file names are gone); never with anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixed_inputs.hpp"
#include "fuzz_run.hpp"

using namespace zelk::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  processFolder().write("fz.vuf", demoControlFile());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runAndCheck("fz.yaf", std::string_view(reinterpret_cast<const char*>(data), size), InputForm::ZeroRunEscape,
              "fz.vuf", {0, 1, 24, 39, 67, 68, 999});
  return 0;
}
