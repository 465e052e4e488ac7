#pragma once

namespace zelk {

// Every ending of a run (a stop, an exit, a fatal error, a failed input or
// output operation, a signal that asked the run to stop) is thrown as a
// RunEnd carrying the exit status. Whatever the ending had to write (a stop
// code, a diagnostic line) has been written before the throw, but for the
// lines of a signal's ending, which the main program writes where it
// catches it; `main` (or a test) catches it, closes every file and exits
// with the status as it is.
struct RunEnd {
  int status;
  int signal = 0;  // the signal that asked the run to stop (status 128 + signal); 0 for any other ending
};

}  // namespace zelk
