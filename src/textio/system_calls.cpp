#include "textio/system_calls.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>

namespace zelk::textio {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler alone; read by the run's system calls. A lock-free
// atomic, so that a handler may set it.
std::atomic<int> interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The signals caught, set before the handlers are installed.
bool caught[std::size(kInterrupts)] = {};

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kInterrupts) sigaddset(&set, s);
  return set;
}

// The first signal is noted; each caught signal goes back to its default
// action, so that the next one ends the process.
extern "C" void noteInterrupt(int signal) {
  const int saved = errno;
  int none = 0;
  interrupt.compare_exchange_strong(none, signal);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i)
    if (caught[i]) ::sigaction(kInterrupts[i], &dfl, nullptr);
  errno = saved;
}

}  // namespace

int pendingInterrupt() noexcept { return interrupt.load(std::memory_order_relaxed); }

void catchInterrupts() {
  struct sigaction act {};
  act.sa_handler = noteInterrupt;
  act.sa_mask = interruptSet();  // (one handler at a time)
  act.sa_flags = 0;              // no SA_RESTART: a blocked call returns EINTR
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    struct sigaction was {};
    // A signal the process was started ignoring (nohup) stays ignored.
    if (::sigaction(kInterrupts[i], nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    caught[i] = true;
  }
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i)
    if (caught[i]) ::sigaction(kInterrupts[i], &act, nullptr);
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

int SystemCalls::sysOpen(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int SystemCalls::sysUnlink(const char* name) { return ::unlink(name); }
int SystemCalls::sysFlock(int fd, int op) { return ::flock(fd, op); }
ssize_t SystemCalls::sysRead(int fd, void* p, std::size_t n) { return ::read(fd, p, n); }
ssize_t SystemCalls::sysPread(int fd, void* p, std::size_t n, off_t at) { return ::pread(fd, p, n, at); }
int SystemCalls::sysClose(int fd) { return ::close(fd); }

bool SystemCalls::sysStartThread(std::thread& thread, std::function<void()> body) {
  // The new thread takes the mask of this one.
  const sigset_t block = interruptSet();
  sigset_t was;
  ::pthread_sigmask(SIG_BLOCK, &block, &was);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return started;
}

int SystemCalls::sysCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

int SystemCalls::sysInterrupted() { return pendingInterrupt(); }

SystemCalls& platformCalls() {
  // Holds no state: every run and every file table may share it.
  static SystemCalls calls;
  return calls;
}

}  // namespace zelk::textio
