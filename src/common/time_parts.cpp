/*
 * Splits a second count into day, hour, minute and second by successive division with remainders,
 * and joins parts back by weighted sums.
 */
#include "common/time_parts.hpp"

#include "common/numeric.hpp"

namespace zelk {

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
  return WrapAdd(WrapAdd(WrapMul(p.day, 86400), WrapMul(p.hour, 3600)), WrapAdd(WrapMul(p.minute, 60), p.second));
}

}  // namespace zelk
