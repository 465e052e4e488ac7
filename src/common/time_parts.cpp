#include "common/time_parts.hpp"

namespace zelk {

namespace {

// 32-bit sums and products that wrap on overflow, as the time arithmetic of
// the run does, instead of being undefined.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

TimeParts SplitTime(std::int32_t time) {
  TimeParts p;
  std::int32_t r = time;
  p.day = r / 86400;
  r -= p.day * 86400;
  p.hour = r / 3600;
  r -= p.hour * 3600;
  p.minute = r / 60;
  p.second = r - p.minute * 60;
  return p;
}

std::int32_t JoinTime(const TimeParts& p) {
  return wrapAdd(wrapAdd(wrapMul(p.day, 86400), wrapMul(p.hour, 3600)), wrapAdd(wrapMul(p.minute, 60), p.second));
}

void ConvertTime(int mode, std::int32_t& time, TimeParts& parts) {
  if (mode == 2) {
    time = JoinTime(parts);
  } else {
    parts = SplitTime(time);
  }
}

}  // namespace zelk
