#pragma once
// Whole runs inside a fuzzing process: a private run folder (on a memory
// file system where there is one), the run itself through RunMain with
// captured standard streams, a fixed clock and no environment, and the
// checks every run must pass whatever its input: an exit status from the
// expected set, and every file the run wrote ending with CR LF.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace zelk::fuzz {

// The simulation name of every fuzz run: files fz.yaf, fz.vuf, fz.zelk.*.
inline constexpr const char* kName = "fz";

class RunFolder {
 public:
  RunFolder();   // makes the folder
  ~RunFolder();  // removes it with its contents
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(std::string_view name, std::string_view bytes) const;
  // Writes `name` from an input with the zero-run escape (findZeroRun), the
  // zero run left as a hole of the file: it reads as zeros and costs no
  // writing.
  void writeExpanded(std::string_view name, std::string_view input) const;
  // Removes every file but the given ones.
  void removeAllBut(std::initializer_list<std::string_view> keep) const;

 private:
  std::filesystem::path path_;
};

struct Outcome {
  int status = 0;
  std::string out, err;
};

// One run of `zelk fz` in the folder (the current folder of the process is
// left as it was).
Outcome runOnce(const RunFolder& dir);

// Aborts (a finding) when the status is not one of `allowed`, or when a file
// of the folder other than the inputs, or standard output or error, is not
// empty and does not end with CR LF.
void checkOutcome(const Outcome& o, const std::set<int>& allowed, const RunFolder& dir);

// The run folder of this process, made on first use and removed when the
// process ends normally.
RunFolder& processFolder();

// One fuzz input: every file of the process folder but `fixed` and `name`
// is removed, `name` is written with `bytes` (as they stand, or with the
// zero-run escape below written out), and the run is made and checked
// against `allowed`.
enum class InputForm { AsIs, ZeroRunEscape };
void runAndCheck(std::string_view name, std::string_view bytes, InputForm form, std::string_view fixed,
                 const std::set<int>& allowed);

// The fuzz input as an electrical output file: the bytes as they stand, except
// that the first occurrence of kZeroRun followed by a 4-byte little-endian
// count n stands for n zero bytes (at most 8,000,000: the admittance matrix
// that every file carries), so that inputs stay small.
inline constexpr std::string_view kZeroRun = "\xFF" "ZERO-RUN" "\xFF";
inline constexpr std::uint32_t kMaxZeroRun = 8000000;
struct ZeroRun {
  std::string_view before;  // the whole input when it has no escape
  std::uint32_t zeros = 0;
  std::string_view after;
  bool found = false;
};
ZeroRun findZeroRun(std::string_view input);
// The inverse for seeds: the longest run of zero bytes (when it is longer
// than 64) written as kZeroRun and its count.
std::string compressZeroRun(std::string_view file);

}  // namespace zelk::fuzz
