// ReadNetwork: the network description read back from written files, the
// version-record cases, the convergence record and the table-size stops.

#include <functional>
#include <string>

#include "simfile_fixture.hpp"

namespace zelk::test {
namespace {

// Reads fullScenario's network description in one pass and checks one value from each table
// against what the scenario puts in. The empty listing shows that neither the version check nor
// any record wrote a warning or an error.
TEST_F(SimfileTest, NetworkDescriptionReadsBackAsWritten) {
  use(fullScenario());
  auto r = readNetwork();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(), "");
  const auto& n = st().net;
  EXPECT_EQ(n.YAFFMT.view(), "1.01");
  EXPECT_EQ(n.NNODE.raw(), 3);
  EXPECT_EQ(n.NIDNOD.raw(), 3);
  EXPECT_EQ(n.NFEED.raw(), 1);
  EXPECT_EQ(n.NLINK.raw(), 2);
  EXPECT_EQ(n.NBAND, 2);
  EXPECT_EQ(n.METRIC, 1);
  EXPECT_EQ(n.I10.raw(), 2);
  EXPECT_EQ(n.SIMDAT.view(), "15/12/26");
  EXPECT_EQ(n.A, 10.0f);
  // Header texts are kept byte for byte, except that SIMVER loses its NULs.
  EXPECT_EQ(n.TITLE.view().substr(0, 10), std::string_view("RUN\0TITLE ", 10));
  EXPECT_EQ(n.SIMVER.view(), "V4.2    ");
  EXPECT_EQ(st().sim.MAXFED, 4);
  EXPECT_EQ(n.IDFEED(1).view(), "F1  ");
  EXPECT_EQ(n.IDFEED(4).view(), "    ");  // between count and dimension: stored
  EXPECT_EQ(n.NODFED(1), 1);
  EXPECT_EQ(n.ZF(1), Complex(0.1f, 0.5f));
  EXPECT_EQ(n.XRLE(1), 2);
  EXPECT_EQ(n.IDNODE(3).view(), "N3  ");
  EXPECT_EQ(n.MODN(3), 3);
  // fullScenario sets MAXNOD to 5 but has three nodes, so slot 5 lies inside the dimension but
  // past the count, and its mode reads back as 0.
  EXPECT_EQ(n.MODN(5), 0);
  EXPECT_EQ(n.IDBRN(2).view(), "B2  ");
  EXPECT_EQ(n.ZBRN(2), Complex(0.04f, 0.15f));
  EXPECT_EQ(n.LBRN(2), 4000);
  EXPECT_EQ(n.BRNS(2), 5280);
  EXPECT_EQ(n.NINIT(2), 2);
  EXPECT_EQ(n.NFIN(2), 3);
  EXPECT_EQ(n.APFETD(2), 1.5f);
  EXPECT_EQ(n.XRBNUM(2), 2);
  EXPECT_EQ(n.XRBRE(2), 4000);
  EXPECT_EQ(n.TRAINID(2).view(), "T2  ");
  EXPECT_EQ(n.DBNAME(1).view(), "CLASS90 ");
  EXPECT_EQ(n.DBNAME(3).view(), "        ");
  EXPECT_EQ(n.ADDPWR(2), 7);
  EXPECT_EQ(n.TRNINT(2), 8);
  // Entry 5 lies within the NNODE x NBAND = 3 x 2 = 6 values of the matrix that are kept.
  EXPECT_EQ(n.YMAT(5), Complex(5.0f, -15.0f));
  EXPECT_EQ(n.MAXSVC, 3);
  EXPECT_EQ(n.MAXTAB, 2);
  EXPECT_EQ(n.NMETER.raw(), 1);
  EXPECT_EQ(n.IDMETER(1).view(), "M1  ");
  EXPECT_EQ(n.NODMET(1), 2);
  EXPECT_EQ(n.METTYP(1).view(), "X");
  // The fourth of the meter's branch names, "BRD" in the scenario, read back blank-padded to nine
  // characters.
  EXPECT_EQ(n.METBRN(1, 4).view(), "BRD      ");
  EXPECT_EQ(n.NFIXC.raw(), 1);
  EXPECT_EQ(n.YFIXC(1), Complex(0.0f, 0.002f));
  EXPECT_EQ(n.NSTATV.raw(), 2);
  EXPECT_EQ(n.NODSVC(2), 3);
  EXPECT_EQ(n.RSVC(2), 6.0e6f);
  EXPECT_EQ(n.BHTPBANK(2).view(), "BANK2   ");
  EXPECT_EQ(n.NTRANS.raw(), 2);
  EXPECT_EQ(n.TTYPE(2).view(), "C");
  // Taken from the scenario's node lists: TC's {2,3,0,1} gives 1 in place 4, and TA's {1,2,3,0}
  // gives 3 in place 3.
  EXPECT_EQ(n.NODTFR(2, 4), 1);
  EXPECT_EQ(n.NODTFR(1, 3), 3);
  // The three triples of each transformer fill TWV, TWR and TWX in that order: TWV(2,3) is the
  // third of TC's {11,12,13}, TWR(1,1) the first of TA's {4,5,6}, and TWX(2,2) the second of TC's
  // {17,18,19}.
  EXPECT_EQ(n.TWV(2, 3), 13.0f);
  EXPECT_EQ(n.TWR(1, 1), 4.0f);
  EXPECT_EQ(n.TWX(2, 2), 18.0f);
  EXPECT_EQ(n.NMOTA.raw(), 2);
  EXPECT_EQ(n.IDMOTA(2).view(), "MA2 ");
  EXPECT_EQ(n.MODMA(1), 2);
  // The middle index picks the motor alternator. MATAB1(2,2,1) is 12, the second value of the
  // first pair of MA2's {{11,12},{13,14}}, and MATAB1(1,1,2) is 3, the first value of MA1's second
  // pair.
  EXPECT_EQ(n.MATAB1(2, 2, 1), 12.0f);
  EXPECT_EQ(n.MATAB1(1, 1, 2), 3.0f);
  EXPECT_EQ(n.MATAB2(2, 2, 2), 8.0f);
  EXPECT_EQ(n.MAXVMA(2), 27500.0f);
  EXPECT_EQ(n.ITMAXF, 7);
  EXPECT_EQ(n.IterLimit, 99);
  EXPECT_EQ(n.SYSTYP.view(), "AT");
  EXPECT_EQ(n.TOLVOL, 0.125f);
  EXPECT_EQ(n.VRELXA, 0.9f);
}

// The same file with extra bytes after every record, and with records split
// into continued segments, reads the same.
TEST_F(SimfileTest, LongerRecordsAndContinuedSegmentsReadTheSame) {
  YafFile f(fullScenario());
  // Thirteen extra bytes follow the data of every record, so the reader must skip to each record's
  // end rather than stop where its values end.
  for (auto& rec : f.records) rec.addBytes(13);
  f.at(RecordKind::TrainSlots).split(3);
  // The flagged split frames its segments differently, as the writer test's framing checks show.
  f.at(RecordKind::Header).split(2, true);
  f.at(RecordKind::Train, 2, 1).split(4);
  use(f);
  int n = 0;
  auto r = readAll(n);
  ASSERT_EQ(r.status, 0) << r.err;
  // smallScenario(2) gives two increments, and both are read before the end of the file.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(st().net.SIMVER.view(), "V4.2    ");
  EXPECT_EQ(st().net.YMAT(5), Complex(5.0f, -15.0f));
  EXPECT_EQ(st().net.MAXVMA(2), 27500.0f);
  EXPECT_EQ(st().net.VRELXA, 0.9f);
  // These are the values of the last increment read, the second; the first has INCSEC 3600 in the
  // test without a version record.
  EXPECT_EQ(st().inc.INCSEC, 3610);
  EXPECT_EQ(st().inc.IDGONS(1), 1000 + 3610);
}

// Dimensions of 0, and a negative one, still give a file that reads through to its single
// increment.
TEST_F(SimfileTest, ZeroDimensionsGiveTablesNoValues) {
  auto s = smallScenario(1);
  s.MAXFXC = 0;
  s.MAXMTR = 0;
  s.MAXLS = 0;
  s.MAXXRF = -3;
  YafFile f(s);
  // With MAXFXC 0 the record holds only its 4-byte count, because the writer sizes it as 4 + 24
  // per capacitor.
  EXPECT_EQ(f.at(RecordKind::FixedCapacitors).data.size(), 4u);
  // Cross references take 20 bytes each, and a negative dimension gives an empty record instead of
  // a negative size.
  EXPECT_EQ(f.at(RecordKind::CrossReferences).data.size(), 0u);
  use(f);
  int n = 0;
  auto r = readAll(n);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(st().net.IDNODE(2).view(), "N2  ");
  // The negative dimension is kept as it was read.
  EXPECT_EQ(st().sim.MAXXRF, -3);
}

// The listing text the reader writes each time it reads a file without a version record.
const char kNoMagic[] =
    "\r\n\r\nWarning: input .yaf file does not contain a valid version string; program execution will continue,\r\n"
    "but run is probably invalid.\r\n\r\n\r\n";

TEST_F(SimfileTest, FileWithoutVersionRecordIsReadFromItsHeader) {
  auto s = smallScenario(1);
  s.versionRecord = false;
  use(s);
  ASSERT_EQ(readNetwork().status, 0);
  ASSERT_EQ(readNetworkAgain().status, 0);
  // The warning is written once for each pass, so the rewind and second read give it twice.
  EXPECT_EQ(listing(), std::string(kNoMagic) + kNoMagic);
  // No version text was read, so the format field holds four NULs.
  EXPECT_EQ(st().net.YAFFMT.view(), std::string_view("\0\0\0\0", 4));
  EXPECT_EQ(st().net.IDBRN(2).view(), "B2  ");
  bool eof = false;
  // After a header without a version record, the increments still read.
  ASSERT_EQ(readIncrement(eof).status, 0);
  EXPECT_FALSE(eof);
  EXPECT_EQ(st().inc.INCSEC, 3600);
}

TEST_F(SimfileTest, AnotherFormatVersionWarnsInBothPasses) {
  auto s = smallScenario(1);
  s.version = "1.00";
  use(s);
  ASSERT_EQ(readNetwork().status, 0);
  ASSERT_EQ(readNetworkAgain().status, 0);
  // The received version is printed in place of the expected 1.01.
  const std::string w =
      "\r\n\r\nWarning: expected .yaf format 1.01, but received 1.00; zelk results may therefore be invalid.\r\n\r\n\r\n";
  EXPECT_EQ(listing(), w + w);
  EXPECT_EQ(st().net.YAFFMT.view(), "1.00");
}

TEST_F(SimfileTest, ShortVersionRecordWithMagicGivesReadErrorOnly) {
  YafFile f(smallScenario(1));
  // The version record is cut to 8 bytes. It keeps its leading bytes, so the reader reports a
  // header read error with code 67 yet keeps status 0 and reads the rest of the network.
  f.at(RecordKind::Version).cutTo(8);
  use(f);
  ASSERT_EQ(readNetwork().status, 0);
  EXPECT_EQ(listing(),
            "Error: an i/o error occurred reading the header record from the .yaf file (code    67).\r\n"
            "Likely cause: .yaf file was generated by an old (and incompatible) version of the simulator.\r\n");
  EXPECT_EQ(st().net.NLINK.raw(), 2);
  // The format stays 1.01 although the record was cut.
  EXPECT_EQ(st().net.YAFFMT.view(), "1.01");
}

TEST_F(SimfileTest, EmptyFileEndsTheRunAtTheHeader) {
  run.dir.write("t.yaf", "");
  auto r = readNetwork();
  // An empty file stops the run with status 24, the end-of-file status of unit 82. The listing
  // gives code -1, followed by the warning about the missing version text.
  EXPECT_EQ(r.status, 24);
  EXPECT_NE(r.err.find("(24): end-of-file during read, unit 82"), std::string::npos) << r.err;
  EXPECT_EQ(listing(),
            "Error: an i/o error occurred reading the header record from the .yaf file (code    -1).\r\n"
            "Likely cause: .yaf file was generated by an old (and incompatible) version of the simulator.\r\n" +
                std::string(kNoMagic));
}

TEST_F(SimfileTest, FileEndingInsideTheNetworkEndsTheRun) {
  YafFile f(smallScenario(1));
  // The file ends just before the SVC record, so the read meets the end of the file and stops with
  // 24.
  f.cutAt = f.offsetOf(RecordKind::Svcs);
  use(f);
  EXPECT_EQ(readNetwork().status, 24);

  // A record shorter than its tables (the run above closed every file).
  YafFile g(smallScenario(1));
  // The record is present but shorter than the tables read from it, which gives status 67 instead
  // of 24.
  g.at(RecordKind::NetworkTables).cutTo(20);
  use(g);
  auto r = readNetwork();
  EXPECT_EQ(r.status, 67);
  EXPECT_NE(r.err.find("(67): input statement requires too much data, unit 82"), std::string::npos) << r.err;
}

// The matrix keeps only the values the listing shows (NNODE x NBAND = 6),
// yet a record of it that ends early, among those values or long after
// them, is as short as before.
TEST_F(SimfileTest, AdmittanceMatrixCutShortAnywhereEndsTheRun) {
  // The matrix is taken as the last `matrix` bytes of the train-slots record.
  const std::size_t matrix = sizeof(Complex) * MAXYMAT;
  // The record is cut after three entries (inside the six kept), at half the matrix, and one byte
  // short of its end. Each gives status 67.
  for (const std::size_t keptOfMatrix : {sizeof(Complex) * 3, matrix / 2, matrix - 1}) {
    YafFile f(smallScenario(1));
    auto& rec = f.at(RecordKind::TrainSlots);
    // For example, keeping sizeof(Complex) * 3 leaves the record's leading part plus three matrix
    // entries.
    rec.cutTo(rec.data.size() - matrix + keptOfMatrix);
    use(f);
    auto r = readNetwork();
    EXPECT_EQ(r.status, 67) << keptOfMatrix;
    EXPECT_NE(r.err.find("(67): input statement requires too much data, unit 82"), std::string::npos) << r.err;
  }
}

TEST_F(SimfileTest, ShortConvergenceRecordKeepsTheValuesNotRead) {
  YafFile f(smallScenario(1));
  f.at(RecordKind::Convergence).cutTo(10);
  use(f);
  // Values are set before the read, so the values past the cut can be seen to stay as they were.
  st().net.TOLVOL = 7.5f;
  st().net.VRELXC = 3.0f;
  ASSERT_EQ(readNetwork().status, 0);
  // The short record is only listed, with code 67. The run goes on with status 0.
  EXPECT_EQ(listing(), "ERROR: ITMAXF/IterLimit read error:   67\r\n\r\n");
  // These values come from the part of the record that was kept; TOLVOL and VRELXC are not read,
  // so they keep 7.5 and 3.0.
  EXPECT_EQ(st().net.ITMAXF, 20);
  EXPECT_EQ(st().net.IterLimit, 50);
  EXPECT_EQ(st().net.SYSTYP.view(), "AC");
  EXPECT_EQ(st().net.TOLVOL, 7.5f);
  EXPECT_EQ(st().net.VRELXC, 3.0f);
}

TEST_F(SimfileTest, MissingConvergenceRecordOnlyWarns) {
  // With no increments, removing the convergence record makes the file end there. The listing then
  // gives code -1, the same code an empty file gives, and the status stays 0.
  YafFile f(smallScenario(0));
  f.remove(RecordKind::Convergence);
  use(f);
  ASSERT_EQ(readNetwork().status, 0);
  EXPECT_EQ(listing(), "ERROR: ITMAXF/IterLimit read error:   -1\r\n\r\n");
}

// The listing text expected for a size too large, with the name and the two sizes the case gives.
std::string sizeMessage(std::string_view name, std::string_view sizes) {
  return "\r\nINCOMPATIBLE ARRAY SIZES FOR MAX " + std::string(name) + " : SIMULATOR - " + std::string(sizes) +
         "\r\n JOB HALTED\r\n";
}

// Every dimension and count beyond the program's tables halts the run with
// status 1 after its message; one at its limit passes.
TEST_F(SimfileTest, SizesBeyondTheTablesHaltTheRun) {
  struct Case {
    std::function<void(yaf::Scenario&)> set;
    std::string name;
    std::string sizes;
  };
  // Limits from the messages: 30000 trains and cross references, 15000 sections, 3000 nodes, 1000
  // feeders and transformers, 10000 branches, 100 for the small tables and 50 for the M/A and SVC
  // tables. Sizes below 1000 are right-justified in four columns, as in " 101" and "  51", while
  // wider ones are printed whole.
  const Case cases[] = {
      {[](auto& s) { s.MAXTRN = 30001; }, "TRAIN", "30001   OUTPUT PROGRAM - 30000"},
      {[](auto& s) { s.MAXLS = 15001; }, "L/SECTIONS", "15001   OUTPUT PROGRAM - 15000"},
      {[](auto& s) { s.MAXNOD = 3001; }, "NODES", "3001   OUTPUT PROGRAM - 3000"},
      {[](auto& s) { s.MAXFED = 1001; }, "FEEDERS", "1001   OUTPUT PROGRAM - 1000"},
      {[](auto& s) { s.MAXBRN = 10001; }, "BRANCHES", "10001   OUTPUT PROGRAM - 10000"},
      {[](auto& s) { s.MAXXRF = 30001; }, "X REFERENCES", "30001   OUTPUT PROGRAM - 30000"},
      {[](auto& s) { s.NNODE = 3001; }, "NODES", "3001   OUTPUT PROGRAM - 3000"},
      {[](auto& s) { s.NIDNOD = 123456; }, "NODES", "123456   OUTPUT PROGRAM - 3000"},
      {[](auto& s) { s.NFEED = 1001; }, "FEEDERS", "1001   OUTPUT PROGRAM - 1000"},
      {[](auto& s) { s.NLINK = 10001; }, "BRANCHES", "10001   OUTPUT PROGRAM - 10000"},
      {[](auto& s) { s.I10 = 30001; }, "TRAIN", "30001   OUTPUT PROGRAM - 30000"},
      {[](auto& s) { s.MAXFXC = 101; }, "FIXED CAPACITORS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.MAXSVC = 101; }, "STAT V COMPENSATORS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.MAXMTR = 101; }, "METERING POINTS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.MAXTFR = 1001; }, "TRANSFORMERS", "1001   OUTPUT PROGRAM - 1000"},
      {[](auto& s) { s.MAXMA = 101; }, "MOTOR ALTERNATORS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.MAXTAB = 51; }, "M/A & SVC TABLES", "  51   OUTPUT PROGRAM -   50"},
      {[](auto& s) { s.NMETER = 101; }, "METERING POINTS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.NFIXC = 101; }, "FIXED CAPACITORS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.NSTATV = 101; }, "STAT V COMPENSATORS", " 101   OUTPUT PROGRAM -  100"},
      {[](auto& s) { s.NTRANS = 1001; }, "TRANSFORMERS", "1001   OUTPUT PROGRAM - 1000"},
      {[](auto& s) { s.NMOTA = 101; }, "MOTOR ALTERNATORS", " 101   OUTPUT PROGRAM -  100"},
      // Only the first in the order of the checks is reported.
      {[](auto& s) { s.MAXXRF = 30001; s.MAXLS = 15001; s.NNODE = 4000; }, "L/SECTIONS",
       "15001   OUTPUT PROGRAM - 15000"},
      {[](auto& s) { s.NLINK = 10001; s.MAXFXC = 101; }, "BRANCHES", "10001   OUTPUT PROGRAM - 10000"},
      {[](auto& s) { s.MAXTAB = 51; s.NMETER = 101; }, "M/A & SVC TABLES", "  51   OUTPUT PROGRAM -   50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.sizes);
    // Each case gets a new run, so each halt starts with fresh files and state.
    InProcessRun fresh;
    auto s = smallScenario(1);
    c.set(s);
    YafFile(s).write(fresh.dir / "t.yaf");
    auto r = fresh.call([&](RunState& st) {
      openAndReadNetwork(st, fresh.dir.path());
    });
    // The halt gives status 1 with nothing on the error stream, and the listing holds the message
    // alone.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fresh.dir.read("t.lst"), sizeMessage(c.name, c.sizes));
  }
}

TEST_F(SimfileTest, SizesAtTheirLimitsPass) {
  auto s = smallScenario(1);
  s.MAXTRN = 30000;
  s.I10 = 30000;
  s.MAXNOD = 3000;
  s.MAXTAB = 50;
  s.NMOTA = 100;
  use(s);
  ASSERT_EQ(readNetwork().status, 0);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(st().net.I10.raw(), 30000);
  // The last slot of a 30000-train table exists and reads blank.
  EXPECT_EQ(st().net.DBNAME(30000).view(), "        ");
}

}  // namespace
}  // namespace zelk::test
