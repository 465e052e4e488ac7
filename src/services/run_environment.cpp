/*
 * Reads the clock and environment through RunEnvironment's optional hooks; a missing hook gives
 * zeros or an empty string.
 */
#include "services/run_environment.hpp"

namespace zelk {

namespace {

std::string fitted(std::string s, std::size_t n) {
  // Pads with '0', or cuts a longer value, to n characters.
  s.resize(n, '0');
  return s;
}

}  // namespace

LocalClock ReadLocalClock(const RunEnvironment& env) {
  LocalClock c;
  if (env.clock) c = env.clock();
  c.date = fitted(std::move(c.date), 8);
  c.time = fitted(std::move(c.time), 10);
  return c;
}

std::string EnvValue(const RunEnvironment& env, std::string_view name) {
  return env.getenv ? env.getenv(name) : std::string();
}

}  // namespace zelk
