#pragma once
// Working values of the end-of-run reports. (Owned by the reports subsystem.)

namespace zelk {

struct ReportState {};

}  // namespace zelk
