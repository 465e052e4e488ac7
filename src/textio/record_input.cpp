#include "textio/record_input.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "textio/status.hpp"

namespace zelk::textio {

namespace {
// The length a length word gives, whichever its sign.
std::int64_t lengthOf(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v); }
// The file is read in pieces of at least this size (more where one record
// needs more).
constexpr std::size_t kRefill = 64 * 1024;
// A segment that a read passes over by at least this much (the admittance
// matrix beyond its listed values) is not read ahead.
constexpr std::size_t kPassOver = ReadAhead::kPiece;
}  // namespace

// The window moved to the next piece read ahead, where [at, at + n) goes on
// from the window; false where the file must be read here. A read that
// passes over bytes after the window (a record only framed) is made here,
// and reading ahead waits for the next read that goes on from the one
// before: reading only the framing of records reads no more of the file
// than that.
bool RecordInput::fromAhead(std::uint64_t at, std::size_t n, Got& got) {
  if (!streaming_ || at < winStart_) return false;
  const std::uint64_t end = winStart_ + winLen_;
  if (at > end) return false;
  const std::size_t keep = at < end ? static_cast<std::size_t>(end - at) : 0;
  if (keep > ReadAhead::kHead) return false;
  const ReadAhead::Piece* p = ahead_->next();
  if (!p || p->failed) return false;
  const std::uint64_t pieceEnd = p->start + p->len;
  // The file must still hold the piece as read: not shorter, and no longer
  // where the piece ended with it.
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0) return false;
  const auto size = static_cast<std::uint64_t>(sb.st_size);
  if (p->len == ReadAhead::kPiece ? size < pieceEnd : size != pieceEnd) return false;
  if (keep > 0) std::memcpy(p->data - keep, winData_ + (at - winStart_), keep);
  winData_ = p->data - keep + (at + keep - p->start);
  winStart_ = at;
  winLen_ = static_cast<std::size_t>(pieceEnd - at);
  const bool ended = p->len < ReadAhead::kPiece;
  ahead_->take();
  if (winLen_ >= n) {
    got = Got::All;
    return true;
  }
  if (ended) {
    got = Got::Short;
    return true;
  }
  return false;  // a read longer than the piece
}

RecordInput::Got RecordInput::readHere(std::uint64_t at, std::size_t n) {
  const bool goesOn = at >= winStart_ && at - winStart_ <= winLen_;
  std::size_t keep = 0;
  const std::byte* from = nullptr;
  if (at >= winStart_ && at - winStart_ < winLen_) {
    keep = winLen_ - static_cast<std::size_t>(at - winStart_);
    from = winData_ + (at - winStart_);
  }
  streaming_ = false;
  const std::size_t target = std::max(n, kRefill);
  if (target > winCap_ && n > kRefill) {
    // Room for no more than the file holds: a length word that promises
    // more than that is a damaged record, not a request for memory.
    struct stat sb {};
    if (::fstat(fd_, &sb) != 0) return Got::Failed;
    const auto size = static_cast<std::uint64_t>(sb.st_size);
    if (size < at || size - at < n) {
      winData_ = from;
      winStart_ = at;
      winLen_ = keep;
      return Got::Short;
    }
  }
  std::byte* to = nullptr;
  if (target > winCap_) {
    std::unique_ptr<std::byte[]> bigger(new std::byte[target + kReadSlack]);
    to = AlignedLike(bigger.get(), at);
    if (keep > 0) std::memcpy(to, from, keep);
    win_ = std::move(bigger);
    winCap_ = target;
  } else {
    to = AlignedLike(win_.get(), at);
    if (keep > 0 && from != to) std::memmove(to, from, keep);
  }
  if (ahead_) ahead_->releaseWindow();
  winData_ = to;
  winStart_ = at;
  winLen_ = keep;
  while (winLen_ < target) {
    const ssize_t k = sys_.pread(fd_, to + winLen_, target - winLen_, static_cast<off_t>(at + winLen_));
    if (k < 0) return Got::Failed;
    if (k == 0) break;
    winLen_ += static_cast<std::size_t>(k);
  }
  // A file read on from the window, that goes on, is read ahead from here:
  // not from its first read (a file of a few records needs none), nor
  // inside a stretch the reads pass over.
  if (goesOn && winLen_ == target && at > 0 && at + winLen_ >= passEnd_) readOnFrom(at + winLen_);
  return winLen_ >= n ? Got::All : Got::Short;
}

void RecordInput::readOnFrom(std::uint64_t at) {
  if (!ahead_) {
    if (noThread_ || readsHere_) return;
    // What is left of a file that ends within a piece is read here.
    struct stat sb {};
    if (::fstat(fd_, &sb) == 0 && static_cast<std::uint64_t>(sb.st_size) < at + ReadAhead::kPiece) return;
    try {
      ahead_ = std::make_unique<ReadAhead>(sys_, fd_);
    } catch (const std::system_error&) {
      noThread_ = true;  // no thread to be had: every read of the run is made here
      return;
    }
  }
  ahead_->restart(at);
  streaming_ = true;
}

void RecordInput::rewind() {
  pos_ = 0;
  broken_ = false;
  failed_ = false;
  passEnd_ = 0;
  if (ahead_) {
    ahead_->releaseWindow();
    ahead_->pause();  // reading ahead starts again where the reads go on
  }
  streaming_ = false;
  winData_ = nullptr;
  winStart_ = 0;
  winLen_ = 0;
}

std::unique_ptr<RecordInput> RecordInput::another() const {
  auto in = std::make_unique<RecordInput>(sys_, fd_);
  in->readsHere_ = true;
  return in;
}

void RecordInput::seek(std::uint64_t at) {
  if (ahead_) {
    ahead_->releaseWindow();
    ahead_->pause();  // reading ahead starts again where the reads go on
  }
  pos_ = at;
  broken_ = false;
  failed_ = false;
  passEnd_ = 0;
  streaming_ = false;
  winData_ = nullptr;
  winStart_ = 0;
  winLen_ = 0;
  // What this finds, a failure too, the first read finds again.
  static_cast<void>(fetch(at, 4));
}

std::int32_t RecordInput::wordAt(std::uint64_t offset) const {
  std::uint32_t u;
  std::memcpy(&u, at(offset), 4);
  return static_cast<std::int32_t>(u);
}

std::int64_t RecordInput::segmentAt(std::uint64_t p) {
  if (fetch(p, 4) != Got::All) return -1;
  const std::int32_t lead = wordAt(p);
  if (lead < 0) return -1;
  const auto len = static_cast<std::uint64_t>(lead);
  if (fetch(p + 4 + len, 4) != Got::All) return -1;
  if (lengthOf(wordAt(p + 4 + len)) != lead) return -1;
  return lead;
}

std::uint64_t RecordInput::findSegment(std::uint64_t from, std::uint64_t to, std::uint32_t len) {
  if (len > 0x7fffffffu) return to;
  std::byte lead[4];
  std::memcpy(lead, &len, 4);
  std::uint64_t p = from;
  while (p < to) {
    // The window from p on (a length word that starts before `to` may end
    // after it).
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kRefill, to - p + 3));
    if (fetch(p, want) == Got::Failed) return to;
    const std::uint64_t winEnd = winStart_ + winLen_;
    if (p < winStart_ || p >= winEnd || winEnd - p < 4) return to;
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(winEnd - p, want));
    const std::byte* b = at(p);
    const std::byte* hit = std::search(b, b + have, lead, lead + 4);
    if (hit == b + have) {
      p += have - 3;
      continue;
    }
    const std::uint64_t q = p + static_cast<std::uint64_t>(hit - b);
    if (q >= to) return to;
    if (segmentAt(q) == static_cast<std::int64_t>(len)) return q;
    p = q + 1;
  }
  return to;
}

std::uint64_t RecordInput::fileSize() const {
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0 || sb.st_size < 0) return 0;
  return static_cast<std::uint64_t>(sb.st_size);
}

void RecordInput::passOver(std::uint64_t end) {
  passEnd_ = end;
  if (!streaming_) return;
  ahead_->pause();
  streaming_ = false;
}

int RecordInput::damaged(Record& rec, Got got) {
  rec.view_ = {};
  rec.joined_.clear();
  rec.size_ = 0;
  broken_ = true;
  failed_ = got == Got::Failed;
  return ST_READ_ERROR;
}

int RecordInput::readInto(Record& rec, std::size_t want, std::span<const std::span<std::byte>> into, bool& placed) {
  placed = false;
  std::size_t len = 0;
  for (const auto& part : into) len += part.size();
  // Only where the window already holds the length word: what read() would
  // read to find it is read by read().
  const std::uint64_t p = pos_;
  const bool leadAtHand = p >= winStart_ && p - winStart_ <= winLen_ && winLen_ - (p - winStart_) >= 4;
  if (broken_ || ahead_ || len != want || len > 0x7fffffffu || !leadAtHand) return read(rec, want);
  std::uint32_t u;
  std::memcpy(&u, at(p), 4);
  if (static_cast<std::int32_t>(u) < 0 || u != len) return read(rec, want);

  rec.view_ = {};
  rec.joined_.clear();
  rec.size_ = 0;
  // The bytes the window holds, then the rest from the file.
  std::uint64_t offset = p + 4;
  const std::uint64_t winEnd = winStart_ + winLen_;
  for (const auto& part : into) {
    std::size_t done = 0;
    if (offset < winEnd) {
      done = static_cast<std::size_t>(std::min<std::uint64_t>(part.size(), winEnd - offset));
      std::memcpy(part.data(), at(offset), done);
    }
    while (done < part.size()) {
      const ssize_t k = sys_.pread(fd_, part.data() + done, part.size() - done, static_cast<off_t>(offset + done));
      if (k < 0) return damaged(rec, Got::Failed);
      if (k == 0) return damaged(rec, Got::Short);
      done += static_cast<std::size_t>(k);
    }
    offset += part.size();
  }
  // The trailing length word, read on from the record's end.
  if (offset > winEnd) {
    winData_ = win_.get();
    winStart_ = offset;
    winLen_ = 0;
  }
  if (const Got got = fetch(offset, 4); got != Got::All) return damaged(rec, got);
  std::memcpy(&u, at(offset), 4);
  const auto trail = static_cast<std::int64_t>(static_cast<std::int32_t>(u));
  if ((trail < 0 ? -trail : trail) != static_cast<std::int64_t>(len)) return damaged(rec, Got::Short);
  rec.size_ = len;
  pos_ = offset + 4;
  placed = true;
  return ST_OK;
}

void RecordInput::readOnCallersThread() {
  readsHere_ = true;
  streaming_ = false;
  ahead_.reset();
  winData_ = nullptr;
  winStart_ = 0;
  winLen_ = 0;
}

int RecordInput::read(Record& rec, std::size_t want) {
  rec.view_ = {};
  rec.joined_.clear();
  rec.size_ = 0;
  if (broken_) return failed_ ? ST_READ_ERROR : ST_EOF;

  // `got`: Failed where the platform failed the read, and then every read
  // after it fails too; anything else is a damaged record, and nothing
  // after it is read.
  auto damaged = [&](Got got = Got::Short) { return this->damaged(rec, got); };

  std::uint64_t p = pos_;
  std::size_t size = 0;
  bool first = true;
  for (;;) {
    const Got lead4 = fetch(p, 4);
    if (lead4 == Got::Short && first && winLen_ == 0) return ST_EOF;
    if (lead4 != Got::All) return damaged(lead4);  // a part of a length word, or the continuation missing
    const std::int32_t lead = wordAt(p);
    const auto len = static_cast<std::size_t>(lengthOf(lead));
    const std::size_t take = std::min(len, want - std::min(want, rec.joined_.size()));
    if (len - take >= kPassOver) passOver(p + 4 + len);
    if (first && lead >= 0 && take == len) {
      // A record in one segment, read whole: handed back where it lies.
      if (const Got got = fetch(p, 8 + len); got != Got::All) return damaged(got);
      if (lengthOf(wordAt(p + 4 + len)) != static_cast<std::int64_t>(len)) return damaged();
      rec.view_ = std::span<const std::byte>(at(p + 4), len);
      rec.size_ = len;
      pos_ = p + 8 + len;
      return ST_OK;
    }
    if (take > 0) {
      if (const Got got = fetch(p + 4, take); got != Got::All) return damaged(got);
      // Room for what is kept, made once (up to a piece; a record that
      // keeps more grows as its segments come).
      if (first) rec.joined_.reserve(std::min(want, ReadAhead::kPiece));
      rec.joined_.insert(rec.joined_.end(), at(p + 4), at(p + 4) + take);
    }
    if (const Got got = fetch(p + 4 + len, 4); got != Got::All) return damaged(got);
    if (lengthOf(wordAt(p + 4 + len)) != static_cast<std::int64_t>(len)) return damaged();
    size += len;
    p += 8 + len;
    first = false;
    if (lead >= 0) break;
  }
  rec.view_ = rec.joined_;
  rec.size_ = size;
  pos_ = p;
  return ST_OK;
}

}  // namespace zelk::textio
