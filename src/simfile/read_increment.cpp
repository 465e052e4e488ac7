// ReadIncrement with PRVRSV and PRVRTR: one increment group of the
// electrical output file, its current records and its train records.

#include <cstring>
#include <span>

#include "simfile/record_tables.hpp"
#include "simfile/simfile.hpp"

namespace zelk {

using namespace simfile;

namespace {

// A checkpoint record: the end of the file stops the run with 68, any
// other failure with 67, each after the routine's message.
template <class F>
void readCheckpoint(RunState& st, const textio::Layout& atEnd, const textio::Layout& onError, F fill) {
  auto& f = st.files;
  const int status = readFilled(f, UNIT_YAF, fill);
  if (status == 0) return;
  if (status == textio::ST_EOF) {
    f.write(UNIT_LST, atEnd);
    f.stop(68);
  }
  f.write(UNIT_LST, onError, {status});
  f.stop(67);
}

// The next record with an end-of-file branch: false at the end of the file;
// any other failure ends the run.
[[nodiscard]] bool readOrEnd(textio::Files& f, textio::Record& rec, std::size_t want) {
  int status = f.readRecord(UNIT_YAF, rec, want);
  if (status == textio::ST_EOF) return false;
  if (status != 0) f.fail(status, UNIT_YAF);
  return true;
}

void failIfShort(textio::Files& f, const RecordReader& rd) {
  if (rd.status() != 0) f.fail(rd.status(), UNIT_YAF);
}

// CBRNS(i) and CBRNE(i) for i = 1..n, branch by branch.
void readBranchCurrents(RecordReader& rd, IncrementValues& inc, std::int32_t n) {
  if (n < 1) return;
  const std::span<const std::byte> all = rd.next(2 * sizeof(Complex) * static_cast<std::size_t>(n));
  if (all.empty()) {
    if (rd.isMeasuring()) return;  // counted already
    // Short: value by value, up to the failure.
    for (std::int32_t i = 1; i <= n; ++i) rd.cplx(inc.CBRNS(i)).cplx(inc.CBRNE(i));
    return;
  }
  const std::byte* p = all.data();
  for (std::int32_t i = 1; i <= n; ++i, p += 2 * sizeof(Complex)) {
    std::memcpy(&inc.CBRNS(i), p, sizeof(Complex));
    std::memcpy(&inc.CBRNE(i), p + sizeof(Complex), sizeof(Complex));
  }
}

void skipBranchCurrents(RecordReader& rd, std::int32_t n) {
  if (n > 0) rd.skip(2 * sizeof(Complex) * static_cast<std::size_t>(n));
}

// Entries 1..n of a table, copied or only passed over.
template <bool kCopy, class T, std::size_t N>
void takeFirst(RecordReader& rd, Table<T, N>& t, long n) {
  if constexpr (kCopy)
    readFirst(rd, t, n);
  else
    skipFirst(rd, t, n);
}

// One train record and its checkpoint record; false at the end of the file
// where the train record would start.
[[nodiscard]] bool readTrain(RunState& st) {
  auto& f = st.files;
  auto& inc = st.inc;
  auto& sim = st.sim;
  // ITR and the 16 values stored at its slot.
  constexpr std::size_t kTrainRecordBytes = 68;
  textio::Record rec;
  if (!readOrEnd(f, rec, kTrainRecordBytes)) return false;
  RecordReader rd(rec);
  rd.i32(sim.ITR);
  failIfShort(f, rd);
  const std::int32_t s = sim.ITR;
  if (!Table<int, MAXTRN>::inside(s)) {
    // The slot indexes every per-train table: refuse it.
    static const textio::Layout L("(\" *** ROUTINE ReadIncrement: TRAIN SLOT\", I7, \" OUTSIDE 1 TO 30000\")");
    f.write(UNIT_LST, L, {s});
    f.stop(67);
  }
  rd.i32(sim.ISPEED).i32(inc.NUMRS(s)).i32(sim.IPCNTE).f32(inc.TEBEU(s)).i32(sim.IDELTA);
  rd.cplx(inc.CTRAIN(s)).cplx(inc.VTRAIN(s)).i32(inc.INSIM(s)).i32(inc.NPG(s)).i32(inc.NS(s));
  rd.i32(inc.LS(s)).i32(inc.LSDIST(s)).i32(inc.IDGONS(s)).f32(inc.AVSPD(s));
  failIfShort(f, rd);

  PRVRTR(st, s);

  inc.PCNL(s) = static_cast<float>(sim.IPCNTE) / 10000.0f;
  inc.DELTA(s) = static_cast<float>(sim.IDELTA) / 10000.0f;
  inc.INSTSPD(s) = static_cast<float>(sim.ISPEED) / 100.0f;
  return true;
}

}  // namespace

void PRVRSV(RunState& st, std::int32_t count) {
  static const textio::Layout atEnd("(\" *** ROUTINE PRVRSV: FATAL ERROR: END OF FILE IN CHKPT\")");
  static const textio::Layout onError("(\" *** ROUTINE PRVRSV: ERROR\", I3, \" IN READ\")");
  auto& c = st.chkpt;
  readCheckpoint(st, atEnd, onError, [&](RecordReader& rd) {
    for (std::int32_t i = 1; i <= count && i <= MAXSVC; ++i) {
      for (int j = 1; j <= 4; ++j) rd.cplx(c.PRVSVC(i, j));
      rd.f32(c.PRVSVR(i, 1)).f32(c.PRVSVR(i, 2));
    }
  });
}

void PRVRTR(RunState& st, std::int32_t slot) {
  static const textio::Layout atEnd("(\" *** ROUTINE PRVRTR: FATAL ERROR: END OF FILE IN CHKPT\")");
  static const textio::Layout onError("(\" *** ROUTINE PRVRTR: ERROR\", I3, \" IN READ\")");
  auto& c = st.chkpt;
  readCheckpoint(st, atEnd, onError, [&](RecordReader& rd) {
    for (int j = 1; j <= 4; ++j) rd.cplx(c.PRVTRC(slot, j));
    rd.f32(c.PRVTRR(slot, 1)).f32(c.PRVTRR(slot, 2));
  });
}

namespace {

// One increment group. Without kCopy the current records are only framed
// and measured: every record is still read and every length check made, in
// the same order and with the same failures, but no voltage or current is
// copied, nor even read from the file. The header
// values, the train records and the checkpoint records are read in full
// either way.
template <bool kCopy>
[[nodiscard]] bool readIncrementGroup(RunState& st) {
  auto& f = st.files;
  auto& net = st.net;
  auto& inc = st.inc;
  {
    auto fill = [&](RecordReader& rd) {
      rd.i32(inc.INCHD1).i32(inc.INCHD2).i32(inc.NTRINC).i32(inc.INCSEC).f32(net.TOLVOL);
      rd.i32(inc.IVRLXA).i32(inc.IVRLXB).i32(inc.IVRLXC);
      takeFirst<kCopy>(rd, inc.VNODE, net.NNODE.n());
      if constexpr (kCopy)
        readBranchCurrents(rd, inc, net.NLINK.n());
      else
        skipBranchCurrents(rd, net.NLINK.n());
    };
    textio::Record rec;
    if (!readOrEnd(f, rec, bytesWanted(fill))) {
      return false;
    }
    RecordReader rd(rec);
    fill(rd);
    failIfShort(f, rd);
  }
  if (net.NSTATV.n() > 0) {
    readWhole(f, UNIT_YAF, [&](RecordReader& rd) { takeFirst<kCopy>(rd, inc.CSVC, net.NSTATV.n()); });
    PRVRSV(st, net.NSTATV.n());
  }
  if (net.NMOTA.n() > 0) {
    readWhole(f, UNIT_YAF, [&](RecordReader& rd) {
      if constexpr (kCopy) {
        for (int i = 1; i <= net.NMOTA.n(); ++i) rd.cplx(inc.CMOTA(i)).f32(inc.RMOTA(i)).cplx(st.sim.MADUM(i));
      } else {
        rd.skip((2 * sizeof(Complex) + sizeof(float)) * static_cast<std::size_t>(net.NMOTA.n()));
      }
    });
  }
  if (net.NFEED.n() > 0) readWhole(f, UNIT_YAF, [&](RecordReader& rd) { takeFirst<kCopy>(rd, inc.CFEED, net.NFEED.n()); });
  if (net.NTRANS.n() > 0) {
    // Windings 1 to 3 and the centre tap of one transformer stand together,
    // in the file as in the table.
    const std::size_t bytes = 4 * sizeof(Complex) * static_cast<std::size_t>(net.NTRANS.n());
    readWhole(f, UNIT_YAF, [&](RecordReader& rd) {
      if constexpr (kCopy) rd.raw(inc.TRCUR.all().data(), bytes);
      else rd.skip(bytes);
    });
  }
  if (net.NMETER.n() > 0) readWhole(f, UNIT_YAF, [&](RecordReader& rd) { takeFirst<kCopy>(rd, inc.CMETER, net.NMETER.n()); });

  for (int s = 1; s <= net.I10.n(); ++s) inc.INSIM(s) = 0;

  for (std::int32_t k = 1; k <= inc.NTRINC; ++k) {
    if (!readTrain(st)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadIncrement(RunState& st) { return readIncrementGroup<true>(st); }

bool SkimIncrement(RunState& st) { return readIncrementGroup<false>(st); }

}  // namespace zelk
