// One increment group of the electrical output file, its current records
// and its train records: decoded into a buffer (DecodeIncrement, with PRVRSV
// and PRVRTR for the checkpoint records), then taken into the run state
// (ApplyIncrement: the values, the absent train slots, the messages and
// endings of the reader, at the place where the reading met them).

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "simfile/increment_source.hpp"
#include "simfile/record_tables.hpp"
#include "simfile/simfile.hpp"
#include "textio/record_input.hpp"
#include "pipeline/pipeline.hpp"

namespace zelk {

using namespace simfile;

IncrementShape IncrementShape::of(const NetworkDescription& net, bool full) {
  IncrementShape s;
  s.NNODE = net.NNODE.n();
  s.NLINK = net.NLINK.n();
  s.NSTATV = net.NSTATV.n();
  s.NMOTA = net.NMOTA.n();
  s.NFEED = net.NFEED.n();
  s.NTRANS = net.NTRANS.n();
  s.NMETER = net.NMETER.n();
  s.I10 = net.I10.n();
  s.full = full;
  return s;
}

namespace {

// The decoding of one group: each step reads one record, and an ending
// (set in `end`) stops it there.
class GroupDecoder {
 public:
  GroupDecoder(const RecordRead& read, textio::RecordInput* direct, const IncrementShape& shape,
               DecodedIncrement& out)
      : read_(read), direct_(direct), shape_(shape), d_(out), end_(out.ending) {}

  void run() {
    end_ = DecodeEnding{};
    d_.trains.clear();
    if (!incrementRecord()) return;
    const IncrementShape& n = shape_;
    if (n.NSTATV > 0) {
      if (!whole([&](RecordReader& rd) { takeFirst(rd, d_.CSVC, n.NSTATV); })) return;
      if (!PRVRSV(n.NSTATV)) return;
    }
    if (n.NMOTA > 0 && !whole([&](RecordReader& rd) {
          if (n.full) {
            for (int i = 1; i <= n.NMOTA; ++i) rd.cplx(d_.CMOTA(i)).f32(d_.RMOTA(i)).cplx(d_.MADUM(i));
          } else {
            rd.skip((2 * sizeof(Complex) + sizeof(float)) * static_cast<std::size_t>(n.NMOTA));
          }
        }))
      return;
    if (n.NFEED > 0 && !whole([&](RecordReader& rd) { takeFirst(rd, d_.CFEED, n.NFEED); })) return;
    if (n.NTRANS > 0) {
      // Windings 1 to 3 and the centre tap of one transformer stand together,
      // in the file as in the table.
      const std::size_t bytes = 4 * sizeof(Complex) * static_cast<std::size_t>(n.NTRANS);
      if (!whole([&](RecordReader& rd) {
            if (n.full) rd.raw(d_.TRCUR.first(4 * n.NTRANS).data(), bytes);
            else rd.skip(bytes);
          }))
        return;
    }
    if (n.NMETER > 0 && !whole([&](RecordReader& rd) { takeFirst(rd, d_.CMETER, n.NMETER); })) return;
    end_.reachedTrains = true;
    for (std::int32_t k = 1; k <= d_.NTRINC; ++k)
      if (!train()) return;
  }

 private:
  // Entries 1..n of a table, copied or only passed over.
  template <class Tab>
  void takeFirst(RecordReader& rd, Tab& t, long n) const {
    if (shape_.full)
      readFirst(rd, t, n);
    else
      skipFirst(rd, t, n);
  }

  bool fail(int status) {
    end_.kind = DecodeEnding::kFail;
    end_.status = status;
    return false;
  }

  // A record with an end-of-file branch: false at the end of the file (the
  // group ends there) or at any other failure.
  bool readOrEnd(textio::Record& rec, std::size_t want) { return ended(read_(rec, want)); }
  // The status of such a read: false at the end of the file or a failure.
  bool ended(int status) {
    if (status == textio::ST_EOF) {
      end_.kind = DecodeEnding::kEnd;
      return false;
    }
    if (status != 0) return fail(status);
    return true;
  }

  // A record read where no status is examined: the end of the file fails
  // with 24, a damaged record with its status, a short one with 67.
  template <class F>
  bool whole(F fill) {
    textio::Record rec;
    const int status = read_(rec, bytesWanted(fill));
    if (status == textio::ST_EOF) return fail(textio::ST_EOF_DURING_READ);
    if (status != 0) return fail(status);
    RecordReader rd(rec);
    fill(rd);
    if (rd.status() != 0) return fail(rd.status());
    return true;
  }

  bool incrementRecord() {
    const IncrementShape& n = shape_;
    auto header = [&](RecordReader& rd) {
      rd.i32(d_.INCHD1).i32(d_.INCHD2).i32(d_.NTRINC).i32(d_.INCSEC).f32(d_.TOLVOL);
      rd.i32(d_.IVRLXA).i32(d_.IVRLXB).i32(d_.IVRLXC);
    };
    const std::size_t nodeBytes = sizeof(Complex) * static_cast<std::size_t>(std::max(n.NNODE, 0));
    const std::size_t branchBytes = sizeof(BranchFlow) * static_cast<std::size_t>(std::max(n.NLINK, 0));
    auto fill = [&](RecordReader& rd) {
      header(rd);
      if (n.full) {
        readFirst(rd, d_.flows->VNODE, n.NNODE);
        readFirst(rd, d_.flows->CBRN, n.NLINK);
      } else {
        rd.skip(nodeBytes + branchBytes);
      }
    };
    textio::Record rec;
    const std::size_t want = bytesWanted(fill);
    if (n.full && direct_) {
      // The voltages and currents straight into the flows buffer.
      std::array<std::byte, kHeaderBytes> head;
      const std::span<std::byte> into[] = {
          head,
          std::as_writable_bytes(d_.flows->VNODE.all()).first(nodeBytes),
          std::as_writable_bytes(d_.flows->CBRN.all()).first(branchBytes),
      };
      bool placed = false;
      const int status = direct_->readInto(rec, want, into, placed);
      if (!ended(status)) return false;
      if (placed) {
        RecordReader rd{std::span<const std::byte>(head)};
        header(rd);
        return true;
      }
    } else if (!readOrEnd(rec, want)) {
      return false;
    }
    RecordReader rd(rec);
    fill(rd);
    if (rd.status() != 0) return fail(rd.status());
    return true;
  }

  static constexpr std::size_t kHeaderBytes = 32;  // INCHD1 to IVRLXC

  // A checkpoint record of which `fill` reads the first `want` bytes, read
  // with a status check that covers the end of the file and every failure.
  template <class F>
  bool checkpoint(DecodeEnding::Routine routine, std::size_t want, F fill) {
    textio::Record rec;
    int status = read_(rec, want);
    if (status == 0) {
      RecordReader rd(rec);
      fill(rd);
      status = rd.status();
    }
    if (status == 0) return true;
    end_.routine = routine;
    end_.kind = status == textio::ST_EOF ? DecodeEnding::kCheckpointEnd : DecodeEnding::kCheckpointError;
    end_.status = status;
    return false;
  }

  // The SVC checkpoint record for SVCs 1..count.
  bool PRVRSV(std::int32_t count) {
    auto fill = [&](RecordReader& rd) {
      for (std::int32_t i = 1; i <= count && i <= MAXSVC; ++i) {
        for (int j = 1; j <= 4; ++j) rd.cplx(d_.PRVSVC(i, j));
        rd.f32(d_.PRVSVR(i, 1)).f32(d_.PRVSVR(i, 2));
      }
    };
    return checkpoint(DecodeEnding::kSvc, bytesWanted(fill), fill);
  }

  // One train checkpoint record, of which the fields take the same leading
  // bytes for every train (not measured anew for each).
  static constexpr std::size_t kTrainCheckpointBytes = sizeof(DecodedTrain::PRVTRC) + sizeof(DecodedTrain::PRVTRR);
  bool PRVRTR(DecodedTrain& t) {
    return checkpoint(DecodeEnding::kTrain, kTrainCheckpointBytes, [&](RecordReader& rd) {
      for (Complex& c : t.PRVTRC) rd.cplx(c);
      rd.f32(t.PRVTRR[0]).f32(t.PRVTRR[1]);
    });
  }

  // ITR and the 16 values stored at its slot.
  static constexpr std::size_t kTrainRecordBytes = 68;

  // One train record and its checkpoint record.
  bool train() {
    textio::Record rec;
    if (!readOrEnd(rec, kTrainRecordBytes)) return false;
    RecordReader rd(rec);
    std::int32_t ITR = 0;
    rd.i32(ITR);
    if (rd.status() != 0) return fail(rd.status());
    if (!Table<int, MAXTRN>::inside(ITR)) {
      // The slot indexes every per-train table: refuse it.
      end_.kind = DecodeEnding::kSlotOutside;
      end_.slot = ITR;
      return false;
    }
    if (!shape_.full && ITR <= shape_.I10) return trainFramed(rd);
    DecodedTrain t;
    t.ITR = ITR;
    rd.i32(t.ISPEED).i32(t.NUMRS).i32(t.IPCNTE).f32(t.TEBEU).i32(t.IDELTA);
    rd.cplx(t.CTRAIN).cplx(t.VTRAIN).i32(t.INSIM).i32(t.NPG).i32(t.NS);
    rd.i32(t.LS).i32(t.LSDIST).i32(t.IDGONS).f32(t.AVSPD);
    if (rd.status() != 0) return fail(rd.status());
    if (!PRVRTR(t)) return false;
    d_.trains.push_back(t);
    return true;
  }

  // The rest of a train record of slots 1 to I10 in the first pass, and its
  // checkpoint record: their lengths checked as the fields would be read,
  // nothing kept. The second pass marks those slots absent at its first
  // increment, before anything reads one.
  bool trainFramed(RecordReader& rd) {
    rd.skip(kTrainRecordBytes - sizeof(std::int32_t));
    if (rd.status() != 0) return fail(rd.status());
    return checkpoint(DecodeEnding::kTrain, 0, [](RecordReader& r) { r.skip(kTrainCheckpointBytes); });
  }

  const RecordRead& read_;
  textio::RecordInput* const direct_;  // what read_ reads, where it is a record input
  const IncrementShape& shape_;
  DecodedIncrement& d_;
  DecodeEnding& end_;
};

// Entries 1..n of `from` into `to`.
template <class T, std::size_t N>
void copyFirst(Table<T, N>& to, const Table<T, N>& from, int n) {
  if (n > 0) std::memcpy(to.v.data(), from.v.data(), sizeof(T) * static_cast<std::size_t>(n));
}
template <class T, std::size_t N>
void copyFirst(Table<T, N>& to, RunTable<T, N>& from, int n) {
  if (n > 0) std::memcpy(to.v.data(), from.first(n).data(), sizeof(T) * static_cast<std::size_t>(n));
}

// The train record's values at its slot, then its checkpoint values and the
// scaled fields.
void applyTrain(RunState& st, const DecodedTrain& t) {
  auto& inc = st.inc;
  auto& sim = st.sim;
  const int s = t.ITR;
  sim.ITR = t.ITR;
  sim.ISPEED = t.ISPEED;
  sim.IPCNTE = t.IPCNTE;
  sim.IDELTA = t.IDELTA;
  inc.NUMRS(s) = t.NUMRS;
  inc.TEBEU(s) = t.TEBEU;
  inc.CTRAIN(s) = t.CTRAIN;
  inc.VTRAIN(s) = t.VTRAIN;
  inc.INSIM(s) = t.INSIM;
  inc.NPG(s) = t.NPG;
  inc.NS(s) = t.NS;
  inc.LS(s) = t.LS;
  inc.LSDIST(s) = t.LSDIST;
  inc.IDGONS(s) = t.IDGONS;
  inc.AVSPD(s) = t.AVSPD;
  for (int j = 1; j <= 4; ++j) st.chkpt.PRVTRC(s, j) = t.PRVTRC[static_cast<std::size_t>(j - 1)];
  st.chkpt.PRVTRR(s, 1) = t.PRVTRR[0];
  st.chkpt.PRVTRR(s, 2) = t.PRVTRR[1];
  inc.PCNL(s) = static_cast<float>(t.IPCNTE) / 10000.0f;
  inc.DELTA(s) = static_cast<float>(t.IDELTA) / 10000.0f;
  inc.INSTSPD(s) = static_cast<float>(t.ISPEED) / 100.0f;
}

// The increment record's and the current records' values.
void applyRecords(RunState& st, const IncrementShape& n, DecodedIncrement& d) {
  auto& inc = st.inc;
  inc.INCHD1 = d.INCHD1;
  inc.INCHD2 = d.INCHD2;
  inc.NTRINC = d.NTRINC;
  inc.INCSEC = d.INCSEC;
  st.net.TOLVOL = d.TOLVOL;
  inc.IVRLXA = d.IVRLXA;
  inc.IVRLXB = d.IVRLXB;
  inc.IVRLXC = d.IVRLXC;
  if (n.NSTATV > 0) {
    // The checkpoint values are read in full in both passes.
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= n.NSTATV && i <= MAXSVC; ++i) st.chkpt.PRVSVC(i, j) = d.PRVSVC(i, j);
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= n.NSTATV && i <= MAXSVC; ++i) st.chkpt.PRVSVR(i, j) = d.PRVSVR(i, j);
  }
  if (!n.full) return;
  inc.swapFlows(d.flows);
  PipelineOf(st).columns.reclaim(d.flows);
  copyFirst(inc.CSVC, d.CSVC, n.NSTATV);
  copyFirst(inc.CMOTA, d.CMOTA, n.NMOTA);
  copyFirst(inc.RMOTA, d.RMOTA, n.NMOTA);
  copyFirst(st.sim.MADUM, d.MADUM, n.NMOTA);
  copyFirst(inc.CFEED, d.CFEED, n.NFEED);
  if (n.NTRANS > 0)
    std::memcpy(inc.TRCUR.all().data(), d.TRCUR.first(4 * n.NTRANS).data(),
                4 * sizeof(Complex) * static_cast<std::size_t>(n.NTRANS));
  copyFirst(inc.CMETER, d.CMETER, n.NMETER);
}

// The ending of the run that a checkpoint record's failure gives: the end
// of the file stops the run with 68, any other failure with 67, each after
// the routine's message.
[[noreturn]] void checkpointEnding(textio::Files& f, const DecodeEnding& e) {
  static const textio::Layout svcEnd("(\" *** ROUTINE PRVRSV: FATAL ERROR: END OF FILE IN CHKPT\")");
  static const textio::Layout svcError("(\" *** ROUTINE PRVRSV: ERROR\", I3, \" IN READ\")");
  static const textio::Layout trainEnd("(\" *** ROUTINE PRVRTR: FATAL ERROR: END OF FILE IN CHKPT\")");
  static const textio::Layout trainError("(\" *** ROUTINE PRVRTR: ERROR\", I3, \" IN READ\")");
  const bool svc = e.routine == DecodeEnding::kSvc;
  if (e.kind == DecodeEnding::kCheckpointEnd) {
    f.write(UNIT_LST, svc ? svcEnd : trainEnd);
    f.stop(68);
  }
  f.write(UNIT_LST, svc ? svcError : trainError, {e.status});
  f.stop(67);
}

}  // namespace

void DecodeIncrement(const RecordRead& read, textio::RecordInput* direct, const IncrementShape& shape,
                     DecodedIncrement& out) {
  GroupDecoder(read, direct, shape, out).run();
}

bool ApplyIncrement(RunState& st, const IncrementShape& shape, DecodedIncrement& d) {
  const DecodeEnding& e = d.ending;
  if (e.kind == DecodeEnding::kFault) std::rethrow_exception(d.fault);
  if (e.reachedTrains) {
    applyRecords(st, shape, d);
    if (shape.full) std::ranges::fill(st.inc.INSIM.first(shape.I10), 0);
    for (const DecodedTrain& t : d.trains) applyTrain(st, t);
  }
  auto& f = st.files;
  switch (e.kind) {
    case DecodeEnding::kWhole:
      return true;
    case DecodeEnding::kEnd:
      return false;
    case DecodeEnding::kFail:
      f.fail(e.status, UNIT_YAF);
    case DecodeEnding::kSlotOutside: {
      static const textio::Layout L("(\" *** ROUTINE ReadIncrement: TRAIN SLOT\", I7, \" OUTSIDE 1 TO 30000\")");
      f.write(UNIT_LST, L, {e.slot});
      f.stop(67);
    }
    case DecodeEnding::kCheckpointEnd:
    case DecodeEnding::kCheckpointError:
    case DecodeEnding::kFault:
      break;
  }
  checkpointEnding(f, e);
}

RecordRead ReadsOf(textio::Files& files, int unit) {
  if (textio::RecordInput* in = files.recordInput(unit))
    return [in](textio::Record& rec, std::size_t want) { return in->read(rec, want); };
  return [&files, unit](textio::Record& rec, std::size_t want) { return files.readRecord(unit, rec, want); };
}

namespace {

[[nodiscard]] bool readInLine(RunState& st, bool full) {
  const IncrementShape shape = IncrementShape::of(st.net, full);
  auto d = std::make_unique<DecodedIncrement>();
  // Decoded into the increment values' own buffer, so that what a group cut
  // short leaves unread keeps the values before it; the buffer goes back to
  // them whether or not the group's values are taken.
  st.inc.swapFlows(d->flows);
  PipelineOf(st).columns.reclaim(d->flows, true);
  DecodeIncrement(ReadsOf(st.files, UNIT_YAF), nullptr, shape, *d);
  const DecodeEnding& e = d->ending;
  if (!(shape.full && e.reachedTrains && e.kind != DecodeEnding::kFault)) st.inc.swapFlows(d->flows);
  return ApplyIncrement(st, shape, *d);
}

}  // namespace

bool ReadIncrement(RunState& st) { return readInLine(st, true); }

bool SkimIncrement(RunState& st) { return readInLine(st, false); }

}  // namespace zelk
