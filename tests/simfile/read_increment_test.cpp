// ReadIncrement, PRVRSV and PRVRTR: increment groups read back as written,
// the train slots, and every place where the file may end or fall short.

#include <cstring>
#include <functional>
#include <string>

#include "simfile_fixture.hpp"
#include "support/increment_state.hpp"

namespace zelk::test {
namespace {

yaf::TrainRecord train(std::int32_t slot, std::int32_t gone) {
  yaf::TrainRecord t = smallIncrement(0).trains[0];
  t.ITR = slot;
  t.IDGONS = gone;
  return t;
}

// fullScenario with every current record filled and two train records in
// the first increment.
yaf::Scenario currentsScenario() {
  auto s = fullScenario();
  auto& inc = s.increments[0];
  inc.INCHD1 = 11;
  inc.INCHD2 = 12;
  inc.CSVC = {{1, 2}, {3, 4}};
  inc.svcCheckpoints = {{{Complex{5, 6}, {7, 8}, {9, 10}, {11, 12}}, {13, 14}}, {{}, {15, 16}}};
  inc.motorAlternators = {{{21, 22}, 23, {24, 25}}, {{26, 27}, 28, {29, 30}}};
  inc.TRCUR = {{Complex{31, 32}, {33, 34}, {35, 36}, {37, 38}}, {Complex{41, 42}, {43, 44}, {45, 46}, {47, 48}}};
  inc.CMETER = {{51, 52}};
  auto& t = inc.trains[0];
  t.ISPEED = 1234;
  t.IPCNTE = 9990;
  t.IDELTA = -2500;
  t.NPG = 3;
  t.LS = 4;
  t.PRVTRC = {Complex{61, 62}, {63, 64}, {65, 66}, {67, 68}};
  t.PRVTRR = {69, 70};
  inc.trains.push_back(train(2, 777));
  return s;
}

TEST_F(SimfileTest, IncrementValuesReadBackAsWritten) {
  use(currentsScenario());
  bool eof = false;
  ASSERT_EQ(readNetwork().status, 0);
  auto r = readIncrement(eof);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(eof);
  const auto& v = st().inc;
  const auto& c = st().chkpt;
  EXPECT_EQ(v.INCHD1, 11);
  EXPECT_EQ(v.INCHD2, 12);
  EXPECT_EQ(v.NTRINC, 2);
  EXPECT_EQ(v.INCSEC, 3600);
  EXPECT_EQ(st().net.TOLVOL, 0.25f);  // the increment's value replaces the convergence record's
  EXPECT_EQ(v.IVRLXA, 1000);
  EXPECT_EQ(v.IVRLXC, 800);
  EXPECT_EQ(v.VNODE(3), Complex(24000, -300));
  EXPECT_EQ(v.CBRNS(2), Complex(120, -10));
  EXPECT_EQ(v.CBRNE(1), Complex(-295, 38));
  EXPECT_EQ(v.CBRNE(2), Complex(-118, 9));
  EXPECT_EQ(v.CSVC(2), Complex(3, 4));
  EXPECT_EQ(c.PRVSVC(1, 4), Complex(11, 12));
  EXPECT_EQ(c.PRVSVR(1, 2), 14.0f);
  EXPECT_EQ(c.PRVSVR(2, 1), 15.0f);
  EXPECT_EQ(v.CMOTA(2), Complex(26, 27));
  EXPECT_EQ(v.RMOTA(2), 28.0f);
  EXPECT_EQ(st().sim.MADUM(1), Complex(24, 25));
  EXPECT_EQ(v.CFEED(1), Complex(310, -45));
  EXPECT_EQ(v.TRCUR(4, 1), Complex(37, 38));
  EXPECT_EQ(v.TRCUR(1, 2), Complex(41, 42));
  EXPECT_EQ(v.CMETER(1), Complex(51, 52));
  EXPECT_EQ(v.INSIM(1), 1);
  EXPECT_EQ(v.NUMRS(1), 1);
  EXPECT_EQ(v.TEBEU(1), 12000.0f);
  EXPECT_EQ(v.CTRAIN(1), Complex(180, -30));
  EXPECT_EQ(v.VTRAIN(1), Complex(24700, -120));
  EXPECT_EQ(v.NPG(1), 3);
  EXPECT_EQ(v.LS(1), 4);
  EXPECT_EQ(v.LSDIST(1), 500);
  EXPECT_EQ(v.AVSPD(1), 24.5f);
  EXPECT_EQ(v.INSTSPD(1), 12.34f);
  EXPECT_EQ(v.PCNL(1), 0.999f);
  EXPECT_EQ(v.DELTA(1), -0.25f);
  EXPECT_EQ(c.PRVTRC(1, 3), Complex(65, 66));
  EXPECT_EQ(c.PRVTRR(1, 2), 70.0f);
  EXPECT_EQ(v.IDGONS(2), 777);
  EXPECT_EQ(st().sim.ITR, 2);
}

// Slots without a record keep their values with INSIM 0; a second record
// for a slot stands; a slot above I10 is stored and never cleared.
TEST_F(SimfileTest, TrainSlotsAcrossIncrements) {
  auto s = smallScenario(3);
  s.I10 = 2;
  s.MAXTRN = 5;
  s.increments[0].trains = {train(1, 100), train(2, 200), train(5, 500)};
  s.increments[1].trains = {train(2, 210), train(2, 220)};
  s.increments[1].trains[1].INSIM = 2;
  s.increments[2].trains = {};
  s.increments[2].NTRINC = -4;
  use(s);
  ASSERT_EQ(readNetwork().status, 0);
  bool eof = false;
  ASSERT_EQ(readIncrement(eof).status, 0);
  const auto& v = st().inc;
  EXPECT_EQ(v.IDGONS(5), 500);
  ASSERT_EQ(readIncrement(eof).status, 0);
  EXPECT_EQ(v.INSIM(1), 0);
  EXPECT_EQ(v.IDGONS(1), 100);
  EXPECT_EQ(v.VTRAIN(1), Complex(24700, -120));
  EXPECT_EQ(v.INSIM(2), 2);
  EXPECT_EQ(v.IDGONS(2), 220);
  EXPECT_EQ(v.INSIM(5), 1);
  ASSERT_EQ(readIncrement(eof).status, 0);
  EXPECT_FALSE(eof);
  EXPECT_EQ(v.INCSEC, 3620);
  EXPECT_EQ(v.INSIM(1), 0);
  EXPECT_EQ(v.INSIM(2), 0);
  EXPECT_EQ(v.IDGONS(2), 220);
  EXPECT_EQ(v.INSIM(5), 1);
  ASSERT_EQ(readIncrement(eof).status, 0);
  EXPECT_TRUE(eof);
  EXPECT_EQ(v.INCSEC, 3620);
}

TEST_F(SimfileTest, TrainSlotOutsideTheTablesStopsTheRun) {
  for (std::int32_t slot : {0, -3, 30001}) {
    SCOPED_TRACE(slot);
    InProcessRun fresh;
    auto s = smallScenario(1);
    s.increments[0].trains[0].ITR = slot;
    YafFile(s).write(fresh.dir / "t.yaf");
    auto r = fresh.call([&](RunState& st) {
      openAndReadNetwork(st, fresh.dir.path());
      EXPECT_FALSE(ReadIncrement(st)) << "the run must end inside the read";
    });
    EXPECT_EQ(r.status, 67);
    EXPECT_EQ(r.err, "67\r\n");
    std::string n = std::to_string(slot);
    EXPECT_EQ(fresh.dir.read("t.lst"),
              " *** ROUTINE ReadIncrement: TRAIN SLOT" + std::string(7 - n.size(), ' ') + n + " OUTSIDE 1 TO 30000\r\n");
  }
}

// Where the file ends or falls short inside an increment group.
TEST_F(SimfileTest, EndsAndFailuresInsideAnIncrementGroup) {
  using K = RecordKind;
  struct Case {
    std::string what;
    std::function<void(YafFile&)> damage;
    int status;
    std::string listing;
    std::string err;  // a part of standard error
    bool eof = false;
  };
  auto endAt = [](K k, int train = 0) {
    return [=](YafFile& f) { f.records.resize(f.indexOf(k, 1, train)); };
  };
  const std::string prvrsvEnd = " *** ROUTINE PRVRSV: FATAL ERROR: END OF FILE IN CHKPT\r\n";
  const std::string prvrtrEnd = " *** ROUTINE PRVRTR: FATAL ERROR: END OF FILE IN CHKPT\r\n";
  const Case cases[] = {
      {"increment record", endAt(K::Increment), 0, "", "", true},
      {"svc currents", endAt(K::SvcCurrents), 24, "", "(24): end-of-file during read, unit 82"},
      {"svc checkpoint", endAt(K::SvcCheckpoint), 68, prvrsvEnd, "68\r\n"},
      {"motor-alternator currents", endAt(K::MotorAlternatorCurrents), 24, "", "(24)"},
      {"feeder currents", endAt(K::FeederCurrents), 24, "", "(24)"},
      {"transformer currents", endAt(K::TransformerCurrents), 24, "", "(24)"},
      {"metering currents", endAt(K::MeteringCurrents), 24, "", "(24)"},
      {"second train record", endAt(K::Train, 2), 0, "", "", true},
      {"train checkpoint", endAt(K::TrainCheckpoint, 1), 68, prvrtrEnd, "68\r\n"},
      {"short svc checkpoint", [](YafFile& f) { f.at(K::SvcCheckpoint, 1).cutTo(79); }, 67,
       " *** ROUTINE PRVRSV: ERROR 67 IN READ\r\n", "67\r\n"},
      {"short train checkpoint", [](YafFile& f) { f.at(K::TrainCheckpoint, 1, 2).cutTo(39); }, 67,
       " *** ROUTINE PRVRTR: ERROR 67 IN READ\r\n", "67\r\n"},
      {"damaged train checkpoint", [](YafFile& f) { f.cutAt = f.offsetOf(K::TrainCheckpoint, 1, 2) + 20; }, 67,
       " *** ROUTINE PRVRTR: ERROR 39 IN READ\r\n", "67\r\n"},
      {"short increment record", [](YafFile& f) { f.at(K::Increment, 1).cutTo(60); }, 67, "",
       "(67): input statement requires too much data, unit 82"},
      {"short feeder currents", [](YafFile& f) { f.at(K::FeederCurrents, 1).cutTo(7); }, 67, "", "(67)"},
      {"short train record", [](YafFile& f) { f.at(K::Train, 1, 1).cutTo(64); }, 67, "", "(67)"},
      {"increment record cut by the end of the file",
       [](YafFile& f) { f.cutAt = f.offsetOf(K::Increment, 1) + 30; }, 39, "", "(39): error during read"},
  };
  // The skim of the first pass must end and fail exactly where reading does.
  for (const auto& c : cases)
    for (bool skim : {false, true}) {
    SCOPED_TRACE(c.what + (skim ? " (skim)" : ""));
    InProcessRun fresh;
    YafFile f(currentsScenario());
    f.records.resize(f.indexOf(K::Increment, 2));  // one increment group
    c.damage(f);
    f.write(fresh.dir / "t.yaf");
    bool eof = false;
    int calls = 0;
    auto r = fresh.call([&](RunState& st) {
      openAndReadNetwork(st, fresh.dir.path());
      st.inc.INCSEC = -5;
      ++calls;
      eof = !(skim ? SkimIncrement : ReadIncrement)(st);
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(eof, c.eof);
    EXPECT_EQ(fresh.dir.read("t.lst"), c.listing);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 0) {
      // An end at the increment record changes nothing; one at a train
      // record keeps what was read of the group.
      const auto& v = fresh.state().inc;
      if (c.what == "increment record") {
        EXPECT_EQ(v.INCSEC, -5);
        EXPECT_EQ(v.INSIM(1), 0);
      } else {
        // The skim keeps nothing of slots 1 to I10 (slot 1 here).
        EXPECT_EQ(v.INCSEC, 3600);
        EXPECT_EQ(v.INSIM(1), skim ? 0 : 1);
        EXPECT_EQ(v.INSTSPD(1), skim ? 0.0f : 12.34f);
        EXPECT_EQ(v.CMETER(1), skim ? Complex{} : Complex(51, 52));
      }
    }
  }
}

// The values of the train slots 1 to I10 that an increment marked absent
// (INSIM 0), cleared: nothing reads them until a train record fills the
// slot again.
void clearAbsentSlots(RunState& st) {
  auto& v = st.inc;
  for (int t = 1; t <= st.net.I10.n(); ++t) {
    if (v.INSIM(t) != 0) continue;
    v.CTRAIN(t) = v.VTRAIN(t) = Complex{};
    v.NUMRS(t) = v.NPG(t) = v.NS(t) = v.LS(t) = v.LSDIST(t) = v.IDGONS(t) = 0;
    v.TEBEU(t) = v.AVSPD(t) = v.INSTSPD(t) = v.DELTA(t) = v.PCNL(t) = 0;
    for (int j = 1; j <= 4; ++j) st.chkpt.PRVTRC(t, j) = Complex{};
    st.chkpt.PRVTRR(t, 1) = st.chkpt.PRVTRR(t, 2) = 0;
  }
}

// The first pass skims the file, the second reads it. Whatever the skim
// leaves (a slot above I10 that is never cleared, checkpoints, the last
// header values) must be what a first pass reading in full would leave,
// once the second pass has read its first increment: then the reader state
// is the same but for the slots 1 to I10 that increment marks absent (the
// skim keeps nothing of those slots).
TEST_F(SimfileTest, SkimmedFirstPassLeavesTheStateOfAFullOne) {
  auto s = currentsScenario();
  s.I10 = 2;
  s.MAXTRN = 5;
  s.increments.resize(1);
  s.increments.push_back(s.increments[0]);
  s.increments.push_back(s.increments[0]);
  auto& late = s.increments[2];
  late.INCSEC = 3620;
  late.TOLVOL = 0.5f;
  late.VNODE[0] = Complex(1, 2);
  late.CMETER = {{7, 9}};
  late.trains = {train(5, 5000), train(2, 2000)};
  late.trains[0].PRVTRC = {Complex{81, 82}, {83, 84}, {85, 86}, {87, 88}};
  s.increments[1].trains = {train(1, 1000)};
  s.increments[0].trains = {train(2, 20)};
  use(s);

  auto twoPasses = [&](InProcessRun& r, bool skim) {
    YafFile(s).write(r.dir / "t.yaf");
    return r.call([&](RunState& st) {
      openAndReadNetwork(st, r.dir.path());
      while ((skim ? SkimIncrement : ReadIncrement)(st)) {
      }
      st.files.rewind(UNIT_YAF);
      ReadNetwork(st);
      EXPECT_TRUE(ReadIncrement(st));
    });
  };
  InProcessRun full, skimmed;
  ASSERT_EQ(twoPasses(full, false).status, 0);
  ASSERT_EQ(twoPasses(skimmed, true).status, 0);
  RunState& a = full.state();
  RunState& b = skimmed.state();
  EXPECT_EQ(b.inc.INSIM(5), 1);
  EXPECT_EQ(b.inc.IDGONS(5), 5000);
  EXPECT_EQ(b.chkpt.PRVTRC(5, 4), Complex(87, 88));
  EXPECT_EQ(b.inc.INSIM(1), 0);
  EXPECT_EQ(a.inc.IDGONS(1), 1000);
  EXPECT_EQ(b.inc.IDGONS(2), 20);
  clearAbsentSlots(a);
  clearAbsentSlots(b);
  EXPECT_EQ(b.inc.CMETER(1), Complex(51, 52));
  EXPECT_EQ(b.net.TOLVOL, a.net.TOLVOL);
  EXPECT_EQ(b.sim.ITR, a.sim.ITR);
  EXPECT_EQ(b.sim.ISPEED, a.sim.ISPEED);
  ExpectSameIncrementValues(a, b);
  EXPECT_EQ(std::memcmp(&a.sim.MADUM, &b.sim.MADUM, sizeof a.sim.MADUM), 0);
  EXPECT_EQ(full.dir.read("t.lst"), skimmed.dir.read("t.lst"));
}

}  // namespace
}  // namespace zelk::test
