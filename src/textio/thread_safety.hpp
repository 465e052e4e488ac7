#pragma once
// The guard of each field that two threads touch, written beside the field
// and checked by Clang's thread-safety analysis (-Wthread-safety). For other
// compilers the attributes are empty and the classes are plain wrappers.
//
//   Mutex m_;
//   int count_ ZELK_GUARDED_BY(m_) = 0;
//   void add() ZELK_EXCLUDES(m_) { MutexLock lk(m_); ++count_; }
//
// A wait on a condition variable goes through MutexLock::wait, with the
// condition tested by the caller in a loop, where the analysis sees the lock:
//
//   MutexLock lk(m_);
//   while (!ready_) lk.wait(cv_);

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZELK_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZELK_THREAD_ATTRIBUTE(x)
#endif

#define ZELK_CAPABILITY(x) ZELK_THREAD_ATTRIBUTE(capability(x))
#define ZELK_SCOPED_CAPABILITY ZELK_THREAD_ATTRIBUTE(scoped_lockable)
#define ZELK_GUARDED_BY(x) ZELK_THREAD_ATTRIBUTE(guarded_by(x))
#define ZELK_PT_GUARDED_BY(x) ZELK_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ZELK_REQUIRES(...) ZELK_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ZELK_EXCLUDES(...) ZELK_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ZELK_ACQUIRE(...) ZELK_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ZELK_RELEASE(...) ZELK_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ZELK_RETURN_CAPABILITY(x) ZELK_THREAD_ATTRIBUTE(lock_returned(x))
#define ZELK_NO_THREAD_SAFETY_ANALYSIS ZELK_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace zelk::textio {

// A std::mutex the analysis knows as a capability.
class ZELK_CAPABILITY("mutex") Mutex {
 public:
  void lock() ZELK_ACQUIRE() { m_.lock(); }
  void unlock() ZELK_RELEASE() { m_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex m_;
};

// The main thread's side of a stage, as a capability that holds nothing
// at run time: the fields only the main thread touches are guarded by it,
// and each member that the main thread calls claims it for its scope
// (MainThreadClaim), so that the analysis refuses such a field in what the
// stage's own threads run.
//
//   MainThread main_;
//   std::uint64_t sent_ ZELK_GUARDED_BY(main_) = 0;
//   void post() { MainThreadClaim on(main_); ++sent_; }
class ZELK_CAPABILITY("main thread") MainThread {};

class ZELK_SCOPED_CAPABILITY MainThreadClaim {
 public:
  explicit MainThreadClaim(const MainThread& m) ZELK_ACQUIRE(m) { static_cast<void>(m); }
  ~MainThreadClaim() ZELK_RELEASE() {}
  MainThreadClaim(const MainThreadClaim&) = delete;
  MainThreadClaim& operator=(const MainThreadClaim&) = delete;
};

// Holds a Mutex from its construction to its end; wait() releases it while
// waiting and holds it again when it returns.
class ZELK_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ZELK_ACQUIRE(m) : lk_(m.m_) {}
  ~MutexLock() ZELK_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  void wait(std::condition_variable& cv) { cv.wait(lk_); }

 private:
  std::unique_lock<std::mutex> lk_;
};

}  // namespace zelk::textio
