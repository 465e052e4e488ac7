#pragma once
// The records of the electrical output file: NetworkDescription,
// IncrementValues and CHKPT, filled by the simulator output reader.
// (Owned by the simfile subsystem.)
//
// Every table has the program's capacity; a read fills the leading entries
// and leaves the others as they were. The tables of the train slots, the
// line sections and the cross references (RunTable) hold only the entries
// the run reaches, the others reading as unfilled; the rest are held whole. Each count keeps the
// value the file gives beside its trusted form, the count clipped to its
// table (Count::n()). Texts that no read has
// filled hold NUL characters.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "common/limits.hpp"
#include "common/numeric.hpp"
#include "common/table.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

// Motor-alternator table MATAB1/MATAB2 (motor alternator, pair 1-2, table
// point): three subscripts, the first varying fastest.
struct MotorAlternatorTable {
  Table<float, static_cast<std::size_t>(MAXMOTA) * 2 * MAXPTS> v;
  float& operator()(int i, int p, int k) { return v(i + MAXMOTA * (p - 1) + 2 * MAXMOTA * (k - 1)); }
  const float& operator()(int i, int p, int k) const { return v(i + MAXMOTA * (p - 1) + 2 * MAXMOTA * (k - 1)); }
};

struct NetworkDescription {
  // --- version record ---
  Text<4> YAFFMT;  // format version; set only when the version record holds the magic

  // --- header record ---
  Count<zelk::MAXNOD> NNODE;   // electrical nodes (values of VNODE per increment)
  Count<zelk::MAXNOD> NIDNOD;  // named nodes (used entries of IDNODE and MODN)
  Count<zelk::MAXFED> NFEED;   // feeders
  Count<zelk::MAXBRN> NLINK;   // branches (current pairs per increment)
  std::int32_t NBAND = 0;   // bandwidth of YMAT
  std::int32_t METRIC = 0;  // 0 imperial, 1 metric
  Count<zelk::MAXTRN, std::int16_t> I10;  // train slots in use, 1 to I10
  Text<8> SIMDAT;           // date of the simulation run
  Text<8> SIMTIM;           // time of the simulation run
  std::int32_t HDRINT = 0;  // not used
  float TSTART = 0;         // start time of the simulation (s)
  float A = 0;              // length of one clock increment (s)
  Text<64> TITLE;           // run title
  Text<8> SIMVER;           // simulator version (NULs made blanks)

  // --- run window, set by the main program ---
  std::int32_t BEGSEC = 0;
  std::int32_t ENDSEC = 0;

  // --- feeders (records 3 and 6) ---
  Table<std::int32_t, MAXFED> NODFED;  // position in the named-node table
  Table<Text<4>, MAXFED> IDFEED;
  Table<Complex, MAXFED> VF;
  Table<Complex, MAXFED> ZF;

  // --- line sections (record 3) ---
  RunTable<std::int32_t, MAXLS> XRLS;
  RunTable<std::int32_t, MAXLS> XRLE;

  // --- named nodes (record 3) ---
  Table<Text<4>, MAXNOD> IDNODE;
  Table<std::int32_t, MAXNOD> MODN;  // electrical node; below 1 = not in the solved network

  // --- branches (record 3) ---
  Table<Text<4>, MAXBRN> IDBRN;
  Table<Complex, MAXBRN> ZBRN;
  Table<std::int32_t, MAXBRN> LBRN;   // feet
  Table<std::int32_t, MAXBRN> MODL;   // 1 reported, -1 left out of train voltage statistics
  Table<std::int32_t, MAXBRN> BRNS;   // feet
  Table<std::int32_t, MAXBRN> NINIT;  // start node (named-node position)
  Table<std::int32_t, MAXBRN> NFIN;   // end node (named-node position)

  // --- cross references (record 4) ---
  RunTable<std::int32_t, MAXXR> XRLSS;
  RunTable<std::int32_t, MAXXR> XRLSE;
  RunTable<std::int32_t, MAXXR> XRBNUM;
  RunTable<std::int32_t, MAXXR> XRBRS;
  RunTable<std::int32_t, MAXXR> XRBRE;

  // --- train slots (records 3 and 5) ---
  RunTable<Text<4>, MAXTRN> TRAINID;
  RunTable<Text<8>, MAXTRN> DBNAME;  // all blanks = no train in the slot
  RunTable<std::int32_t, MAXTRN> ADDPWR;
  RunTable<std::int32_t, MAXTRN> TRNINT;  // not used
  RunTable<float, MAXTRN> APFETD;

  // --- admittance matrix (record 5): the leading ListedAdmittances values,
  // those the listing shows; the rest of the file's matrix is passed over ---
  Table<Complex, MAXYMATLST> YMAT;

  // --- element dimensions of the simulator (record 6) ---
  std::int32_t MAXFXC = 0;
  std::int32_t MAXSVC = 0;
  std::int32_t MAXMTR = 0;
  std::int32_t MAXTFR = 0;
  std::int32_t MAXMA = 0;
  std::int32_t MAXTAB = 0;

  // --- metering points (record 7) ---
  Count<zelk::MAXMET> NMETER;
  Table<Text<4>, MAXMET> IDMETER;
  Table<std::int32_t, MAXMET> NODMET;
  Table<Text<1>, 10000> METTYP;          // not used; the first MAXMTR are filled
  Table2<Text<9>, MAXMET, 4> METBRN;     // (point, branch 1-4)

  // --- fixed capacitors (record 8) ---
  Count<zelk::MAXFIXC> NFIXC;
  Table<Text<4>, MAXFIXC> IDFIXC;
  Table<std::int32_t, MAXFIXC> NODFXC;
  Table<float, MAXFIXC> VFIXC;    // V
  Table<float, MAXFIXC> RFIXC;    // var
  Table<Complex, MAXFIXC> YFIXC;  // mho

  // --- static VAR compensators (record 9) ---
  Count<zelk::MAXSVC> NSTATV;
  Table<Text<4>, zelk::MAXSVC> IDSTAT;
  Table<std::int32_t, zelk::MAXSVC> NODSVC;
  Table<float, zelk::MAXSVC> VSVC;
  Table<float, zelk::MAXSVC> RSVC;
  Table<Text<8>, zelk::MAXSVC> BHTPBANK;

  // --- transformers (record 10) ---
  Count<zelk::MAXTRANS> NTRANS;
  Table<Text<4>, MAXTRANS> IDTRAN;
  Table<Text<1>, MAXTRANS> TTYPE;
  Table2<std::int32_t, MAXTRANS, 4> NODTFR;  // (transformer, winding 1-3 and the fourth node)
  Table2<float, MAXTRANS, 3> TWV;
  Table2<float, MAXTRANS, 3> TWR;
  Table2<float, MAXTRANS, 3> TWX;

  // --- motor alternators (record 11) ---
  Count<zelk::MAXMOTA> NMOTA;
  Table<Text<4>, MAXMOTA> IDMOTA;
  Table<std::int32_t, MAXMOTA> NODMA;
  Table<std::int32_t, MAXMOTA> MODMA;
  Table<float, MAXMOTA> RMA;
  Table<float, MAXMOTA> XMA;
  MotorAlternatorTable MATAB1;  // not used
  MotorAlternatorTable MATAB2;  // not used
  Table<float, MAXMOTA> MAXVMA;  // V

  // --- convergence record (TOLVOL also from every increment record) ---
  std::int32_t ITMAXF = 0;
  std::int32_t IterLimit = 0;
  Text<2> SYSTYP;
  float TOLVOL = 0;
  float VRELXA = 0;  // relaxation factors; the main program sets them per increment
  float VRELXB = 0;
  float VRELXC = 0;
};

// How many leading values of the admittance matrix the listing shows and the
// reader keeps: NNODE x NBAND as 32-bit arithmetic gives the product, 0 when
// that is not positive, at most MAXYMATLST.
inline int ListedAdmittances(const NetworkDescription& n) {
  return ClipCount(WrapMul(n.NNODE.raw(), n.NBAND), MAXYMATLST);
}

// The currents at the start and the end of one branch, side by side as the
// increment record holds them.
struct BranchFlow {
  Complex start;  // CBRNS
  Complex end;    // CBRNE
};

// The node voltages and branch currents of one increment, laid out as its
// increment record holds them, so that the record's bytes can be read
// straight into place.
struct NetworkFlows {
  Table<Complex, MAXNOD> VNODE;    // 1..NNODE
  Table<BranchFlow, MAXBRN> CBRN;  // 1..NLINK
};

// One NetworkFlows of its own, made once: the decoder fills one while the
// increment values hold another, and the two are handed over by swapping
// them, never by copying their values. A copy copies the values. Its memory
// is the system's zeroed pages, not written at its making: a page takes
// room only once the network's voltages and currents reach it (a small
// network touches a few of its 184 KB).
class FlowsBuffer {
 public:
  FlowsBuffer() : p_(make()) {}
  FlowsBuffer(const FlowsBuffer& o) : p_(make()) { *p_ = *o.p_; }
  FlowsBuffer& operator=(const FlowsBuffer& o) {
    *p_ = *o.p_;
    return *this;
  }
  NetworkFlows& operator*() { return *p_; }
  const NetworkFlows& operator*() const { return *p_; }
  NetworkFlows* operator->() { return p_.get(); }
  const NetworkFlows* operator->() const { return p_.get(); }
  void swap(FlowsBuffer& o) noexcept { p_.swap(o.p_); }

 private:
  struct Free {
    void operator()(NetworkFlows* p) const noexcept { std::free(p); }
  };
  // All zero bytes are the tables' start values.
  static NetworkFlows* make() {
    static_assert(std::is_trivially_copyable_v<NetworkFlows> && std::is_trivially_destructible_v<NetworkFlows>);
    void* p = std::calloc(1, sizeof(NetworkFlows));
    if (!p) throw std::bad_alloc();
    return static_cast<NetworkFlows*>(p);
  }
  std::unique_ptr<NetworkFlows, Free> p_;
};

// The values of the increment other than its voltages and currents.
struct IncrementRecords {
  // --- increment record ---
  std::int32_t INCHD1 = 0;  // not used
  std::int32_t INCHD2 = 0;  // not used
  std::int32_t NTRINC = 0;  // train records in this increment
  std::int32_t INCSEC = 0;  // time of the increment (s)
  std::int32_t IVRLXA = 0;  // relaxation factors in thousandths
  std::int32_t IVRLXB = 0;
  std::int32_t IVRLXC = 0;

  // --- current records ---
  Table<Complex, MAXSVC> CSVC;
  Table<Complex, MAXMOTA> CMOTA;
  Table<float, MAXMOTA> RMOTA;  // not used
  Table<Complex, MAXFED> CFEED;
  Table2<Complex, 4, MAXTRANS> TRCUR;  // (winding 1-3 and centre tap, transformer)
  Table<Complex, MAXMET> CMETER;

  // --- train records, per slot ---
  RunTable<std::int32_t, MAXTRN> INSIM;  // 1 or 2 = in the simulation
  RunTable<Complex, MAXTRN> CTRAIN;
  RunTable<Complex, MAXTRN> VTRAIN;
  RunTable<std::int32_t, MAXTRN> NUMRS;  // branch the train is on
  RunTable<std::int32_t, MAXTRN> NPG;    // 1, 2 traction, 3 braking
  RunTable<std::int32_t, MAXTRN> NS;
  RunTable<std::int32_t, MAXTRN> LS;
  RunTable<std::int32_t, MAXTRN> LSDIST;
  RunTable<std::int32_t, MAXTRN> IDGONS;  // distance gone
  RunTable<float, MAXTRN> TEBEU;          // effort used (lbf)
  RunTable<float, MAXTRN> AVSPD;          // average speed (ft/s)
  RunTable<float, MAXTRN> INSTSPD;        // ISPEED / 100
  RunTable<float, MAXTRN> DELTA;          // IDELTA / 10000
  RunTable<float, MAXTRN> PCNL;           // IPCNTE / 10000
};

struct IncrementValues : IncrementRecords {
  // VNODE (1..NNODE), CBRNS and CBRNE (1..NLINK), in the increment's flows
  // buffer.
  const Complex& VNODE(int i) const { return flows_->VNODE(i); }
  const Complex& CBRNS(int i) const { return flows_->CBRN(i).start; }
  const Complex& CBRNE(int i) const { return flows_->CBRN(i).end; }
  Complex& VNODE(int i) { return flows_->VNODE(i); }
  Complex& CBRNS(int i) { return flows_->CBRN(i).start; }
  Complex& CBRNE(int i) { return flows_->CBRN(i).end; }
  const NetworkFlows& flows() const { return *flows_; }
  // A buffer decoded elsewhere becomes the increment's, and the one it
  // held goes back in its place.
  void swapFlows(FlowsBuffer& other) noexcept { flows_.swap(other); }

 private:
  FlowsBuffer flows_;
};

// Checkpoint values: read so that their records are consumed, used by nothing.
struct Chkpt {
  Table2<Complex, MAXSVC, 4> PRVSVC;
  Table2<float, MAXSVC, 2> PRVSVR;
  RunTable2<Complex, MAXTRN, 4> PRVTRC;
  RunTable2<float, MAXTRN, 2> PRVTRR;
};

// Working state of the simulator output reader; it keeps its values from
// one pass to the next.
struct SimfileState {
  Text<100> VERREC;  // the version record
  // Simulator dimensions of the header record: extents of records 3 to 6.
  std::int32_t MAXTRN = 0;
  std::int32_t MAXLS = 0;
  std::int32_t MAXNOD = 0;
  std::int32_t MAXFED = 0;
  std::int32_t MAXBRN = 0;
  std::int32_t MAXXRF = 0;
  float HDRSPR = 0;  // not used
  // Integer fields of the last train record read.
  std::int32_t ITR = 0;
  std::int32_t ISPEED = 0;
  std::int32_t IPCNTE = 0;
  std::int32_t IDELTA = 0;
  Table<Complex, MAXMOTA> MADUM;  // not used
};

}  // namespace zelk
