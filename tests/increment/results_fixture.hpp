#pragma once
// A run state for the increment results: a small network filled in place,
// the seeds the main program sets before the increment loop, and the report
// files opened directly in a temporary folder (so they hold no run header).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_state.hpp"
#include "textio/files.hpp"

namespace zelk::increment_test {

// A line built from texts placed at 1-based columns, blanks between them.
inline std::string cols(std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string line;
  for (const auto& [col, text] : parts) {
    const std::size_t at = static_cast<std::size_t>(col - 1);
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line;
}

class ResultsFixture : public ::testing::Test {
 protected:
  std::ostringstream out, err;
  std::unique_ptr<RunState> st;
  std::filesystem::path dir;

  void SetUp() override {
    st = std::make_unique<RunState>(out, err);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("zelk_increment_") + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    seed();
  }

  void TearDown() override {
    st.reset();
    std::filesystem::remove_all(dir);
  }

  // The start values the main program gives before the first increment.
  void seed() {
    Accumulators& acc = st->acc;
    acc.NVMIN.fill(999999.0f);
    acc.NVMAX.fill(-999999.0f);
    acc.TVMIN.fill(999999.0f);
    acc.TVMAX.fill(-999999.0f);
    acc.BSMAX.fill(-999999.0f);
    acc.BEMAX.fill(-999999.0f);
    st->per.RMSWT = -0.5f;
  }

  std::string path(std::string_view name) const { return (dir / name).string(); }

  void openUnit(int unit) {
    ASSERT_EQ(0, st->files.open(unit, path("unit" + std::to_string(unit)), textio::OpenMode::New,
                                textio::FileKind::Text));
  }

  // The lines of a file opened by openUnit, each of which must end with CR LF.
  std::vector<std::string> lines(int unit) {
    st->files.flushAll();
    std::ifstream in(dir / ("unit" + std::to_string(unit)), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> result;
    std::size_t pos = 0;
    while (pos < all.size()) {
      const std::size_t end = all.find("\r\n", pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "line without CR LF: " << all.substr(pos);
        break;
      }
      result.push_back(all.substr(pos, end - pos));
      pos = end + 2;
    }
    return result;
  }

  // --- the network, filled in place ---
  void addNode(std::string_view id, int modn, Complex v = {}) {
    NetworkDescription& net = st->net;
    const int p = ++net.NIDNOD;
    net.IDNODE(p) = id;
    net.MODN(p) = modn;
    if (modn >= 1) {
      if (modn > net.NNODE) net.NNODE = modn;
      st->inc.VNODE(modn) = v;
    }
  }
  int addBranch(std::string_view id, int modl, int from, int to, Complex cs = {}, Complex ce = {}) {
    NetworkDescription& net = st->net;
    const int j = ++net.NLINK;
    net.IDBRN(j) = id;
    net.MODL(j) = modl;
    net.NINIT(j) = from;
    net.NFIN(j) = to;
    st->inc.CBRNS(j) = cs;
    st->inc.CBRNE(j) = ce;
    return j;
  }
  int addFeeder(std::string_view id, int node, Complex i) {
    NetworkDescription& net = st->net;
    const int k = ++net.NFEED;
    net.IDFEED(k) = id;
    net.NODFED(k) = node;
    st->inc.CFEED(k) = i;
    return k;
  }
  int addSvc(std::string_view id, int node, Complex i) {
    NetworkDescription& net = st->net;
    const int k = ++net.NSTATV;
    net.IDSTAT(k) = id;
    net.NODSVC(k) = node;
    st->inc.CSVC(k) = i;
    return k;
  }
  int addTransformer(std::string_view id, char type, int node1, std::initializer_list<Complex> currents) {
    NetworkDescription& net = st->net;
    const int n = ++net.NTRANS;
    net.IDTRAN(n) = id;
    net.TTYPE(n) = std::string_view(&type, 1);
    net.NODTFR(n, 1) = node1;
    int w = 0;
    for (Complex c : currents) st->inc.TRCUR(++w, n) = c;
    return n;
  }
  // A train in the simulation at this increment.
  void setTrain(int i, Complex v, Complex c, int branch, float speed, float pcnl = 0.0f, int npg = 3) {
    IncrementValues& inc = st->inc;
    if (i > st->net.I10) st->net.I10 = static_cast<std::int16_t>(i);
    inc.INSIM(i) = 1;
    inc.VTRAIN(i) = v;
    inc.CTRAIN(i) = c;
    inc.NUMRS(i) = branch;
    inc.INSTSPD(i) = speed;
    inc.PCNL(i) = pcnl;
    inc.NPG(i) = npg;
  }
};

}  // namespace zelk::increment_test
