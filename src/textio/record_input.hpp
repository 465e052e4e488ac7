#pragma once
// The input side of a binary file: length-framed records read through a
// window on the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "textio/read_ahead.hpp"
#include "textio/records.hpp"
#include "textio/system_calls.hpp"

namespace zelk::textio {

// A window on the file's bytes, read with pread from the file as it stands
// at each read, so that a file that shrinks under the run reads as a file
// that ends there. The window lies in a buffer of its own or in a piece read
// ahead. Memory stays within the largest piece a read needs, however long
// the file is.
//
// A record is one or more segments, each its data between two 4-byte
// lengths of equal magnitude; a negative leading length says that another
// segment follows.
class RecordInput {
 public:
  RecordInput(SystemCalls& sys, int fd) : sys_(sys), fd_(fd) {}
  RecordInput(const RecordInput&) = delete;
  RecordInput& operator=(const RecordInput&) = delete;

  // Reads the next record (all its segments), keeping no more than its
  // first `want` bytes: the rest is only framed and measured. Returns 0, -1
  // when no record is left, or 39 for a damaged record (cut short or with
  // unequal lengths) or a failing read; nothing after it is read then (the
  // next read gives -1 after a damaged record, 39 after a failing read). The
  // bytes of a record in one segment, read whole, are handed back where
  // they lie in the window: they stay valid until the next read or rewind.
  [[nodiscard]] int read(Record& rec, std::size_t want);
  // read(rec, want) for a record that the caller lays out itself: where the
  // next record is one segment of exactly `want` bytes, the sum of the sizes
  // of `into`, its bytes go straight to those places, in order (those the
  // window holds already are copied, the rest read from the file into
  // them), `placed` is set and `rec` holds no bytes. Any other record, and
  // every read while a thread reads ahead, is read by read(rec, want). The
  // status, and what a damaged record or a failing read does to the reads
  // after it, are those of read().
  [[nodiscard]] int readInto(Record& rec, std::size_t want, std::span<const std::span<std::byte>> into, bool& placed);
  // The next read starts again at the file's first byte.
  void rewind();
  // From now on every read is made on the caller's thread, with no thread
  // reading ahead (one that runs stops here): for a reader that is itself
  // a stage ahead of the program. The window is dropped, so no record read
  // before stays valid.
  void readOnCallersThread();
  // The file offset of the next record.
  std::uint64_t position() const { return pos_; }
  // Another input on the same file, reading on its caller's thread: for a
  // stage that reads parts of the file at places it knows, on threads of
  // its own.
  std::unique_ptr<RecordInput> another() const;
  // The next read starts at `at`, as after a rewind that read up to there:
  // no record read before stays valid (what is read ahead is dropped). The
  // window is filled from `at` already, so that a record laid out by its
  // reader (readInto) goes straight to its places.
  void seek(std::uint64_t at);
  // The length of the record of one segment that starts at `at`: its
  // leading length word, not negative, where the trailing one agrees; -1
  // where none starts there (a record of several segments, a damaged one,
  // the end of the file, a failing read). Moves the window, not the next
  // read.
  [[nodiscard]] std::int64_t segmentAt(std::uint64_t at);
  // The first offset in [from, to) at which segmentAt gives `len`; `to`
  // where there is none: where a reader that lost its place in a file of
  // records of known lengths finds one again.
  [[nodiscard]] std::uint64_t findSegment(std::uint64_t from, std::uint64_t to, std::uint32_t len);
  // The file's size as it stands; 0 where the system does not give it.
  [[nodiscard]] std::uint64_t fileSize() const;
  // Whether reads go on: no damaged record was met, nor a failing read,
  // since the last rewind or seek.
  bool readsOn() const { return !broken_; }
  // Whether a read was failed by the system since the last rewind.
  bool readFailed() const { return failed_; }

 private:
  enum class Got { All, Short, Failed };
  // Makes the bytes at [at, at + n) of the file stand in the window, keeping
  // those it already holds. Short when the file ends before at + n (the
  // window then holds what there is from `at` on), Failed when reading fails.
  [[nodiscard]] Got fetch(std::uint64_t at, std::size_t n) {
    if (at >= winStart_ && at - winStart_ <= winLen_ && winLen_ - (at - winStart_) >= n) return Got::All;
    Got got;
    if (fromAhead(at, n, got)) return got;
    return readHere(at, n);
  }
  [[nodiscard]] bool fromAhead(std::uint64_t at, std::size_t n, Got& got);
  [[nodiscard]] Got readHere(std::uint64_t at, std::size_t n);
  void readOnFrom(std::uint64_t at);
  // The bytes up to `end` are passed over: what is read ahead is dropped,
  // and reading ahead waits for a read beyond them.
  void passOver(std::uint64_t end);
  const std::byte* at(std::uint64_t offset) const { return winData_ + (offset - winStart_); }
  // The length word at `offset`, which the window holds.
  std::int32_t wordAt(std::uint64_t offset) const;
  // A damaged record (see read()): `got` Failed where the platform failed
  // the read.
  int damaged(Record& rec, Got got);

  SystemCalls& sys_;
  const int fd_;
  std::unique_ptr<std::byte[]> win_;
  std::size_t winCap_ = 0;
  const std::byte* winData_ = nullptr;  // the window's first byte
  std::uint64_t winStart_ = 0;          // its file offset
  std::size_t winLen_ = 0;              // bytes of the file in the window
  std::uint64_t pos_ = 0;               // the next record
  bool broken_ = false;                 // a damaged record was met: nothing after it is read
  bool failed_ = false;                 // it was a read the platform failed: every read after it fails
  std::unique_ptr<ReadAhead> ahead_;    // once the file is longer than one piece
  bool noThread_ = false;               // none could be had for reading ahead: every read is made here
  bool readsHere_ = false;              // readOnCallersThread(): every read is made here
  bool streaming_ = false;              // the pieces ahead start where the window ends
  std::uint64_t passEnd_ = 0;           // the end of the last stretch passed over
};

}  // namespace zelk::textio
