#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include "frame/main_program.hpp"

namespace {

zelk::LocalClock readClock() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm lt{};
  localtime_r(&t, &lt);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char date[16], tim[16];
  std::strftime(date, sizeof date, "%Y%m%d", &lt);
  std::snprintf(tim, sizeof tim, "%02d%02d%02d.%03d", lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(ms));
  return {date, tim};
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    auto st = std::make_unique<zelk::RunState>();
    for (int i = 1; i < argc; ++i) st->env.args.emplace_back(argv[i]);
    st->env.getenv = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
    st->env.clock = readClock;
    status = zelk::RunMain(*st);
  } catch (const std::bad_alloc&) {
    // No run state to close: nothing has been opened yet.
    status = 41;
    zelk::textio::writeSevereLine(std::cerr, status, "insufficient virtual memory");
  } catch (const std::exception& e) {
    status = 8;
    zelk::textio::writeSevereLine(std::cerr, status, "internal error: ", e.what());
  } catch (...) {
    status = 8;
    zelk::textio::writeSevereLine(std::cerr, status, "internal error: ", "unknown exception");
  }
  std::exit(status);
}
