#pragma once
// The status line of a run whose standard error is a terminal: the pass,
// the simulated time reached (and, in the second pass, the time of the last
// increment), the share of the electrical output file read and the time
// spent, or, at the end of the run, the report being written and the time
// spent; redrawn in place at most four times a second once the run has
// lasted a second. The file table erases it before any other byte goes to
// standard output or error.
//
// A run that never starts it pays one count down per increment read (and
// per item of the longer end-of-run reports) and nothing else: no clock is
// read and nothing is written.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "textio/files.hpp"

namespace zelk {

enum class Pass { First = 0, Second = 1, EndOfRun = 2 };

class Progress {
 public:
  // INCSEC: the time of the increment read last; ENDSEC: the time of the
  // last increment, as the first pass leaves it.
  Progress(textio::Files& files, const std::int32_t& INCSEC, const std::int32_t& ENDSEC)
      : files_(files), INCSEC_(INCSEC), ENDSEC_(ENDSEC) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows the line from now on, on a terminal `columns` wide; `seconds`
  // reads a clock that never goes back, in seconds. The run's time counts
  // from this call.
  void start(int columns, std::function<double()> seconds);

  // One increment read in pass `p`, the electrical output file read up to
  // offset `readAt`, or one item of an end-of-run report (Pass::EndOfRun,
  // `readAt` 0): a count, and every so many of them a look at the clock.
  void tick(Pass p, std::uint64_t readAt) {
    if (--countdown_[static_cast<int>(p)] == 0) [[unlikely]]
      check(p, readAt);
  }

  // The end-of-run report `name` (a text that lives as long as the run)
  // begins: the line names it from now on, drawn now where it is due.
  void report(std::string_view name);

  // The line for pass `p` with `spent` seconds of the run and the file read
  // up to `readAt` (at the end of the run, the report begun last), cut to
  // the terminal's width less one column.
  std::string text(Pass p, double spent, std::uint64_t readAt) const;

 private:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  void check(Pass p, std::uint64_t readAt);
  // Draws the line of pass `p` at `now` where the run has lasted a second
  // and the last draw is a quarter of a second old.
  void drawIfDue(Pass p, double now, std::uint64_t readAt);

  textio::Files& files_;
  const std::int32_t& INCSEC_;
  const std::int32_t& ENDSEC_;
  std::function<double()> seconds_;
  std::size_t columns_ = 0;
  double start_ = 0, lastCheck_ = 0, lastDraw_ = 0;
  bool drawn_ = false;
  std::string_view report_;  // the end-of-run report begun last
  std::uint64_t countdown_[3] = {kNever, kNever, kNever};  // ticks until the next look at the clock, per pass
  std::uint64_t every_[3] = {1, 1, 1};                     // the count it starts from
};

}  // namespace zelk
