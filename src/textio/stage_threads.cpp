#include "textio/stage_threads.hpp"

#include <cfenv>

namespace zelk::textio {

namespace {

// A thread's floating-point environment: the rounding mode and exception
// flags of fenv, and on x86 the flush-to-zero and denormals-are-zero bits of
// MXCSR, set apart from them by the program (SetFlushToZero).
struct FloatEnvironment {
  std::fenv_t env;
  unsigned mxcsr = 0;

  static FloatEnvironment ofThisThread() {
    FloatEnvironment e;
    std::fegetenv(&e.env);
#if defined(__x86_64__) || defined(__i386__)
    e.mxcsr = __builtin_ia32_stmxcsr();
#endif
    return e;
  }
  void apply() const {
    std::fesetenv(&env);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_ldmxcsr(mxcsr);
#endif
  }
};

}  // namespace

int StageThreads::start(int want, const std::function<void(int)>& body) {
  if (tried_) return count();
  tried_ = true;
  const FloatEnvironment env = FloatEnvironment::ofThisThread();
  for (int k = 0; k < want; ++k) {
    std::thread t;
    if (!sys_.startThread(t, [env, body, k] {
          env.apply();
          body(k);
        }))
      break;
    threads_.push_back(std::move(t));
  }
  return count();
}

void StageThreads::join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace zelk::textio
