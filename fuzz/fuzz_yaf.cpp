// The fuzz input is the electrical output file (with the zero-run escape of
// findZeroRun), mutated as bytes and as record fields; the control file is
// the demo's, which asks for every
// report. A damaged file may end the run with the reader's statuses, a
// table-size stop (1) or control data errors (999, when the identifiers the
// control file names are gone); never with anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixed_inputs.hpp"
#include "fuzz_run.hpp"
#include "yaf_fields.hpp"

using namespace zelk::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  processFolder().write("fz.vuf", demoControlFile());
  return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// A third of the mutations set record fields in place, a third change bytes,
// a third do both.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  switch (seed % 3) {
    case 0:
      if (MutateFields(data, size, seed / 3)) return size;
      return LLVMFuzzerMutate(data, size, maxSize);
    case 1: return LLVMFuzzerMutate(data, size, maxSize);
    default:
      size = LLVMFuzzerMutate(data, size, maxSize);
      MutateFields(data, size, seed / 3);
      return size;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runAndCheck("fz.yaf", std::string_view(reinterpret_cast<const char*>(data), size), InputForm::ZeroRunEscape,
              "fz.vuf", {0, 1, 24, 39, 67, 68, 999});
  return 0;
}
