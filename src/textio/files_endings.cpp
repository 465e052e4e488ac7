// The endings of a run in the file table: the last step of every ending
// (every file closed and standard output and error flushed), a diagnostic
// line on standard error, a stop, an exit, a failure, and the safe points
// where a signal that asks the run to stop ends it.

#include <ostream>
#include <string>

#include "textio/file_entry.hpp"
#include "textio/files.hpp"

namespace zelk::textio {

int Files::finish(int status) noexcept {
  try {
    consoleBarrier();
  } catch (...) {
  }
  bool lost = false;
  for (auto& [unit, f] : open_) {
    if (f->release()) continue;
    lost = true;
    try {
      diagnostic("severe", ST_WRITE_ERROR, unit, f->path);
    } catch (...) {
      errLost_ = true;
    }
  }
  open_.clear();
  // A stream may also throw rather than fail.
  auto flushed = [](std::ostream& os) noexcept {
    bool ok = false;
    try {
      os.flush();
      ok = static_cast<bool>(os);
    } catch (...) {
    }
    try {
      os.clear();
    } catch (...) {
    }
    return ok;
  };
  if (!flushed(*out_)) {
    lost = true;
    try {
      if (!outLost_) diagnostic("severe", ST_WRITE_ERROR, UNIT_STDOUT, pathOf(UNIT_STDOUT));
    } catch (...) {
    }
    outLost_ = true;
  }
  if (!flushed(*err_)) errLost_ = true;
  if (status == 0 && (lost || outLost_ || errLost_)) status = ST_WRITE_ERROR;
  return status;
}

int Files::finishAfterFault(int status, std::string_view text, std::string_view detail) noexcept {
  status = finish(status);
  try {
    writeSevereLine(*err_, status, text, detail);
    err_->flush();
    if (!*err_) err_->clear();
  } catch (...) {
  }
  return status;
}

void Files::flushAll() {
  consoleBarrier();
  for (auto& [unit, f] : open_)
    if (!f->flush()) fail(ST_WRITE_ERROR, unit);
  try {
    out_->flush();
  } catch (...) {
  }
  if (!*out_) {
    out_->clear();
    outLost_ = true;
    fail(ST_WRITE_ERROR, UNIT_STDOUT);
  }
  // A line standard error lost cannot be reported there: the run ends with
  // 38 and no message.
  try {
    err_->flush();
  } catch (...) {
    errLost_ = true;
  }
  if (!*err_) {
    err_->clear();
    errLost_ = true;
  }
  if (errLost_) throw RunEnd{ST_WRITE_ERROR};
}

void Files::flushConsole() noexcept {
  try {
    out_->flush();
    err_->flush();
  } catch (...) {
  }
}

void Files::errWrite(std::string_view bytes) noexcept {
  try {
    err_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*err_) {
      err_->clear();
      errLost_ = true;
    }
  } catch (...) {
    errLost_ = true;
  }
}

void Files::diagnostic(std::string_view severity, int status, int unit, const std::string& path) {
  consoleBarrier();
  std::string line = "zelk: ";
  line.append(severity);
  line += " (" + std::to_string(status) + "): ";
  line.append(statusText(status));
  line += ", unit " + std::to_string(unit) + ", file " + path + kCrLf;
  errWrite(line);
}

void Files::stop() {
  sendQueued();
  flushConsole();
  throw RunEnd{0};
}

void Files::stop(int code) {
  consoleBarrier();
  errWrite(std::to_string(code) + kCrLf);
  flushConsole();
  throw RunEnd{code};
}

void Files::exitRun(int status) {
  sendQueued();
  flushConsole();
  throw RunEnd{status};
}

void Files::stopIfInterrupted() {
  if (!stopForSignals_) return;
  if (const int signal = sys_->interrupted()) [[unlikely]] {
    stopForSignals_ = false;
    throw RunEnd{128 + signal, signal};
  }
}

void Files::fail(int status, int unit) {
  diagnostic(status == ST_OUTPUT_CONVERSION ? "error" : "severe", status, unit, pathOf(unit));
  flushConsole();
  // A run asked to stop ends so, its failure reported all the same.
  stopIfInterrupted();
  throw RunEnd{status};
}

}  // namespace zelk::textio
