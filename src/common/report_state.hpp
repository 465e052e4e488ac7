#pragma once
// Working values of the end-of-run reports. (Owned by the reports subsystem.)

#include <cstdint>

namespace zelk {

// A clock time split into its four parts.
struct TimeParts {
  std::int32_t day = 0, hour = 0, minute = 0, second = 0;
};

struct ReportState {
  // Start values of the final reports, worked out once when they begin: the
  // reported period (BEGSEC and ENDSEC split) and the train voltage
  // thresholds in kilovolts.
  TimeParts beg, end;
  float VLOWKV = 0.0f;
  float VHIGHKV = 0.0f;
};

}  // namespace zelk
