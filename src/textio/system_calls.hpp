#pragma once
// The file layer's calls into the system, in one place: each call that a
// signal can interrupt is made again until it is not (a handler installed
// without SA_RESTART, or a pipe opened before its other end, gives EINTR),
// unless the signal asked the run to stop; a close is made once, and a
// thread is tried for in one way. A test may stand in for the system below
// these calls to make them fail, or to ask the run to stop.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zelk::textio {

// --- signals that ask the run to stop ---
// The signal (SIGINT, SIGTERM or SIGHUP) that asked the process to stop,
// 0 while none has. It is the one state of the process that is not a run's:
// a signal handler can reach nothing else. Only a process whose `main` has
// called catchInterrupts() ever sees one.
[[nodiscard]] int pendingInterrupt() noexcept;
// From now on SIGINT, SIGTERM and SIGHUP (each one the process does not
// ignore) are caught, without SA_RESTART, so that a call the main thread is
// blocked in returns: the first is noted for the run to stop at its next
// safe point; any signal after it ends the process at once, by its default
// action, so that the parent sees the signal.
void catchInterrupts();
// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
[[nodiscard]] std::string signalName(int signal);

// A call that waits for input or for a file (a read, an open, a lock), made
// again for as long as a signal interrupts it (-1 with EINTR), but not once
// a signal has asked the run to stop: its caller then ends the run.
template <class Call>
auto retryInterrupted(Call&& call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR || pendingInterrupt() != 0) return r;
  }
}

// A write (or a cut of a file that is written), made again for as long as a
// signal interrupts it, even once the run is asked to stop: its bytes must
// all go out, so that the file ends with its last whole line.
template <class Call>
auto retryWrite(Call&& call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

// A read is copied out of the system fastest where the bytes land at the
// same place of a cache line as they stand at in the file: on some
// processors a copy whose destination lies a little after its source in
// the line runs at a quarter of the speed. A read buffer has kReadSlack
// bytes to spare, and the byte of file offset `at` goes at
// AlignedLike(buffer, at).
inline constexpr std::size_t kReadSlack = 64;
inline std::byte* AlignedLike(std::byte* buffer, std::uint64_t at) {
  const auto address = reinterpret_cast<std::uintptr_t>(buffer);
  return buffer + static_cast<std::size_t>((at - address) % kReadSlack);
}

class SystemCalls {
 public:
  SystemCalls() = default;
  SystemCalls(const SystemCalls&) = delete;
  SystemCalls& operator=(const SystemCalls&) = delete;
  virtual ~SystemCalls() = default;

  [[nodiscard]] int open(const char* name, int flags, mode_t mode = 0) {
    return retryInterrupted([&] { return sysOpen(name, flags, mode); });
  }
  [[nodiscard]] int unlink(const char* name) {
    return retryInterrupted([&] { return sysUnlink(name); });
  }
  [[nodiscard]] int flock(int fd, int op) {
    return retryInterrupted([&] { return sysFlock(fd, op); });
  }
  [[nodiscard]] ssize_t read(int fd, void* p, std::size_t n) {
    return retryInterrupted([&] { return sysRead(fd, p, n); });
  }
  [[nodiscard]] ssize_t pread(int fd, void* p, std::size_t n, off_t at) {
    return retryInterrupted([&] { return sysPread(fd, p, n, at); });
  }
  // Closes `fd`, once: the descriptor is closed even where the close was
  // interrupted, so that is success, and it is never closed again. False
  // when the system reports a write lost at the close (EIO, ENOSPC).
  [[nodiscard]] bool close(int fd) { return sysClose(fd) == 0 || errno == EINTR; }
  // Closes a descriptor that nothing was written to (one an open refused
  // after all): its close cannot lose a byte.
  void closeUnwritten(int fd) { static_cast<void>(close(fd)); }
  // Starts `thread` running `body`, with SIGINT, SIGTERM and SIGHUP blocked
  // in it so that they come to the main thread; false where no thread can
  // be had.
  [[nodiscard]] bool startThread(std::thread& thread, std::function<void()> body) { return sysStartThread(thread, std::move(body)); }
  // The processors the process may run on (at least 1).
  [[nodiscard]] int cores() { return sysCores(); }
  // The signal that asked the run to stop, 0 while none has.
  [[nodiscard]] int interrupted() { return sysInterrupted(); }

 protected:
  // The system's own calls.
  virtual int sysOpen(const char* name, int flags, mode_t mode);
  virtual int sysUnlink(const char* name);
  virtual int sysFlock(int fd, int op);
  virtual ssize_t sysRead(int fd, void* p, std::size_t n);
  virtual ssize_t sysPread(int fd, void* p, std::size_t n, off_t at);
  virtual int sysClose(int fd);
  virtual bool sysStartThread(std::thread& thread, std::function<void()> body);
  virtual int sysCores();
  virtual int sysInterrupted();
};

// The system's own calls, as every run makes them.
SystemCalls& platformCalls();

}  // namespace zelk::textio
