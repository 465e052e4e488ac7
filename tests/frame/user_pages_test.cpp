// The pages a user reads: the manual pages render clean; the program's exit
// statuses are the README's, row for row, and those of the usage text; the
// README's command for a study of many runs runs as printed, and the manual
// page shows the same command; the control file's page names the cards of
// the reader's table and no other, and its example runs.

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/keycards.hpp"
#include "support/run_support.hpp"
#include "support/yaf_writer.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readSource(const std::string& name) {
  std::ifstream in(fs::path(ZELK_SOURCE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The standard output and exit status of a shell command.
struct Shell {
  int status = -1;
  std::string out;
};
Shell shell(const std::string& command) {
  Shell r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// The lines of the section `heading` of the README ("## heading") or of the
// manual page (".SH heading").
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines) {
    const bool head = l.rfind("## ", 0) == 0 || l.rfind(".SH ", 0) == 0;
    if (head) {
      in = l == "## " + heading || l == ".SH " + heading || l == ".SH \"" + heading + "\"";
      continue;
    }
    if (in) out.push_back(l);
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<int> numbersIn(const std::string& text) {
  std::vector<int> n;
  for (std::size_t i = 0; i < text.size();) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && isDigit(text[j])) ++j;
    n.push_back(std::stoi(text.substr(i, j - i)));
    i = j;
  }
  return n;
}

// The statuses that open a line of the usage text's exit-status group: two
// blanks, then "N, N, ..." or "N + N", then two blanks and the text or the
// end of the line; empty where the line is not such a line.
std::string statusesOfUsageLine(const std::string& l) {
  if (l.rfind("  ", 0) != 0 || l.size() < 3 || !isDigit(l[2])) return "";
  const std::size_t end = std::min(l.find("  ", 2), l.size());
  const std::string head = l.substr(2, end - 2);
  std::size_t i = 0;
  const auto number = [&] {
    const std::size_t from = i;
    while (i < head.size() && isDigit(head[i])) ++i;
    return i > from;
  };
  if (!number()) return "";
  if (head.compare(i, std::string::npos, " + N") == 0) return head;
  while (i < head.size()) {
    if (head.compare(i, 2, ", ") != 0) return "";
    i += 2;
    if (!number()) return "";
  }
  return head;
}

// The statuses of each row of the README's table of exit statuses.
std::vector<std::vector<int>> readmeStatuses() {
  std::vector<std::vector<int>> rows;
  for (const std::string& l : section(linesOf(readSource("README.md")), "Exit statuses")) {
    if (l.rfind("| ", 0) != 0 || l.rfind("| status ", 0) == 0) continue;
    rows.push_back(numbersIn(l.substr(2, l.find(" |", 1) - 2)));
  }
  return rows;
}

// The statuses of each entry (the tag after .TP) of the manual page's EXIT
// STATUS.
std::vector<std::vector<int>> pageStatuses() {
  std::vector<std::vector<int>> rows;
  const std::vector<std::string> lines = section(linesOf(readSource("doc/zelk.1")), "EXIT STATUS");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == ".TP") rows.push_back(numbersIn(lines[i + 1]));
  return rows;
}

// groff's warnings on the page `name` of the sources, as its exit status and
// what it wrote; skips the test where there is no groff.
#define EXPECT_RENDERS_CLEAN(name)                                                                                \
  do {                                                                                                              \
    if (shell("command -v groff >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no groff (tools/need-tools.sh --tests)"; \
    const Shell g = shell("groff -ww -z -man '" + (fs::path(ZELK_SOURCE_DIR) / (name)).string() + "' 2>&1");     \
    EXPECT_EQ(g.status, 0);                                                                                         \
    EXPECT_EQ(g.out, "") << "groff's warnings";                                                                     \
  } while (false)

TEST(ManualPage, RendersCleanWithItsSections) {
  const std::string page = readSource("doc/zelk.1");
  std::size_t at = 0;
  for (const char* s :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}) {
    const std::size_t here = page.find("\n.SH " + std::string(s) + "\n", at);
    EXPECT_NE(here, std::string::npos) << s << ", in this order";
    if (here != std::string::npos) at = here;
  }
  EXPECT_RENDERS_CLEAN("doc/zelk.1");
}

TEST(ExitStatuses, TheReadmeTheManualPageAndTheUsageTextAgree) {
  const auto readme = readmeStatuses();
  ASSERT_GE(readme.size(), 10u) << "the README's table of exit statuses";
  EXPECT_EQ(pageStatuses(), readme) << "the manual page's EXIT STATUS, entry for row";

  // The usage text groups them, one line a group.
  const test::RunResult help = test::runZelk({"--help"}, fs::temp_directory_path());
  std::set<int> inHelp;
  bool in = false;
  for (const std::string& l : linesOf(help.out)) {
    if (l.rfind("Exit status", 0) == 0) in = true;
    if (in)
      for (int n : numbersIn(statusesOfUsageLine(l))) inHelp.insert(n);
  }
  std::set<int> inReadme;
  for (const auto& r : readme) inReadme.insert(r.begin(), r.end());
  EXPECT_EQ(inHelp, inReadme) << help.out;
}

// The indented block of the README's section `heading`, each line without
// its leading blanks; and the example block (.EX to .EE) of the manual page
// `name` that follows the text `after`, each line as it reads (with its
// leading blanks unless `trim`).
std::vector<std::string> readmeBlock(const std::string& heading) {
  std::vector<std::string> block;
  for (const std::string& l : section(linesOf(readSource("README.md")), heading)) {
    if (l.rfind("    ", 0) == 0) {
      block.push_back(l.substr(l.find_first_not_of(' ')));
    } else if (!block.empty()) {
      break;
    }
  }
  return block;
}
std::vector<std::string> pageExample(const std::string& name, const std::string& after, bool trim) {
  const std::string page = readSource(name);
  std::vector<std::string> block;
  const std::size_t from = page.find(after);
  if (from == std::string::npos) return block;
  bool in = false;
  for (std::string l : linesOf(page.substr(from))) {
    if (l == ".EX") {
      in = true;
      continue;
    }
    if (l == ".EE") break;
    if (!in) continue;
    for (const auto& [esc, plain] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\e", "\\"}, {"\\-", "-"}})
      for (std::size_t k; (k = l.find(esc)) != std::string::npos;) l.replace(k, esc.size(), plain);
    block.push_back(trim ? l.substr(std::min(l.find_first_not_of(' '), l.size())) : l);
  }
  return block;
}

TEST(ManyRuns, TheReadmeCommandRunsEverySimulationOfAFolderInAFolderOfItsOwn) {
  const std::vector<std::string> command = readmeBlock("A study of many runs");
  ASSERT_FALSE(command.empty()) << "the README's command";
  EXPECT_EQ(pageExample("doc/zelk.1", "Every NAME.yaf of the current folder", true), command) << "the manual page's example";

  // Two simulations: one completes, one has a control data error.
  TempDir study;
  test::writeYaf(study / "good run.yaf", test::smallScenario(3));
  study.write("good run.vuf", "");
  test::writeYaf(study / "bad.yaf", test::smallScenario(3));
  study.write("bad.vuf", "NO SUCH CARD\n");
  std::string script;
  for (const std::string& l : command) script += l + "\n";
  study.write("many.sh", script);

  const std::string bin = fs::path(ZELK_BINARY).parent_path().string();
  const Shell r = shell("cd '" + study.path().string() + "' && PATH='" + bin + "':/usr/bin:/bin sh many.sh 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> statuses = linesOf(r.out);
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"bad: status 231", "good run: status 0"})) << r.out;

  // Each run's outputs in its own folder, beside its linked inputs.
  EXPECT_TRUE(study.read("good run/good run.zelk.lst").ends_with("Run completed.\r\n"));
  EXPECT_NE(study.read("good run/zelk.out").find("Run completed."), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(study / "good run/good run.yaf"));
  EXPECT_NE(study.read("bad/bad.zelk.lst").find("NO SUCH CARD"), std::string::npos);
  EXPECT_FALSE(study.exists("FatalZelkError.log"));
  EXPECT_FALSE(study.exists("good run.zelk.lst"));
}

// The control file's page has one subsection of CARDS for each key of the
// reader's own table, in its order, headed by the names of that key's cards,
// each of which begins with the key.
TEST(ControlFilePage, NamesTheCardsOfTheReadersTableAndNothingElse) {
  std::vector<std::string> keys;
  for (const std::string& l : section(linesOf(readSource("doc/zelk.vuf.5")), "CARDS")) {
    if (l.rfind(".SS ", 0) != 0) continue;
    std::string heading = l.substr(4);
    if (heading.size() >= 2 && heading.front() == '"' && heading.back() == '"') heading = heading.substr(1, heading.size() - 2);
    std::set<std::string> ofHeading;
    for (std::size_t from = 0; from <= heading.size();) {
      const std::size_t to = std::min(heading.find(", ", from), heading.size());
      ofHeading.insert(test::pad(heading.substr(from, to - from), 4));
      from = to + 2;
    }
    EXPECT_EQ(ofHeading.size(), 1u) << heading << ": the names of one key";
    keys.push_back(*ofHeading.begin());
  }
  std::vector<std::string> table;
  for (const control::Keycard& k : control::kKeycards) table.emplace_back(k.key);
  EXPECT_EQ(keys, table);
  EXPECT_RENDERS_CLEAN("doc/zelk.vuf.5");
}

TEST(ControlFilePage, ItsExampleIsAControlFileThatRunsOnTheDemo) {
  const std::vector<std::string> cards = pageExample("doc/zelk.vuf.5", ".SH EXAMPLE", false);
  ASSERT_GE(cards.size(), 10u);
  test::InProcessRun r({"demo"});
  r.dir.write("demo.yaf", test::demoYaf());
  std::string vuf;
  for (const std::string& c : cards) vuf += c + "\n";
  r.dir.write("demo.vuf", vuf);
  const test::RunResult res = r.run();
  EXPECT_EQ(res.status, 0) << r.dir.read("demo.zelk.lst");
  EXPECT_EQ(res.out, test::kCompleted);
  EXPECT_EQ(res.err, "");
  // The files the page says it writes.
  const std::vector<std::string> written = {"demo.vuf",      "demo.yaf",      "demo.zelk.d1",  "demo.zelk.d2",
                                            "demo.zelk.d3",  "demo.zelk.d4",  "demo.zelk.ds1", "demo.zelk.lst",
                                            "demo.zelk.mxn", "demo.zelk.pwr", "demo.zelk.rms", "demo.zelk.snp",
                                            "demo.zelk.vlt"};
  EXPECT_EQ(r.dir.files(), written);
}

}  // namespace
}  // namespace zelk
