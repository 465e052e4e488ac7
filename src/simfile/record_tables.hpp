#pragma once
// Filling the program's tables straight from a record of the electrical
// output file: each value is copied once, from the record's bytes into its
// table entry.

#include <algorithm>
#include <cstddef>

#include "common/numeric.hpp"
#include "common/table.hpp"
#include "textio/files.hpp"

namespace zelk::simfile {

using textio::RecordReader;

// A count of the file: set as the file gives it, which clips it once.
template <int C, class Raw>
RecordReader& readCount(RecordReader& rd, Count<C, Raw>& count) {
  Raw v = count.raw();
  rd.raw(&v, sizeof v);
  count = v;
  return rd;
}

// Entries 1..n of a table (nothing when n < 1; n never exceeds the
// capacity, the reader refuses larger dimensions and counts before).
template <class T, std::size_t N>
void readFirst(RecordReader& rd, Table<T, N>& t, long n) {
  static_assert(sizeof(T) * N == sizeof(t.v), "table entries are contiguous");
  if (n < 1) return;
  rd.raw(t.v.data(), sizeof(T) * std::min<std::size_t>(static_cast<std::size_t>(n), N));
}

// The same for a table held as far as the run reaches: entries 1..n
// are reached first.
template <class T, std::size_t N>
void readFirst(RecordReader& rd, RunTable<T, N>& t, long n) {
  if (n < 1) return;
  const std::span<T> to = t.first(static_cast<int>(std::min<long>(n, static_cast<long>(N))));
  rd.raw(to.data(), sizeof(T) * to.size());
}

// Passes over what readFirst would fill, with the same record-length check.
template <template <class, std::size_t> class Tab, class T, std::size_t N>
void skipFirst(RecordReader& rd, const Tab<T, N>&, long n) {
  if (n < 1) return;
  rd.skip(sizeof(T) * std::min<std::size_t>(static_cast<std::size_t>(n), N));
}

// Entries (1..n, j) of a two-subscript table.
template <class T, std::size_t N1, std::size_t N2>
void readColumn(RecordReader& rd, Table2<T, N1, N2>& t, int j, long n) {
  if (n < 1) return;
  rd.raw(t.column(j).data(), sizeof(T) * std::min<std::size_t>(static_cast<std::size_t>(n), N1));
}

// How many leading bytes of a record `fill` reads (what it passes over is
// only measured): a read keeps no more of the record than that.
template <class F>
std::size_t bytesWanted(F& fill) {
  RecordReader m = RecordReader::measuring();
  fill(m);
  return m.wanted();
}

// Reads the next record and fills from it: the read's status, or else the
// filling's (a record shorter than `fill` asks for); 0 when both held.
template <class F>
[[nodiscard]] int readFilled(textio::Files& files, int unit, F& fill) {
  textio::Record rec;
  const int status = files.readRecord(unit, rec, bytesWanted(fill));
  if (status != 0) return status;
  RecordReader rd(rec);
  fill(rd);
  return rd.status();
}

// Reads the next record where the program examines no status: the end of
// the file ends the run with 24, a damaged record with 39, and a record
// shorter than `fill` asks for with 67.
template <class F>
void readWhole(textio::Files& files, int unit, F fill) {
  textio::Record rec;
  files.readRecordOrFail(unit, rec, bytesWanted(fill));
  RecordReader rd(rec);
  fill(rd);
  if (rd.status() != 0) files.fail(rd.status(), unit);
}

}  // namespace zelk::simfile
