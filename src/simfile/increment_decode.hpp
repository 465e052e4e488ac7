#pragma once
// One increment group decoded from the bytes of its records into a buffer of
// its own, apart from what it does to the run: the decoding reads and
// checks, and says how it ended; the effects (the increment values
// overwritten, the train slots marked absent and filled, the messages and
// endings of the run) come after, on the thread that owns the run state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "common/network.hpp"
#include "textio/records.hpp"

namespace zelk::textio {
class RecordInput;
}  // namespace zelk::textio

namespace zelk {

// The counts of the network that the increment groups run over, clipped to
// their tables, and whether the voltages and currents are wanted (the
// second pass) or only framed and measured (the first).
struct IncrementShape {
  int NNODE = 0, NLINK = 0, NSTATV = 0, NMOTA = 0, NFEED = 0, NTRANS = 0, NMETER = 0;
  int I10 = 0;
  bool full = true;
  static IncrementShape of(const NetworkDescription& net, bool full);
};

// One train record with its checkpoint record, as read.
struct DecodedTrain {
  std::int32_t ITR = 0, ISPEED = 0, NUMRS = 0, IPCNTE = 0;
  float TEBEU = 0;
  std::int32_t IDELTA = 0;
  Complex CTRAIN, VTRAIN;
  std::int32_t INSIM = 0, NPG = 0, NS = 0, LS = 0, LSDIST = 0, IDGONS = 0;
  float AVSPD = 0;
  std::array<Complex, 4> PRVTRC{};
  std::array<float, 2> PRVTRR{};
};

// How the decoding of a group ended, and where.
struct DecodeEnding {
  enum Kind : std::uint8_t {
    kWhole,            // the group read whole
    kEnd,              // the end of the file where the increment record or a train record would start
    kFail,             // a read without a status check failed: the run ends with `status`
    kSlotOutside,      // a train record's slot lies outside the tables (`slot`)
    kCheckpointEnd,    // the end of the file in a checkpoint record
    kCheckpointError,  // another failure of a checkpoint record (`status`)
    kFault,            // the decoding itself failed (memory): rethrown where the effects are done
  };
  enum Routine : std::uint8_t { kSvc, kTrain };
  Kind kind = kWhole;
  Routine routine = kSvc;  // the checkpoint record of kCheckpointEnd and kCheckpointError
  int status = 0;
  std::int32_t slot = 0;
  // The increment record and the current records were read whole: their
  // values, the absent train slots and the train records before the ending
  // take effect before it.
  bool reachedTrains = false;
};

// The values of one increment group, in the order of its records.
struct DecodedIncrement {
  std::int32_t INCHD1 = 0, INCHD2 = 0, NTRINC = 0, INCSEC = 0;
  float TOLVOL = 0;
  std::int32_t IVRLXA = 0, IVRLXB = 0, IVRLXC = 0;
  // VNODE, CBRNS and CBRNE: the buffer that the group's values are decoded
  // into when the shape wants them; the increment values take it in a swap
  // for the one they held.
  FlowsBuffer flows;
  Table<Complex, MAXSVC> CSVC;
  Table2<Complex, MAXSVC, 4> PRVSVC;
  Table2<float, MAXSVC, 2> PRVSVR;
  Table<Complex, MAXMOTA> CMOTA;
  Table<float, MAXMOTA> RMOTA;
  Table<Complex, MAXMOTA> MADUM;
  RunTable<Complex, MAXFED> CFEED;
  RunTable<Complex, 4 * MAXTRANS> TRCUR;  // windings 1-3 and the centre tap of each transformer in turn
  Table<Complex, MAXMET> CMETER;
  std::vector<DecodedTrain> trains;  // the train records read whole, in file order
  DecodeEnding ending;
  std::uint64_t endsAt = 0;  // the file offset after the group's records, where it is known
  std::exception_ptr fault;  // what a kFault ending carries
};

// Reads the next record, keeping no more than its first `want` bytes: 0, -1
// at the end of the file, or the status of a damaged record.
using RecordRead = std::function<int(textio::Record&, std::size_t)>;

// Decodes the next increment group from `read` into `out` (its voltages and
// currents into out.flows, which a full shape needs), reading exactly
// the records, and making exactly the length checks, that the increment
// reader makes, in its order, up to the first ending. Touches nothing else.
// `direct`, where `read` reads a record input, is that record input: the
// increment record's voltages and currents are then read straight into
// out.flows.
void DecodeIncrement(const RecordRead& read, textio::RecordInput* direct, const IncrementShape& shape,
                     DecodedIncrement& out);

}  // namespace zelk
