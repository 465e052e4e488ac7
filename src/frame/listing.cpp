// Listings of the electrical output file: the network description once, and
// the raw values of each listed increment, as the file holds them.

#include "frame/listing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "common/helpers.hpp"
#include "common/time_parts.hpp"

namespace zelk {

using textio::Layout;

namespace {

void titleAndNodes(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout H(
      "(/, /, /, /, \"LISTING OF DATA CONTAINED ON ELECTRICAL OUTPUT FILE \", \"FROM SIMULATOR :\", /, /, "
      "\" Simulator interface file format = \", A, /, /, \" Convergence iteration parameters used:\", /, /, "
      "\"    ITMAXF                     = \", I8, /, \"    Iteration limit            = \", I8, /, "
      "\"    System type                = \", A8, /, \"    Voltage tolerance          = \", F8.2, /, "
      "\"    Relaxation factor (trains) = \", F8.2, /, \"    Relaxation factor (SVCs)   = \", F8.2, /, "
      "\"    Relaxation factor (M/As)   = \", F8.2, /, /, /, /, /, \" NNODE =\", I5, /, /, TR8, \"IDNODE\", TR4, "
      "\"MODN\")");
  f.write(UNIT_LST, H,
          {n.YAFFMT.view(), n.ITMAXF, n.IterLimit, n.SYSTYP.view(), n.TOLVOL, n.VRELXA, n.VRELXB, n.VRELXC, n.NNODE.raw()});
  // Only slots with a non-blank IDNODE are listed. Each row keeps its slot number k, so the
  // numbers can have gaps.
  static const Layout R("(I4, TR5, A4, I8)");
  for (int k = 1; k <= n.NIDNOD.n(); ++k)
    if (!n.IDNODE(k).isBlank()) f.write(UNIT_LST, R, {k, n.IDNODE(k).view(), n.MODN(k)});
}

void feedersAndBranches(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout FH("(/, /, /, /, \" NFEED =\", I5, /, /, TR8, \"IDFEED\", TR24, \"VF\", TR27, \"ZF\", /)");
  static const Layout FR("(I4, TR5, I4, TR2, A4, TR5, 2(TR4, \"(\", F12.5, F14.5, \")\"))");
  // The heading prints the stored count, while the rows follow n().
  f.write(UNIT_LST, FH, {n.NFEED.raw()});
  for (int i = 1; i <= n.NFEED.n(); ++i)
    f.write(UNIT_LST, FR, {i, n.NODFED(i), n.IDFEED(i).view(), n.VF(i), n.ZF(i)});

  static const Layout BH(
      "(/, /, /, /, \" NLINK =\", I5, /, /, TR8, \"IDBRN\", TR14, \"ZBRN\", TR15, \"BRNS\", TR7, \"LBRN\", TR4, "
      "\"NINIT\", TR4, \"NFIN\", TR4, \"MODL\", /, TR45, \"(FEET)\", TR5, \"(FEET)\", /)");
  static const Layout BR("(TR1, I4, TR5, A4, TR4, \"(\", F9.5, F11.5, \")\", 2I11, I8, I8, I8)");
  f.write(UNIT_LST, BH, {n.NLINK.raw()});
  for (int b = 1; b <= n.NLINK.n(); ++b)
    f.write(UNIT_LST, BR,
            {b, n.IDBRN(b).view(), n.ZBRN(b), n.BRNS(b), n.LBRN(b), n.NINIT(b), n.NFIN(b), n.MODL(b)});
}

void elements(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout CH(
      "(/, /, /, /, \" NFIXC =\", I4, /, /, TR9, \"IDFIXC\", TR13, \"NODE\", TR12, \"VOLTAGE\", TR14, \"RATING\", "
      "TR17, \"ADMITTANCE\", /, TR46, \"(KV)\", TR15, \"(MVAR)\", TR20, \"(MHO)\")");
  static const Layout CR("(TR1, I4, TR5, A4, TR13, I4, TR14, F6.2, TR14, F6.2, TR11, \"(\", F6.2, F17.5, \")\")");
  f.write(UNIT_LST, CH, {n.NFIXC.raw()});
  for (int c = 1; c <= n.NFIXC.n(); ++c)
    f.write(UNIT_LST, CR,
            {c, n.IDFIXC(c).view(), n.NODFXC(c), n.VFIXC(c) / 1000.0f, n.RFIXC(c) / 1000000.0f, n.YFIXC(c)});

  static const Layout SH(
      "(/, /, /, /, \" NSTATV =\", I4, /, /, TR9, \"IDSTAT\", TR13, \"NODE\", TR12, \"VOLTAGE\", TR14, \"RATING\", "
      "TR15, \"BHTPBANK\", /, TR46, \"(KV)\", TR15, \"(MVAR)\")");
  static const Layout SR("(TR1, I4, TR5, A4, TR13, I4, TR14, F6.2, TR14, F6.2, TR14, A9)");
  f.write(UNIT_LST, SH, {n.NSTATV.raw()});
  for (int s = 1; s <= n.NSTATV.n(); ++s)
    f.write(UNIT_LST, SR,
            {s, n.IDSTAT(s).view(), n.NODSVC(s), n.VSVC(s) / 1000.0f, n.RSVC(s) / 1000000.0f, n.BHTPBANK(s).view()});

  static const Layout MH(
      "(/, /, /, /, \" NMOTA =\", I4, /, /, TR9, \"IDMOTA\", TR13, \"NODE\", TR14, \" MODEL \", TR12, "
      "\"RESISTANCE\", TR12, \"REACTANCE\", TR10, \"MAXVMA (V)\")");
  static const Layout MR("(TR1, I4, TR5, A4, TR13, I4, TR14, I4, TR14, F8.4, TR14, F8.4, TR10, F10.2)");
  f.write(UNIT_LST, MH, {n.NMOTA.raw()});
  for (int m = 1; m <= n.NMOTA.n(); ++m)
    f.write(UNIT_LST, MR, {m, n.IDMOTA(m).view(), n.NODMA(m), n.MODMA(m), n.RMA(m), n.XMA(m), n.MAXVMA(m)});

  static const Layout TH(
      "(/, /, /, /, \" NTRANS =\", I4, /, /, \" IDTRAN TTYPE NODTFR(1,       2,       3, Dummy)\", "
      "\" TWV(  1,      2,      3)\", \" TWX(  1,      2,      3)\", \" TWR(  1,      2,      3)\")");
  // Four node numbers (the fourth a dummy), then three values each of TWV, TWX and TWR.
  static const Layout TR("(TR3, A4, TR5, A1, 4(TR1, I8), TR1, 3(TR1, F10.2), 2(TR1, 3(TR1, F8.2)))");
  f.write(UNIT_LST, TH, {n.NTRANS.raw()});
  for (int t = 1; t <= n.NTRANS.n(); ++t)
    f.write(UNIT_LST, TR,
            {n.IDTRAN(t).view(), n.TTYPE(t).view(), n.NODTFR(t, 1), n.NODTFR(t, 2), n.NODTFR(t, 3), n.NODTFR(t, 4),
             n.TWV(t, 1), n.TWV(t, 2), n.TWV(t, 3), n.TWX(t, 1), n.TWX(t, 2), n.TWX(t, 3), n.TWR(t, 1), n.TWR(t, 2),
             n.TWR(t, 3)});

  static const Layout PH(
      "(/, /, /, /, \" NMETER =\", I4, /, /, TR9, \"IDMETER\", TR11, \"NODE\", TR14, \"BRANCH 1\", TR10, "
      "\"BRANCH 2\", TR10, \"BRANCH 3\", TR10, \"BRANCH 4\")");
  static const Layout PR("(TR1, I4, TR5, A4, TR13, I4, TR14, A9, 3(TR9, A9))");
  f.write(UNIT_LST, PH, {n.NMETER.raw()});
  for (int p = 1; p <= n.NMETER.n(); ++p)
    f.write(UNIT_LST, PR,
            {p, n.IDMETER(p).view(), n.NODMET(p), n.METBRN(p, 1).view(), n.METBRN(p, 2).view(), n.METBRN(p, 3).view(),
             n.METBRN(p, 4).view()});
}

void lineSectionsAndCrossReferences(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout LH("(/, /, /, /, TR8, \"XRLS\", TR6, \"XRLE\", TR24, \"XRLS\", TR6, \"XRLE\", /)");
  static const Layout LR("(I4, I8, I10, I20, I8, I10)");
  f.write(UNIT_LST, LH);
  // Always lists entries 1 to 100, two per row: row 3 shows entries 3 and 53.
  for (int j = 1; j <= 50; ++j) f.write(UNIT_LST, LR, {j, n.XRLS(j), n.XRLE(j), j + 50, n.XRLS(j + 50), n.XRLE(j + 50)});

  static const Layout XH(
      "(/, /, /, /, TR11, \"<----- LINE  SECTION ----->\", TR6, \"<--- ELECTRICAL BRANCH --->\", /, TR3, "
      "2(TR8, \"NO.\", TR6, \"START\", TR8, \"END\"), /, TR3, 2(TR17, \"(ft)\", TR8, \"(ft)\"), /, TR20, \"XRLSS\", "
      "TR7, \"XRLSE\", TR6, \"XRBNUM\", TR4, \"XRBRS\", TR7, \"XRBRE\", /)");
  static const Layout XR("(I4, TR1, 2(I9, 2I12))");
  f.write(UNIT_LST, XH);
  // Beyond the sections both tables hold, every range reads 0 and is not
  // listed.
  const int held = std::min(n.XRLS.size(), n.XRLE.size());
  // For example, section k with XRLS 5 and XRLE 8 gives four rows, for cross-reference entries
  // 5-8, each carrying k in the second column.
  for (int k = 1; k <= held; ++k) {
    const std::int32_t from = n.XRLS(k), to = n.XRLE(k);
    // A zero bound or a reversed range lists nothing.
    if (from == 0 || to == 0 || from > to) continue;
    // Only the entries of the range that the table holds.
    for (std::int32_t e = std::max(from, 1); e <= std::min(to, MAXXR); ++e)
      f.write(UNIT_LST, XR, {e, k, n.XRLSS(e), n.XRLSE(e), n.XRBNUM(e), n.XRBRS(e), n.XRBRE(e)});
  }
}

void admittanceMatrix(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout H(
      "(/, /, /, /, \" NBAND =\", I4, /, /, /, TR30, \"* * * FACTORISED NODAL ADMITTANCE MATRIX * * *\", /, /, /)");
  static const Layout R("(\" Y(\", I5, \"-\", I5, \") :\", 5(\"  (\", F8.3, F10.3, \")  \"))");
  f.write(UNIT_LST, H, {n.NBAND});
  // Five values per row: row r covers entries 5r-4 to min(5r, N). With N = 12 the rows cover 1-5,
  // 6-10 and 11-12. When N is below 1, only the heading appears.
  const std::int32_t N = ListedAdmittances(n);
  textio::Values v;
  for (std::int32_t r = 1; 5 * r - 4 <= N; ++r) {
    const std::int32_t first = 5 * r - 4, last = std::min(5 * r, N);
    // The value list is reused and cleared for each row, so a short last row carries only its own
    // entries.
    v.clear();
    v.emplace_back(first);
    v.emplace_back(last);
    for (std::int32_t i = first; i <= last; ++i) v.emplace_back(n.YMAT(i));
    f.write(UNIT_LST, R, v);
  }
}

void trainSlots(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout H(
      "(/, /, /, /, \"     I10 = \", I6, \"   BEGSEC =\", I8, \"   ENDSEC =\", I8, \"   A =\", F6.2, "
      "\"   METRIC =\", I2, /, /, /, TR11, \"DBNAME\", TR5, \"ADDPWR\", TR5, \"APFETD\", /)");
  static const Layout R("(I4, TR5, A8, I10, F10.2)");
  f.write(UNIT_LST, H, {n.I10.raw(), n.BEGSEC, n.ENDSEC, n.A, n.METRIC});
  // Every slot up to the count is listed, blank DBNAME included.
  for (int t = 1; t <= n.I10.n(); ++t)
    f.write(UNIT_LST, R, {t, n.DBNAME(t).view(), n.ADDPWR(t), n.APFETD(t)});
}

// One node and branch row of the increment listing, 133 characters.
void incrementRow(RunState& st, int i, std::array<char, 133>& line) {
  auto& f = st.files;
  const auto& n = st.net;
  const auto& v = st.inc;
  static const Layout NUMBER("(I33)");
  static const Layout NODE("(A4, I6, TR5, \"(\", F9.2, F11.2, \")\")");
  static const Layout BRANCH("(A4, 2(TR3, \"(\", F9.2, F11.2, \")\"))");
  const std::span<char> all(line);
  // The number is right-justified in columns 1-33. The node part starts at column 37 and the
  // branch part at column 78.
  f.writeInto(all, NUMBER, {i});
  if (i <= n.NIDNOD.n()) {
    // A node outside the solved network (or beyond the voltage table)
    // shows no voltage.
    const std::int32_t m = n.MODN(i);
    const Complex volts = Table<Complex, MAXNOD>::inside(m) ? v.VNODE(m) : Complex{};
    f.writeInto(all.subspan(36), NODE, {n.IDNODE(i).view(), m, volts});
  }
  // Node i and branch i share a row; whichever count is smaller leaves the later rows without its
  // part.
  if (i <= n.NLINK.n()) f.writeInto(all.subspan(77), BRANCH, {n.IDBRN(i).view(), v.CBRNS(i), v.CBRNE(i)});
  static const Layout ROW("(A)");
  // The whole 133-character buffer goes out as one record.
  f.write(UNIT_LST, ROW, {std::string_view(line.data(), line.size())});
}

void trainRows(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  const auto& v = st.inc;
  // No train records (a negative count reads none either).
  if (v.NTRINC <= 0) {
    static const Layout NONE("(\" NO TAVO TRAINS IN SIMULATION AT THIS \", \"INCREMENT\", /)");
    f.write(UNIT_LST, NONE);
    return;
  }
  static const Layout H(
      "(/, \" TRAIN\", TR6, \"VTRAIN\", TR13, \"CTRAIN\", TR7, \"INSIM NPG  NS NUMRS  DELTA  INST SPD  AV SPD\", "
      "\"  TE/BEUSED   PCNLTE/BE\", TR2, \"LS\", TR2, \"LSDIST\", TR2, \"IDGONS\")");
  static const Layout R(
      "(I5, TR2, \"(\", F7.1, F8.1, \")\", TR2, \"(\", F7.1, F8.1, \")\", I4, 2I5, I4, F9.4, F9.2, F9.2, F11.1, A4, "
      "F6.4, I6, I8, I8)");
  f.write(UNIT_LST, H);
  for (int t = 1; t <= n.I10.n(); ++t) {
    // Only trains whose INSIM is 1 or 2 get a row.
    if (v.INSIM(t) != 1 && v.INSIM(t) != 2) continue;
    const int npg = v.NPG(t);
    // NPG 1 or 2 is labelled TE and NPG 3 BE; any other value gets a blank label.
    const std::string_view label = (npg == 1 || npg == 2) ? " TE " : npg == 3 ? " BE " : "    ";
    f.write(UNIT_LST, R,
            {t, v.VTRAIN(t), v.CTRAIN(t), v.INSIM(t), v.NPG(t), v.NS(t), v.NUMRS(t), v.DELTA(t), v.INSTSPD(t),
             v.AVSPD(t), v.TEBEU(t), label, v.PCNL(t), v.LS(t), v.LSDIST(t), v.IDGONS(t)});
  }
}

}  // namespace

void WriteNetworkListing(RunState& st) {
  // The sections are written in this fixed order, and four blank lines close the listing.
  titleAndNodes(st);
  feedersAndBranches(st);
  elements(st);
  lineSectionsAndCrossReferences(st);
  admittanceMatrix(st);
  trainSlots(st);
  static const Layout END("(/, /, /, /)");
  st.files.write(UNIT_LST, END);
}

void WriteIncrementListing(RunState& st) {
  auto& f = st.files;
  const auto& n = st.net;
  static const Layout H(
      "(/, /, \" INCSEC=\", I6, \"   (\", I1, \":\", I2, 2(\".\", I2.2), \")   I\", TR9, \"MODN(I)\", TR6, "
      "\"VNODE(MODN(I))\", TR24, \"CBRNS(I)\", TR12, \"CBRNE(I)\")");
  // The heading shows INCSEC and then its split parts, with the last two parts zero-padded to two
  // digits.
  f.write(UNIT_LST, H, {st.inc.INCSEC, SplitTime(st.inc.INCSEC)});

  // One row per index up to the larger count. For example, 30 nodes and 45 branches give 45 rows,
  // and rows 31-45 carry only a branch.
  const int rows = std::max(n.NIDNOD.n(), n.NLINK.n());
  // With no nodes or branches, both the tolerance line and the rows are left out, but the train
  // section still follows.
  if (rows >= 1) {
    static const Layout TOL("(\"   TOLVOL=\", F5.1, \"   VRELXA/B/C=\", 3F5.2)");
    f.write(UNIT_LST, TOL, {n.TOLVOL, n.VRELXA, n.VRELXB, n.VRELXC});
    // The buffer is zeroed once and reused for every row.
    std::array<char, 133> line{};
    for (int i = 1; i <= rows; ++i) incrementRow(st, i, line);
  }
  trainRows(st);
}

}  // namespace zelk
