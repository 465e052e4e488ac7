// The decoder stage: increments decoded ahead of the main thread take the
// same effects, in the same places, as the increment reader's own reads.

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simfile/first_pass_shares.hpp"
#include "simfile/increment_source.hpp"
#include "textio/record_input.hpp"
#include "simfile_fixture.hpp"
#include "support/increment_state.hpp"

namespace zelk::test {
namespace {

using K = RecordKind;

// Many increments (more than the ring holds), trains coming and going, a
// slot above I10, every kind of current record.
yaf::Scenario manyIncrements() {
  auto s = fullScenario();
  s.I10 = 2;
  s.MAXTRN = 5;
  s.svcs.resize(1);
  s.increments.clear();
  for (int k = 0; k < 23; ++k) {
    yaf::Increment inc = smallIncrement(3600 + 10 * k);
    inc.VNODE.resize(3);
    inc.VNODE[1] = Complex(24000.0f + static_cast<float>(k), -1.0f * static_cast<float>(k));
    inc.CSVC = {{1.0f * static_cast<float>(k), 2}};
    inc.svcCheckpoints = {{{Complex{5, 6}, {7, 8}, {9, 10}, {static_cast<float>(k), 12}}, {13, 14}}};
    inc.motorAlternators = {{{21, 22}, 23, {24, 25}}, {{26, 27}, static_cast<float>(k), {29, 30}}};
    inc.TRCUR = {{Complex{31, 32}, {33, 34}, {35, 36}, {37, 38}}, {Complex{41, 42}, {43, 44}, {45, static_cast<float>(k)}, {47, 48}}};
    inc.CMETER = {{51, static_cast<float>(k)}};
    inc.trains[0].IDGONS = 100 * k;
    if (k % 3 == 0) inc.trains.clear();
    if (k % 4 == 1) {
      inc.trains.push_back(inc.trains.empty() ? smallIncrement(0).trains[0] : inc.trains[0]);
      inc.trains.back().ITR = k % 8 == 1 ? 5 : 2;
      inc.trains.back().ISPEED = 77 * k;
    }
    s.increments.push_back(inc);
  }
  return s;
}

// The run state that both ways of reading compare: the increment values,
// the checkpoints and the reader's own values.
void expectSameState(const RunState& a, const RunState& b) {
  ExpectSameIncrementValues(a, b);
  EXPECT_EQ(std::memcmp(&a.sim, &b.sim, sizeof a.sim), 0);
  EXPECT_EQ(a.net.TOLVOL, b.net.TOLVOL);
}

// Both passes of a run: the stage takes as many increments as the reader
// and ends each pass where it does; in the second pass it leaves after each
// increment what the reader leaves, in the first (spread over the pool on
// eight processors, whose state between increments nothing reads) at its
// end.
TEST(DecoderStage, BothPassesTakeTheReadersEffects) {
  const auto s = manyIncrements();
  test::CoresCalls eight(8);  // outlives the run whose files it closes
  InProcessRun byReader, byStage;
  byStage.calls = &eight;
  YafFile(s).write(byReader.dir / "t.yaf");
  YafFile(s).write(byStage.dir / "t.yaf");
  ASSERT_EQ(byReader.call([&](RunState& st) { openAndReadNetwork(st, byReader.dir.path()); }).status, 0);
  ASSERT_EQ(byStage.call([&](RunState& st) { openAndReadNetwork(st, byStage.dir.path()); }).status, 0);
  RunState& a = byReader.state();
  RunState& b = byStage.state();
  IncrementSource source(b);
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "second pass" : "first pass");
    if (full) {
      for (InProcessRun* r : {&byReader, &byStage}) {
        ASSERT_EQ(r->call([](RunState& st) {
                     st.files.rewind(UNIT_YAF);
                     ReadNetwork(st);
                   }).status,
                  0);
      }
    }
    source.start(full);
    int n = 0;
    for (;;) {
      bool fromReader = false, fromStage = false;
      ASSERT_EQ(byReader.call([&](RunState&) { fromReader = (full ? ReadIncrement : SkimIncrement)(a); }).status, 0);
      ASSERT_EQ(byStage.call([&](RunState&) { fromStage = source.next(); }).status, 0);
      ASSERT_EQ(fromReader, fromStage) << "increment " << n;
      if (full || !fromReader) expectSameState(a, b);
      if (!fromReader) break;
      ++n;
    }
    EXPECT_EQ(n, 23);
  }
  EXPECT_EQ(byReader.dir.read("t.lst"), byStage.dir.read("t.lst"));
}

// The first pass's shares, walked one after the other here: each finds the
// first group of the length of the first increment record that starts in
// it, walks the groups from there to the first that starts past its end,
// and is taken only where the main thread's walk reaches its first group.
TEST(FirstPassShares, EachShareWalksTheGroupsFromTheFirstOfItsShapeThatStartsInIt) {
  using Firsts = std::vector<int>;  // the group each share taken starts at (from 1)
  struct Case {
    std::string what;
    std::function<void(YafFile&)> change;
    std::optional<Firsts> firsts;  // none: not spread
  } cases[] = {
      {"groups of one shape", [](YafFile&) {}, Firsts{8, 13, 19}},
      {"longer increment records from the ninth group on",
       [](YafFile& f) {
         for (int k = 9; k <= 23; ++k) f.at(K::Increment, k).addBytes(8);
       },
       Firsts{}},
      // The first groups after the cuts: each share starts a group later.
      {"a longer increment record now and then",
       [](YafFile& f) {
         for (int k : {6, 8, 13, 19}) f.at(K::Increment, k).addBytes(8);
       },
       Firsts{9, 14, 20}},
      {"increment records in segments now and then",
       [](YafFile& f) {
         for (int k : {6, 8, 13, 19}) f.at(K::Increment, k).split(2);
       },
       Firsts{9, 14, 20}},
      {"the file cut in the last group", [](YafFile& f) { f.cutAt = f.offsetOf(K::Train, 23, 1) + 3; },
       Firsts{8, 13, 19}},
      {"the first increment record in segments", [](YafFile& f) { f.at(K::Increment, 1).split(2); }, std::nullopt},
      {"too few groups to spread", [](YafFile& f) { f.records.resize(f.indexOf(K::Increment, 7)); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    YafFile f(manyIncrements());
    c.change(f);
    // Where each group starts, and where the file ends.
    std::vector<std::uint64_t> groups;
    for (int k = 1; k <= 23; ++k) {
      try {
        groups.push_back(f.offsetOf(K::Increment, k));
      } catch (const std::exception&) {  // removed
        break;
      }
    }
    const std::uint64_t size = f.cutAt.value_or(f.bytes().size());
    InProcessRun r;
    f.write(r.dir / "t.yaf");
    ASSERT_EQ(r.call([&](RunState& st) {
                 openAndReadNetwork(st, r.dir.path());
                 const textio::RecordInput& in = *st.files.recordInput(UNIT_YAF);
                 ASSERT_EQ(in.position(), groups[0]);
                 const IncrementShape shape = IncrementShape::of(st.net, false);
                 std::vector<std::unique_ptr<DecodedIncrement>> owned;
                 std::vector<DecodedIncrement*> buffers;
                 for (int b = 0; b < 6; ++b) buffers.push_back(owned.emplace_back(new DecodedIncrement).get());
                 auto job = FirstPassShares::make(shape, in, groups[0], groups[1], buffers);
                 ASSERT_EQ(job != nullptr, c.firsts.has_value());
                 if (!job) return;
                 std::vector<std::uint64_t> owed;
                 for (int w = 0; w < 3; ++w) job->run(w, 3, owed);
                 // The main thread's walk, group by group from the second.
                 Firsts firsts;
                 for (std::size_t k = 1; k < groups.size();) {
                   const FirstPassShares::Share* share = job->due(groups[k]) ? job->take(groups[k]) : nullptr;
                   if (!share) {
                     ++k;
                     continue;
                   }
                   firsts.push_back(static_cast<int>(k) + 1);
                   ASSERT_FALSE(share->starts.empty());
                   EXPECT_GE(share->starts.front(), share->cut);
                   EXPECT_LT(share->starts.front(), share->limit);
                   for (const std::uint64_t at : share->starts) {
                     ASSERT_LT(k, groups.size());
                     EXPECT_EQ(at, groups[k]);
                     ++k;
                   }
                   // Stopped at the next group (the one cut short too), or
                   // where the file ends.
                   EXPECT_EQ(share->end, k < groups.size() ? groups[k] : size);
                   EXPECT_EQ(share->effects->INCSEC, 3600 + 10 * static_cast<int>(k - 1));
                 }
                 EXPECT_EQ(firsts, *c.firsts);
               }).status,
              0);
  }
}

// A damage to the electrical output file, or a change to its increments.
struct Damage {
  std::string what;
  std::function<void(YafFile&)> damage;
  std::function<void(yaf::Scenario&)> change = [](yaf::Scenario&) {};
};

// Every place where a group can end or fall short.
std::vector<Damage> damagedFiles() {
  return {
      {"end at an increment record", [](YafFile& f) { f.records.resize(f.indexOf(K::Increment, 7)); }},
      {"end at svc currents", [](YafFile& f) { f.records.resize(f.indexOf(K::SvcCurrents, 7)); }},
      {"end at the svc checkpoint", [](YafFile& f) { f.records.resize(f.indexOf(K::SvcCheckpoint, 7)); }},
      {"end at metering currents", [](YafFile& f) { f.records.resize(f.indexOf(K::MeteringCurrents, 6)); }},
      {"end at a train record", [](YafFile& f) { f.records.resize(f.indexOf(K::Train, 6, 2)); }},
      {"end at a train checkpoint", [](YafFile& f) { f.records.resize(f.indexOf(K::TrainCheckpoint, 6, 1)); }},
      {"short svc checkpoint", [](YafFile& f) { f.at(K::SvcCheckpoint, 5).cutTo(30); }},
      {"short train checkpoint", [](YafFile& f) { f.at(K::TrainCheckpoint, 6, 2).cutTo(39); }},
      {"damaged train checkpoint", [](YafFile& f) { f.cutAt = f.offsetOf(K::TrainCheckpoint, 6, 2) + 20; }},
      {"short increment record", [](YafFile& f) { f.at(K::Increment, 8).cutTo(60); }},
      {"short feeder currents", [](YafFile& f) { f.at(K::FeederCurrents, 8).cutTo(7); }},
      {"short train record", [](YafFile& f) { f.at(K::Train, 6, 1).cutTo(64); }},
      {"train slot outside the tables", [](YafFile&) {}, [](yaf::Scenario& s) { s.increments[5].trains[1].ITR = 30001; }},
      {"increment record cut by the end of the file", [](YafFile& f) { f.cutAt = f.offsetOf(K::Increment, 9) + 30; }},
  };
}

// Every place where a group can end or fall short: the stage ends the run,
// or the pass, where the reader does, with its messages and status, in
// either pass (the first spread over the pool), and after the increments
// before the damage have taken effect.
TEST(DecoderStage, EndsAndFailuresComeAtTheirPlace) {
  for (const auto& c : damagedFiles())
    for (bool full : {false, true}) {
      SCOPED_TRACE(c.what + (full ? " (second pass)" : " (first pass)"));
      auto s = manyIncrements();
      c.change(s);
      YafFile f(s);
      c.damage(f);
      test::CoresCalls eight(8);  // the first pass spread over four threads of the pool
      InProcessRun byReader, byStage;
      byStage.calls = &eight;
      f.write(byReader.dir / "t.yaf");
      f.write(byStage.dir / "t.yaf");
      int readerIncrements = 0, stageIncrements = 0;
      auto ra = byReader.call([&](RunState& st) {
        openAndReadNetwork(st, byReader.dir.path());
        while ((full ? ReadIncrement : SkimIncrement)(st)) ++readerIncrements;
        st.files.write(UNIT_LST, textio::Layout::fromRunTimeText("(\"pass over\")"));
      });
      auto rb = byStage.call([&](RunState& st) {
        openAndReadNetwork(st, byStage.dir.path());
        IncrementSource source(st);
        source.start(full);
        while (source.next()) ++stageIncrements;
        st.files.write(UNIT_LST, textio::Layout::fromRunTimeText("(\"pass over\")"));
      });
      EXPECT_EQ(ra.status, rb.status);
      // Standard error names the file: each run has a folder of its own.
      auto inDir = [](std::string err, const InProcessRun& r) {
        const std::string dir = r.dir.path().string();
        for (std::size_t at; (at = err.find(dir)) != std::string::npos;) err.replace(at, dir.size(), "DIR");
        return err;
      };
      EXPECT_EQ(inDir(ra.err, byReader), inDir(rb.err, byStage));
      EXPECT_EQ(readerIncrements, stageIncrements);
      EXPECT_GE(readerIncrements, 4);
      EXPECT_EQ(byReader.dir.read("t.lst"), byStage.dir.read("t.lst"));
      if (ra.status == 0) expectSameState(byReader.state(), byStage.state());
    }
}


// A file changed between the two passes: its groups damaged, moved, more or
// fewer than the first pass noted. The second pass, its groups read at the
// places the first pass noted (two decoders on eight processors), ends the
// run or the pass where the reader does, with the same effects before.
TEST(DecoderStage, GroupsReadAtTheirPlacesEndWhereTheReaderEnds) {
  auto cases = damagedFiles();
  cases.push_back({"no change", [](YafFile&) {}});
  cases.push_back({"a group longer, the ones after it moved", [](YafFile&) {},
                   [](yaf::Scenario& s) { s.increments[3].trains.push_back(s.increments[2].trains[0]); }});
  cases.push_back({"more groups than noted", [](YafFile&) {}, [](yaf::Scenario& s) {
                     for (int k = 0; k < 20; ++k) s.increments.push_back(s.increments[static_cast<std::size_t>(k)]);
                   }});
  cases.push_back({"fewer groups than noted", [](YafFile&) {}, [](yaf::Scenario& s) { s.increments.resize(12); }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = manyIncrements();
    c.change(s);
    YafFile changed(s);
    c.damage(changed);
    test::CoresCalls eight(8);  // outlives the run whose files it closes
    InProcessRun byReader, byStage;
    byStage.calls = &eight;
    for (InProcessRun* r : {&byReader, &byStage}) YafFile(manyIncrements()).write(r->dir / "t.yaf");
    // The first pass over the file as it was, then the change.
    auto firstPass = [&](InProcessRun& r, const std::function<bool(RunState&)>& next) {
      return r.call([&](RunState& st) {
        openAndReadNetwork(st, r.dir.path());
        while (next(st)) {
        }
        changed.write(r.dir / "t.yaf");
        st.files.rewind(UNIT_YAF);
        ReadNetwork(st);
      });
    };
    int readerIncrements = 0, stageIncrements = 0;
    ASSERT_EQ(firstPass(byReader, [](RunState& st) { return SkimIncrement(st); }).status, 0);
    auto ra = byReader.call([&](RunState& st) {
      while (ReadIncrement(st)) ++readerIncrements;
      st.files.write(UNIT_LST, textio::Layout::fromRunTimeText("(\"pass over\")"));
    });
    std::unique_ptr<IncrementSource> source;
    ASSERT_EQ(firstPass(byStage,
                        [&](RunState& st) {
                          if (!source) {
                            source = std::make_unique<IncrementSource>(st);
                            source->start(false);
                          }
                          return source->next();
                        })
                  .status,
              0);
    auto rb = byStage.call([&](RunState& st) {
      // The decoders stop before an ending closes the run's files, as they
      // do when the main program unwinds.
      struct Stop {
        std::unique_ptr<IncrementSource>& source;
        ~Stop() { source.reset(); }
      } stop{source};
      source->start(true);
      while (source->next()) ++stageIncrements;
      st.files.write(UNIT_LST, textio::Layout::fromRunTimeText("(\"pass over\")"));
    });
    EXPECT_EQ(ra.status, rb.status);
    EXPECT_EQ(readerIncrements, stageIncrements);
    EXPECT_EQ(byReader.dir.read("t.lst"), byStage.dir.read("t.lst"));
    if (ra.status == 0) expectSameState(byReader.state(), byStage.state());
  }
}

}  // namespace
}  // namespace zelk::test
