#pragma once
// The run frame's own values: version label, run date and time, the run
// header, the file-name table, EOFINC and CTLOK, and what the run takes from
// its environment (command line, environment variables, clock), which a test
// may set. (Owned by the frame subsystem.)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/fixed_text.hpp"

namespace zelk {

struct LocalClock {
  std::string date;  // 8 digits: year with century, month, day
  std::string time;  // hhmmss.mmm
};

struct RunEnvironment {
  std::vector<std::string> args;  // command-line arguments after the program name
  // The value of an environment variable; unset gives an empty text.
  std::function<std::string(std::string_view)> getenv;
  std::function<LocalClock()> clock;
};

struct FrameState {
  bool EOFINC = false;
  bool CTLOK = false;
};

}  // namespace zelk
