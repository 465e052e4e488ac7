#pragma once
// Working values of the end-of-run reports. (Owned by the reports subsystem.)

#include "common/time_parts.hpp"

namespace zelk {

struct ReportState {
  // Start values of the final reports, worked out once when they begin: the
  // reported period (BEGSEC and ENDSEC split) and the train voltage
  // thresholds in kilovolts.
  TimeParts beg, end;
  float VLOWKV = 0.0f;
  float VHIGHKV = 0.0f;
};

}  // namespace zelk
