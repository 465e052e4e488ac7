#pragma once
// One binary record as read, and the reader that fills variables from its
// bytes in order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "textio/layout.hpp"

namespace zelk::textio {

// Reading a record whole, however long it is.
inline constexpr std::size_t kWholeRecord = static_cast<std::size_t>(-1);

// One binary record: the data bytes of all its segments together, or the
// first of them where the read asked for no more.
class Record {
 public:
  // The bytes read; they stay valid until the next read of the same file.
  std::span<const std::byte> bytes() const { return view_; }
  // The record's length: what it holds, read or not.
  std::size_t size() const { return size_; }

 private:
  friend class RecordInput;
  std::span<const std::byte> view_;   // into the file's window, or into joined_
  std::vector<std::byte> joined_;     // a record continued in further segments, or read in part
  std::size_t size_ = 0;
};

// Fills variables in order from a record's first byte. A variable that the
// record no longer holds in full receives the bytes that remain, later ones
// are left as they are, and status() is 67 from then on.
class RecordReader {
 public:
  explicit RecordReader(const Record& r) : data_(r.bytes()), size_(r.size()) {}
  explicit RecordReader(std::span<const std::byte> data) : data_(data), size_(data.size()) {}
  // A reader that fills nothing: it only notes how many leading bytes of a
  // record its reads would take (what is passed over with skip() is not
  // needed), for a read of no more than wanted() bytes.
  static RecordReader measuring() {
    RecordReader r(std::span<const std::byte>{});
    r.measuring_ = true;
    return r;
  }
  bool isMeasuring() const { return measuring_; }
  std::size_t wanted() const { return wanted_; }

  // Little-endian host: values are copied as they stand.
  RecordReader& raw(void* dst, std::size_t n) {
    if (status_ == 0 && !measuring_ && pos_ <= data_.size() && n <= data_.size() - pos_) {
      std::memcpy(dst, data_.data() + pos_, n);  // the bytes are at hand
      pos_ += n;
      return *this;
    }
    return rawRest(dst, n);
  }
  RecordReader& skip(std::size_t n);            // passes over n bytes as raw would fill them, copying none
  // The next n bytes as they stand, passed over; empty, with nothing passed
  // over, where the record does not hold them all. A measuring reader counts
  // them and gives empty.
  std::span<const std::byte> next(std::size_t n);
  RecordReader& i32(std::int32_t& v) { return raw(&v, 4); }
  RecordReader& f32(float& v) { return raw(&v, 4); }
  RecordReader& cplx(Complex& v) { return raw(&v, 8); }
  RecordReader& text(std::span<char> v) { return raw(v.data(), v.size()); }

  [[nodiscard]] int status() const { return status_; }  // 0 or 67
  std::size_t consumed() const { return pos_; }

 private:
  RecordReader& rawRest(void* dst, std::size_t n);  // raw() after a failure, when measuring, and at the end

  std::span<const std::byte> data_;  // the bytes read of the record
  std::size_t size_ = 0;             // the record's length
  std::size_t pos_ = 0;
  int status_ = 0;
  bool measuring_ = false;
  std::size_t wanted_ = 0;
};

}  // namespace zelk::textio
