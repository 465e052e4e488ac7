#include <cstdint>

#include "services/file_creators.hpp"
#include "services/run_environment.hpp"
#include "services/setup_files.hpp"

namespace zelk {

using textio::Layout;

namespace {
constexpr int IUNSEC = textio::UNIT_STDERR;  // where a log that cannot be opened is reported
}

void FatalLog(RunState& st, int code, std::string_view label) {
  static const Layout LHEAD(
      "(\"A fatal Zelk error has occurred.\", /, /, \"Pgm Vsn  : \", A, /, \"Date/time: \", A, TR1, A)");
  static const Layout LSTOP("(\"STOP code:\", I6)");
  static const Layout LIOSTAT("(\"IOSTAT error code:\", I5)");
  static const Layout LROUTINE("(\"Routine  : \", A)");
  static const Layout LEND("(\"End of error log.\")");
  static const Layout LSECOND(
      "(\"Fatal error \", I6, \" encountered but further error\", \" occurred trying to write to fatal error log\", "
      "/, \" (secondary error code was \", I6, \")\")");
  static const Layout LPOINTER("(\"A fatal error has occurred; see \", A, \" for details\")");

  auto& files = st.files;
  const std::string_view errlog = st.frame.ERRLOG.view();
  // The log never overwrites one of the run's own files (a name linked to an
  // input, a listing of the log's name): that counts as a log that cannot be
  // opened.
  const auto target = files.resolvedId(errlog);
  const int s = target && IsRunFile(st, *target, UNIT_FATAL)
                    ? textio::ST_OPEN_FAILURE
                    : files.open(UNIT_FATAL, errlog, textio::OpenMode::OpenOrCreate, textio::FileKind::Text);
  if (s == 0) {
    Text<8> version;
    SetVersion(version);
    const LocalClock now = ReadLocalClock(st.env);
    files.write(UNIT_FATAL, LHEAD, {version.view(), now.date, std::string_view(now.time).substr(0, 6)});
    if (code <= 10000) {
      files.write(UNIT_FATAL, LSTOP, {static_cast<std::int32_t>(code)});
    } else {
      files.write(UNIT_FATAL, LIOSTAT, {static_cast<std::int32_t>(code - 10000)});
    }
    files.write(UNIT_FATAL, LROUTINE, {label});
    files.write(UNIT_FATAL, LEND);
    files.close(UNIT_FATAL);
  } else {
    files.write(IUNSEC, LSECOND, {static_cast<std::int32_t>(code), static_cast<std::int32_t>(s)});
  }
  files.write(textio::UNIT_STDOUT, LPOINTER, {st.frame.ERRLOG.trimmed()});
  files.exitRun(code);
}

}  // namespace zelk
