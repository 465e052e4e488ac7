// The file table's text output: lines written with layouts to text files
// and to standard output and error, into text variables, to several files
// at once, and in blocks made on threads of their own, sent in their order;
// and what comes before any byte to standard output or error.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "textio/block_stage.hpp"
#include "textio/file_entry.hpp"
#include "textio/files.hpp"
#include "textio/layout_items.hpp"
#include "textio/worker_pool.hpp"

namespace zelk::textio {

namespace {
// Holds a flag raised for its scope.
struct Raised {
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;
  bool& flag_;
};

// Collects lines with their CR LF for one console write.
class StringSink : public LineSink {
 public:
  void line(std::string_view text) override {
    buf.append(text);
    buf.append(kCrLf, 2);
  }
  std::string buf;
};

}  // namespace

// Appends lines with their CR LF to a text file's buffer; a line is built
// right there, after the lines before it.
class FileSink : public LineSink {
 public:
  FileSink(Files& files, FileEntry& f) : files_(files), f_(f) {}
  void line(std::string_view text) override {
    TextBuffer& out = f_.text->buffer();
    if (text.data() == out.data() + out.size()) {
      out.commit(text.size());
    } else {
      out.append(text.data(), text.size());
    }
    std::memcpy(out.room(2, 0).data(), kCrLf, 2);
    out.commit(2);
    if (f_.text->full() && !f_.text->handOff()) files_.fail(ST_WRITE_ERROR, f_.unit);
  }
  std::span<char> room(std::size_t need, std::size_t keep) override { return f_.text->buffer().room(need, keep); }
  // Lines kept back to back with their CR LF in `text`, the first from
  // `from`, line j ending at ends[j]: copied a run at a time, each run up to
  // the line that fills the buffer, which is then handed off where line()
  // would hand it off, so that the buffers break at the same lines.
  void keptLines(const char* text, std::span<const std::size_t> ends, std::size_t from) {
    std::size_t j = 0;
    while (j < ends.size()) {
      TextBuffer& out = f_.text->buffer();
      const std::size_t size = out.size();
      std::size_t k = j;
      while (k < ends.size() && size + (ends[k] - from) < kTextBuffer) ++k;
      if (k < ends.size()) ++k;  // the line that fills it
      out.append(text + from, ends[k - 1] - from);
      from = ends[k - 1];
      j = k;
      if (f_.text->full() && !f_.text->handOff()) files_.fail(ST_WRITE_ERROR, f_.unit);
    }
  }

 private:
  Files& files_;
  FileEntry& f_;
};

FileEntry& Files::textTarget(int unit) {
  if (!queuedUnits_.empty() && std::find(queuedUnits_.begin(), queuedUnits_.end(), unit) != queuedUnits_.end())
    sendQueued();
  FileEntry* f = find(unit);
  if (!f || !f->text || f->fd < 0) fail(ST_WRITE_ERROR, unit);
  if (!f->writing) {
    // The first write after opening, a rewind or reading: the file ends
    // after the lines written from here on.
    f->writing = true;
    if (f->regular) {
      const std::uint64_t from = f->input->offset();
      if (::lseek(f->fd, static_cast<off_t>(from), SEEK_SET) < 0) fail(ST_WRITE_ERROR, unit);
      // Only a file that goes on beyond is cut: a file cut to its own length
      // (a new one, to nothing) would have everything written to it sent to
      // the disk at its close, on file systems that take a cut to nothing
      // as a file being replaced.
      struct stat sb {};
      const bool longer = ::fstat(f->fd, &sb) != 0 || static_cast<std::uint64_t>(sb.st_size) > from;
      if (longer && retryWrite([&] { return ::ftruncate(f->fd, static_cast<off_t>(from)); }) != 0 &&
          errno != EINVAL && errno != EBADF)
        fail(ST_WRITE_ERROR, unit);
    }
    f->input->dropBuffered();
    f->text->prepare();
  }
  return *f;
}

void Files::consoleWrite(int unit, std::string_view bytes) {
  consoleBarrier();
  std::ostream& os = unit == UNIT_STDOUT ? *out_ : *err_;
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!os) {
    os.clear();
    if (unit == UNIT_STDOUT) outLost_ = true;
    fail(ST_WRITE_ERROR, unit);
  }
}

template <class Feed>
void Files::toUnit(int unit, Feed&& feed) {
  if (unit == UNIT_STDOUT || unit == UNIT_STDERR) {
    StringSink sink;
    feed(sink);
    consoleWrite(unit, sink.buf);
  } else {
    FileSink sink(*this, textTarget(unit));
    feed(sink);
  }
}

void Files::write(int unit, const Layout& layout, std::span<const Value> values) {
  bool overflow = false;
  toUnit(unit, [&](LineSink& sink) { overflow = formatLines(layout, values, sink) == FieldFit::TooWide; });
  if (overflow) diagnostic("error", ST_OUTPUT_CONVERSION, unit, pathOf(unit));
}

void Files::sendLines(int unit, const Formatted& fm) {
  toUnit(unit, [&](LineSink& sink) {
    for (const std::string& l : fm.lines) sink.line(l);
  });
}

void Files::writeList(int unit, std::initializer_list<std::string_view> texts) {
  Formatted fm;
  std::string line = " ";
  for (std::string_view t : texts) line.append(t);
  fm.lines.push_back(std::move(line));
  sendLines(unit, fm);
}

void Files::writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) {
  const IntoResult r = FormatInto(var, layout, values, intoLine_);
  if (r.tooWide) conversionDiagnostic(UNIT_INTERNAL);
  if (r.overflowed) fail(ST_TEXT_OVERFLOW, UNIT_INTERNAL);
}

void Files::send(const LineBlock& block) {
  // (each line of the block is kept with its CR LF)
  std::size_t line = 0, from = 0;
  auto feed = [&](LineSink& sink, std::size_t lines) {
    for (std::size_t k = 0; k < lines; ++k) {
      const std::size_t end = block.ends_[line++];
      sink.line(std::string_view(block.text_).substr(from, end - 2 - from));
      from = end;
    }
  };
  // The text file of the writes before: nothing between two writes of a
  // block changes an entry of the table, so it is looked up once for a run
  // of writes to it.
  std::optional<FileSink> file;
  int fileUnit = 0;
  const std::vector<LineBlock::Entry>& entries = block.entries_;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LineBlock::Entry& e = entries[i];
    switch (e.kind) {
      case LineBlock::Kind::Lines:
        if (e.unit == UNIT_STDOUT || e.unit == UNIT_STDERR) {
          toUnit(e.unit, [&](LineSink& sink) { feed(sink, e.lines); });
          if (e.tooWide) conversionDiagnostic(e.unit);
        } else {
          if (!file || fileUnit != e.unit) {
            file.emplace(*this, textTarget(e.unit));
            fileUnit = e.unit;
          }
          // The writes to this file that follow it go as one run of lines,
          // up to one with a number too wide, whose diagnostic follows its
          // lines.
          std::size_t lines = e.lines;
          while (!entries[i].tooWide && i + 1 < entries.size() && entries[i + 1].kind == LineBlock::Kind::Lines &&
                 entries[i + 1].unit == e.unit)
            lines += entries[++i].lines;
          file->keptLines(block.text_.data(), std::span(block.ends_).subspan(line, lines), from);
          line += lines;
          if (lines > 0) from = block.ends_[line - 1];
          if (entries[i].tooWide) conversionDiagnostic(e.unit);
        }
        break;
      case LineBlock::Kind::IntoTooWide:
        conversionDiagnostic(UNIT_INTERNAL);
        break;
      case LineBlock::Kind::IntoOverflow:
        fail(ST_TEXT_OVERFLOW, UNIT_INTERNAL);
    }
  }
}

void Files::writeInOrder(std::size_t n, const std::function<void(std::size_t, LineWriter&)>& make,
                         const std::function<void(std::size_t)>& after) {
  if (!blocks_) blocks_ = std::make_unique<BlockStage>(*sys_);
  sendQueued();
  if (blocks_->inLine()) {
    for (std::size_t i = 0; i < n; ++i) {
      make(i, *this);
      after(i);
    }
    return;
  }
  // The run's blocks are taken here, not by a write on the way, and what
  // is owed from behind the program comes before them.
  settleBehind();
  const Raised sending(sendingQueued_);
  blocks_->run(n, make, [&](std::size_t i, LineBlock& b) {
    send(b);
    after(i);
  });
}

void Files::writeLater(std::initializer_list<int> units, std::size_t n, std::shared_ptr<const BlockMake> make) {
  if (!blocks_) blocks_ = std::make_unique<BlockStage>(*sys_);
  if (blocks_->inLine()) {
    for (std::size_t i = 0; i < n; ++i) (*make)(i, *this);
    return;
  }
  // The blocks made so far go out (all of them, once they are many). The
  // lines owed from behind the program before this point are written just
  // before these blocks are sent, so that every line of these blocks comes
  // after them: the pool need not have worked out the jobs before this
  // point until then.
  sendQueued(blocks_->backlogged());
  if (n == 0) return;
  OwedMark mark;
  if (workers_) {
    const WorkerPool::Mark m = workers_->mark();
    mark = {m.jobs, m.place, -1};
  } else {
    mark.owed = 0;
  }
  owedMarks_.push_back(mark);
  for (const int unit : units)
    if (std::find(queuedUnits_.begin(), queuedUnits_.end(), unit) == queuedUnits_.end()) queuedUnits_.push_back(unit);
  blocks_->queue(n, std::move(make));
}

void Files::sendQueued(bool wait) {
  if (!blocks_ || !blocks_->queued() || sendingQueued_) return;
  const Raised sending(sendingQueued_);
  try {
    blocks_->takeQueued(
        [this](std::size_t i, LineBlock& b) {
          if (i == 0) writeOwedBefore();
          for (const LineBlock::Entry& e : b.entries_)
            if (e.kind == LineBlock::Kind::Lines && e.unit != UNIT_STDOUT && e.unit != UNIT_STDERR &&
                std::find(queuedUnits_.begin(), queuedUnits_.end(), e.unit) == queuedUnits_.end())
              throw std::logic_error("a block handed over for later writes to a file it did not name");
          send(b);
        },
        wait, [this] { return owedReady(); });
  } catch (...) {
    queuedUnits_.clear();  // the stage dropped every block queued
    owedMarks_.clear();
    owedMarksSent_ = 0;
    throw;
  }
  if (!blocks_->queued()) {
    queuedUnits_.clear();
    owedMarks_.clear();
    owedMarksSent_ = 0;
  }
}

void Files::writeOwedBefore() {
  if (owedMarksSent_ >= owedMarks_.size()) return;
  OwedMark& m = owedMarks_[owedMarksSent_++];
  if (m.owed < 0) m.owed = workers_ ? workers_->owedBefore({m.jobs, m.place}) : 0;
  for (; m.owed > 0; --m.owed) conversionDiagnostic(UNIT_INTERNAL);
}

bool Files::owedReady() const {
  if (owedMarksSent_ >= owedMarks_.size()) return true;
  const OwedMark& m = owedMarks_[owedMarksSent_];
  return m.owed >= 0 || !workers_ || workers_->done() >= m.jobs;
}

void Files::countOwedMarks() {
  if (!workers_) return;
  for (std::size_t i = owedMarksSent_; i < owedMarks_.size(); ++i)
    if (owedMarks_[i].owed < 0) owedMarks_[i].owed = workers_->owedBefore({owedMarks_[i].jobs, owedMarks_[i].place});
}

void Files::attachWorkers(WorkerPool* pool) {
  if (pool != workers_) countOwedMarks();
  workers_ = pool;
}

void Files::conversionDiagnostic(int unit) { diagnostic("error", ST_OUTPUT_CONVERSION, unit, pathOf(unit)); }

void Files::writeEach(std::span<const int> units, const Layout& layout, std::span<const Value> values) {
  eachLines_.clear();
  eachEnds_.clear();
  KeptLines keep(eachLines_, eachEnds_, eachLine_);
  if (formatLines(layout, values, keep) == FieldFit::TooWide) {
    for (int unit : units) write(unit, layout, values);
    return;
  }
  for (int unit : units)
    toUnit(unit, [this](LineSink& sink) {
      std::size_t from = 0;
      for (std::size_t end : eachEnds_) {
        sink.line(std::string_view(eachLines_).substr(from, end - from));
        from = end;
      }
    });
}

void Files::consoleBarrier() {
  eraseStatus();
  sendQueued();
  // What is owed from behind the program up to the place of the blocks
  // being sent was written when they were handed over; what it owes now
  // comes after them.
  if (!sendingQueued_) settleBehind();
}

void Files::settleBehind() {
  if (!workers_ || inBarrier_) return;
  inBarrier_ = true;
  try {
    // What is owed before the blocks not yet sent is theirs to write first.
    countOwedMarks();
    for (int n = workers_->settle(); n > 0; --n) conversionDiagnostic(UNIT_INTERNAL);
  } catch (...) {
    inBarrier_ = false;
    throw;
  }
  inBarrier_ = false;
}

}  // namespace zelk::textio
