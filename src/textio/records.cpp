#include "textio/records.hpp"

#include <algorithm>
#include <cstring>

#include "textio/status.hpp"

namespace zelk::textio {

RecordReader& RecordReader::rawRest(void* dst, std::size_t n) {
  if (status_ != 0) return *this;
  if (measuring_) {
    pos_ += n;
    wanted_ = std::max(wanted_, pos_);
    return *this;
  }
  // Only the bytes read of the record are at hand: a read that kept fewer
  // than it fills here is short.
  std::size_t left = pos_ < data_.size() ? data_.size() - pos_ : 0;
  std::size_t k = n <= left ? n : left;
  if (k > 0) std::memcpy(dst, data_.data() + pos_, k);
  pos_ += k;
  if (k < n) status_ = ST_SHORT_RECORD;
  return *this;
}

RecordReader& RecordReader::skip(std::size_t n) {
  if (status_ != 0) return *this;
  if (measuring_) {
    pos_ += n;
    return *this;
  }
  std::size_t left = size_ - pos_;
  std::size_t k = n <= left ? n : left;
  pos_ += k;
  if (k < n) status_ = ST_SHORT_RECORD;
  return *this;
}

std::span<const std::byte> RecordReader::next(std::size_t n) {
  if (measuring_) {
    wanted_ = std::max(wanted_, pos_ + n);
    return {};
  }
  if (status_ != 0 || pos_ > data_.size() || data_.size() - pos_ < n) return {};
  std::span<const std::byte> s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

}  // namespace zelk::textio
