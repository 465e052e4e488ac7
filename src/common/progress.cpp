#include "common/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/run_files.hpp"
#include "common/time_parts.hpp"

namespace zelk {

namespace {

constexpr double kQuiet = 1.0;     // seconds of a run without the line
constexpr double kRedraw = 0.25;   // seconds between two draws at least
constexpr double kLook = 0.05;     // seconds between two looks at the clock, aimed at
constexpr std::uint64_t kMostEvery = std::uint64_t{1} << 20;

// A simulated time as hh:mm:ss, after its day when that is not 0.
std::string clockTime(std::int32_t t) {
  const bool negative = t < 0;
  const TimeParts p = SplitTime(negative ? (t == INT32_MIN ? INT32_MAX : -t) : t);
  char buf[48];
  if (p.day != 0) {
    std::snprintf(buf, sizeof buf, "%s%dd %02d:%02d:%02d", negative ? "-" : "", p.day, p.hour, p.minute, p.second);
  } else {
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d", negative ? "-" : "", p.hour, p.minute, p.second);
  }
  return buf;
}

// Seconds spent as m:ss, or h:mm:ss from an hour on.
std::string spentTime(double seconds) {
  const long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  char buf[48];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

void Progress::start(int columns, std::function<double()> seconds) {
  if (columns < 2 || !seconds) return;
  columns_ = static_cast<std::size_t>(columns);
  seconds_ = std::move(seconds);
  start_ = lastCheck_ = seconds_();
  for (std::uint64_t& c : countdown_) c = 1;
  for (std::uint64_t& e : every_) e = 1;
}

void Progress::check(Pass p, std::uint64_t readAt) {
  const int i = static_cast<int>(p);
  const double now = seconds_();
  // The next look comes after as many increments as take about kLook.
  const double since = now - lastCheck_;
  if (since < kLook / 2) {
    every_[i] = std::min(every_[i] * 2, kMostEvery);
  } else if (since > kLook * 2) {
    every_[i] = std::max<std::uint64_t>(every_[i] / 2, 1);
  }
  countdown_[i] = every_[i];
  lastCheck_ = now;
  drawIfDue(p, now, readAt);
}

void Progress::report(std::string_view name) {
  report_ = name;
  if (seconds_) drawIfDue(Pass::EndOfRun, seconds_(), 0);
}

void Progress::drawIfDue(Pass p, double now, std::uint64_t readAt) {
  if (now - start_ <= kQuiet || (drawn_ && now - lastDraw_ < kRedraw)) return;
  files_.drawStatus(text(p, now - start_, readAt));
  drawn_ = true;
  lastDraw_ = now;
}

std::string Progress::text(Pass p, double spent, std::uint64_t readAt) const {
  std::string line;
  if (p == Pass::EndOfRun) {
    line = "zelk: end of run: " + std::string(report_) + ", " + spentTime(spent) + " spent";
  } else {
    const std::uint64_t size = files_.binarySize(UNIT_YAF);
    const int share = size == 0 ? 0 : static_cast<int>(std::min(readAt, size) * 100 / size);
    line = p == Pass::First ? "zelk: first pass, " + clockTime(INCSEC_) + " simulated"
                            : "zelk: second pass, " + clockTime(INCSEC_) + " of " + clockTime(ENDSEC_) + " simulated";
    line += ", file " + std::to_string(share) + "% read, " + spentTime(spent) + " spent";
  }
  if (columns_ > 1 && line.size() > columns_ - 1) line.resize(columns_ - 1);
  return line;
}

}  // namespace zelk
