#pragma once

namespace zelk {

// Every ending of a run (a stop, an exit, a fatal error, a failed input or
// output operation) is thrown as a RunEnd carrying the exit status. Whatever
// the ending had to write (a stop code, a diagnostic line) has been written
// before the throw; `main` (or a test) catches it, closes every file and exits
// with the status as it is.
struct RunEnd {
  int status;
};

}  // namespace zelk
