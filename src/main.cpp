#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string_view>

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

// Standard input, output and error that the caller closed are opened on
// /dev/null for reading only: no file of the run takes their numbers, and
// a write to such a stream fails as any failed write does.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

// The width of the terminal that standard error is, for the run's status
// line; 0 where standard error is no terminal, or one that TERM calls
// "dumb". Decided once, before the run.
int statusColumns() {
  if (::isatty(2) != 1) return 0;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return 0;
  winsize ws{};
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A file-size limit makes the write fail (EFBIG), and a pipe whose reader
  // left (standard output, standard error, the listing) makes it fail with
  // EPIPE: the run reports either, instead of ending without a word.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP stop the run at its next safe point, with
  // every line made sent (a second one ends the process at once).
  zelk::textio::catchInterrupts();
  int status = 0;
  try {
    auto st = std::make_unique<zelk::RunState>();
    for (int i = 1; i < argc; ++i) st->env.args.emplace_back(argv[i]);
    st->env.getenv = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
    st->env.clock = readClock;
    if (const int columns = statusColumns()) st->progress.start(columns, steadySeconds);
    status = zelk::RunMain(*st);
  } catch (...) {
    // The run state itself could not be made: nothing is open yet.
    const zelk::Fault f = zelk::CurrentFault();
    status = f.status;
    zelk::textio::writeSevereLine(std::cerr, status, f.text, f.detail);
  }
  std::exit(status);
}
