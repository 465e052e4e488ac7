#pragma once
// The run frame's own values: version label, run date and time, the run
// header, the file-name table, and what the run takes from
// its environment (command line, environment variables, clock), which a test
// may set. (Owned by the frame subsystem.)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_files.hpp"
#include "common/table.hpp"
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
  Text<8> VERSION;                // the version label, set at start-up
  Text<8> RUNDAT;                 // dd/mm/yy of the run
  Text<8> RUNTIM;                 // hh:mm:ss of the run
  Table<Text<100>, 5> RUNHDR;     // the five run header lines
  Table<Text<400>, kRunFileCount> FILNAM;  // the file names of the run, by slot
  Text<400> ERRLOG{"FatalZelkError.log"};  // the fatal-error log, in the current directory
};

}  // namespace zelk
