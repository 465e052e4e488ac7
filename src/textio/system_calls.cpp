#include "textio/system_calls.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace zelk::textio {

int SystemCalls::sysOpen(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int SystemCalls::sysUnlink(const char* name) { return ::unlink(name); }
int SystemCalls::sysFlock(int fd, int op) { return ::flock(fd, op); }
ssize_t SystemCalls::sysRead(int fd, void* p, std::size_t n) { return ::read(fd, p, n); }
ssize_t SystemCalls::sysPread(int fd, void* p, std::size_t n, off_t at) { return ::pread(fd, p, n, at); }
int SystemCalls::sysClose(int fd) { return ::close(fd); }

bool SystemCalls::sysStartThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

int SystemCalls::sysCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

SystemCalls& platformCalls() {
  // Holds no state: every run and every file table may share it.
  static SystemCalls calls;
  return calls;
}

}  // namespace zelk::textio
