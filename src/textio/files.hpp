#pragma once
// The file table: every file of a run addressed by its fixed file number,
// text lines written with layouts, text lines read, length-framed binary
// records read, names looked at as entries of their folder, and the endings
// of a run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/layout.hpp"
#include "textio/line_block.hpp"
#include "textio/records.hpp"
#include "textio/run_end.hpp"
#include "textio/status.hpp"
#include "textio/system_calls.hpp"

namespace zelk::textio {

// The file table's own fixed file numbers.
enum : int {
  UNIT_STDERR = 0,
  UNIT_STDOUT = 6,
  UNIT_INTERNAL = -1,  // a write into a text variable, as diagnostics show it
};

enum class OpenMode { New, Existing, OpenOrCreate };
enum class FileKind { Text, Binary };

struct FileEntry;     // one entry of the open-file table
class RecordInput;    // the records of a binary file
class OutputWriter;   // writes the text files' full buffers
class BlockStage;     // makes blocks of lines on threads of their own
class WorkerPool;     // work without an order of its own, on threads of its own

class Files final : public LineWriter {
 public:
  // Standard output (6) and standard error (0) go to `out` and `err`; a test
  // may pass string streams, and calls into the system that fail.
  Files();
  Files(std::ostream& out, std::ostream& err, SystemCalls& sys = platformCalls());
  ~Files();  // closes every open file, keeping what was written
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // --- opening and closing ---
  // The name is trimmed of leading and trailing blanks (and trailing NULs);
  // an empty name fails with 29. On failure the number stays closed.
  [[nodiscard]] int open(int unit, std::string_view name, OpenMode mode, FileKind kind);
  void close(int unit);          // ends the run on failure
  [[nodiscard]] int closeDelete(int unit);  // deletes and closes; a failure to delete is returned
  bool exists(std::string_view name) const;
  bool isOpen(int unit) const;
  void rewind(int unit);         // the next read reads the first line or record again
  void endfile(int unit);        // end-of-file mark: the file ends at its current position
  // Closes every open file, flushing what is buffered, and reports nothing.
  void closeAllUnreported() noexcept;
  // Closes every open file but those of `kept`, each as close() does but
  // going on past a failure: each file whose bytes did not all reach the
  // system gets its status-38 diagnostic, and then the run ends with 38.
  void closeAllBut(std::initializer_list<int> kept);
  // Sends what every file and standard output hold; a failure ends the run
  // with 38, as does a line that standard error did not take.
  void flushAll();
  // The last step of every ending: closes every open file and flushes
  // standard output and error. Each file whose bytes did not all reach the
  // system gets the status-38 diagnostic; an ending with status 0 then gives
  // 38, any other keeps its status. Returns the exit status.
  [[nodiscard]] int finish(int status) noexcept;
  // finish() for an ending that no part of the program chose (an exception),
  // then the line "zelk: severe (STATUS): TEXT DETAIL" on standard error.
  [[nodiscard]] int finishAfterFault(int status, std::string_view text, std::string_view detail = {}) noexcept;
  std::string pathOf(int unit) const;  // absolute, normalised path (or /dev/stdout, /dev/stderr)

  // The pool of workers whose owed lines come before any byte that goes to
  // standard output or error (and before the ending's checks): the table
  // settles it first and writes them (none: nullptr).
  // A pool let go first gives the count of the lines owed before each
  // block of writeLater not yet sent, to be written before it.
  void attachWorkers(WorkerPool* pool);
  // Settles the attached pool and writes the lines it owes before the place
  // the main thread stands at; a call made from within it does nothing.
  void settleBehind();

  // --- a status line on a terminal ---
  // Draws `text` in place at the start of standard error's line, over the
  // text drawn before: a carriage return, the text and blanks over the rest
  // of the text before. Before any other byte goes to standard output or
  // error, and at every ending, it is erased (a carriage return, blanks over
  // it and a carriage return), so that every other line reads as without
  // it. For a terminal only: the caller decides that standard error is one.
  // These bytes are no output of the run: a write of them that fails is let
  // go.
  void drawStatus(std::string_view text) noexcept;

  // The size of a binary file as it stands now (0 for a number that is not
  // open as a binary file).
  std::uint64_t binarySize(int unit) const;

  // --- text output (every failure other than 63 ends the run) ---
  void write(int unit, const Layout& layout, std::span<const Value> values) override;
  using LineWriter::write;
  // One line: a blank, then the texts back to back.
  void writeList(int unit, std::initializer_list<std::string_view> texts);
  // Formats one line into a text variable (first set to blanks); a line
  // longer than the variable ends the run with status 66.
  void writeInto(std::span<char> var, const Layout& layout, std::span<const Value> values) override;
  using LineWriter::writeInto;

  // The writes of a block, made now in their order with the same bytes,
  // buffering, diagnostics and failures as if each were made here.
  void send(const LineBlock& block);
  // Blocks 0 to n-1 of writes made by make(i, writer) ahead of the caller,
  // on threads of their own where the process may use more than two
  // processors (BlockStage), each sent in turn and followed by after(i);
  // else make writes here straight away. Either way the bytes are the same.
  // What make reads must not change until this returns.
  void writeInOrder(std::size_t n, const std::function<void(std::size_t, LineWriter&)>& make,
                    const std::function<void(std::size_t)>& after);
  // Blocks 0 to n-1 of writes made by (*make)(i, writer) on those threads
  // without waiting for them, after the blocks handed over before; they
  // write to the text files `units` and to standard output and error alone.
  // The lines owed from behind the program are written first. The blocks
  // are sent in order before anything else the table does that could show
  // them out of their place: a line to one of those files, any byte to
  // standard output or error, an open, close, rewind or end of file, an
  // ending. So each file's bytes, the diagnostics and their order are those
  // of the same writes made here at once; where there is no thread, they
  // are. The table keeps `make`, and what it reads must not change, until
  // its last block is sent.
  using BlockMake = std::function<void(std::size_t, LineWriter&)>;
  void writeLater(std::initializer_list<int> units, std::size_t n, std::shared_ptr<const BlockMake> make);

  // The diagnostic line a write gives when a number did not fit its field,
  // for a write the program leaves out because nothing would use its text.
  void conversionDiagnostic(int unit);

  // The same lines to several units: the layout is applied once and its
  // lines written to each unit in turn, with the same bytes, buffering and
  // failures as write() for each unit. A number that did not fit its field
  // gives each unit's write its own diagnostic, as separate writes do.
  void writeEach(std::span<const int> units, const Layout& layout, std::span<const Value> values);

  // --- text input ---
  // Reads the next line into `var` (cut, or filled with blanks). Returns 0,
  // -1 at end of file (var unchanged), or an error number.
  [[nodiscard]] int readLine(int unit, std::span<char> var);

  // --- binary input ---
  // Reads the next record (all its segments), keeping no more than its first
  // `want` bytes: the rest is only framed and measured. Returns 0, -1 when
  // no record is left, or 39 for a damaged record (cut short or with unequal
  // lengths) or a failing read; nothing after it is read then (the next read
  // gives -1 after a damaged record, 39 after a failing read).
  [[nodiscard]] int readRecord(int unit, Record& rec, std::size_t want = kWholeRecord);
  // The same where the program examines no status: a damaged record ends the
  // run with 39, the end of the file with 24.
  void readRecordOrFail(int unit, Record& rec, std::size_t want = kWholeRecord);
  // Whether a read of the binary file `unit` was failed by the system since
  // it was opened or last rewound (readRecord gave 39 for it, as for a
  // damaged record).
  bool readFailed(int unit);
  // The record input of an open binary file (none for any other number),
  // for a reader of its records on a thread of its own: it stays valid
  // while the file is open, and reads and rewinds through the table must
  // wait until that reader is done.
  RecordInput* recordInput(int unit);

  // --- signals that ask the run to stop ---
  // A safe point of the run: where a signal (SIGINT, SIGTERM, SIGHUP) has
  // asked the run to stop (systemCalls().interrupted()), the run ends here
  // with 128 + the signal's number, a RunEnd that carries the signal and
  // whose lines its catcher writes. A call that fails while the run is asked
  // to stop ends it the same way, in place of its own status: an open or a
  // read (that the signal cut short) with no diagnostic, any other failure
  // that would end the run (a write to standard output or error) after its
  // diagnostic. Once that ending is under way, nothing ends the run so
  // again.
  void stopIfInterrupted();
  // The last safe point: a signal that asked the run to stop ends it here;
  // after it, the run goes on to its end whatever comes (a second signal
  // still ends the process at once).
  void passLastSafePoint() {
    stopIfInterrupted();
    stopForSignals_ = false;
  }

  // --- endings (they never return) ---
  [[noreturn]] void stop();                       // exit status 0, writes nothing
  [[noreturn]] void stop(int code);               // writes the code on standard error
  [[noreturn]] void exitRun(int status);          // writes nothing
  // A failed operation whose status the program does not examine: the
  // diagnostic line on standard error, then the ending with that status.
  [[noreturn]] void fail(int status, int unit);

  // --- names as entries of their folder: kinds, identities and locks ---
  // These look at a name itself where the rest of the table looks through
  // it: a symbolic link is an entry of its own, not its target. Names are
  // trimmed as for opening.
  enum class EntryKind { Missing, Folder, Regular, Link, Other };  // Other: a device, pipe or socket
  EntryKind entryKind(std::string_view name) const;
  // The kind of what the name leads to, through links (never Link; Missing
  // for a link that leads nowhere).
  EntryKind resolvedKind(std::string_view name) const;

  // A file's identity: two names, or a name and an open file, with the same
  // identity are one file.
  struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
  };
  std::optional<FileId> resolvedId(std::string_view name) const;  // of the file the name leads to, through links
  std::optional<FileId> entryId(std::string_view name) const;     // of the name itself
  // Whether a file of the table other than `except` is the file `id`.
  bool holdsOpen(const FileId& id, int except) const;
  // Whether the process's standard input, output or error is the file `id`.
  bool isStandardStream(const FileId& id) const;

  // Opens the name itself as `unit` for a deleting close, reading nothing:
  // a link is opened as the link. Statuses as for open(); 30 when the entry
  // is neither a file nor a link.
  [[nodiscard]] int openEntry(int unit, std::string_view name);

  // An exclusive advisory lock on an open file, held until it is closed.
  // 0 when taken, and for a file that is not a regular file (not locked);
  // 30 when another open file, of this or another process, holds it.
  [[nodiscard]] int lockUnit(int unit);

  // The calls into the system that the table makes (threads included).
  SystemCalls& systemCalls() const { return *sys_; }

 private:
  FileEntry* find(int unit) const;
  void sendLines(int unit, const Formatted& f);
  // Hands `feed` the line sink of `unit` (console or text file) and sends
  // what it fed.
  template <class Feed>
  void toUnit(int unit, Feed&& feed);
  FileEntry& textTarget(int unit);  // an open text file, ready for writing
  void consoleWrite(int unit, std::string_view bytes);
  void flushConsole() noexcept;
  void errWrite(std::string_view bytes) noexcept;  // a line of an ending on standard error
  void diagnostic(std::string_view severity, int status, int unit, const std::string& path);
  void consoleBarrier();
  void sendQueued(bool wait = true);  // the blocks of writeLater not yet sent (with `wait` false, those made)
  void eraseStatus() noexcept;
  bool stopForSignals_ = true;  // a signal that asks the run to stop still ends it
  void statusWrite(std::string_view bytes) noexcept;
  std::ostream* out_;
  std::ostream* err_;
  SystemCalls* sys_;
  std::unique_ptr<OutputWriter> writer_;  // outlives every entry
  std::unique_ptr<BlockStage> blocks_;    // made at the first writeInOrder
  std::map<int, std::unique_ptr<FileEntry>> open_;
  bool outLost_ = false;  // a write to standard output failed and was reported
  bool errLost_ = false;  // a line on standard error did not reach it
  WorkerPool* workers_ = nullptr;
  bool inBarrier_ = false;
  bool sendingQueued_ = false;  // sendQueued() is under way: a call within it does nothing
  std::vector<int> queuedUnits_;  // the files that blocks not yet sent write to
  // For each call of writeLater whose blocks are not yet sent, in order:
  // the point of the attached pool's work it was made at (its jobs handed
  // over and the place the main thread stood at), and once counted, the
  // lines those jobs owe before that place, written before its blocks.
  struct OwedMark {
    std::uint64_t jobs = 0, place = 0;
    int owed = -1;  // not yet counted (none at all without a pool)
  };
  std::vector<OwedMark> owedMarks_;
  std::size_t owedMarksSent_ = 0;  // those whose blocks are sent
  void countOwedMarks();  // counts those not yet counted, while the pool is there
  void writeOwedBefore();  // before the next writeLater call's first block
  bool owedReady() const;  // whether that count needs no wait for the pool
  std::size_t statusShown_ = 0;  // the width of the status line on the terminal; 0: none
  std::string intoLine_;  // where writeInto builds its line
  std::string eachLines_;                // the lines of writeEach, back to back
  std::vector<std::size_t> eachEnds_;    // where each of them ends
  std::string eachLine_;                 // where writeEach builds each line

};

}  // namespace zelk::textio
