// The collection of the program's layouts from its sources, which feeds the
// differential test: it finds every construction, joins literals as the
// compiler does and names what it cannot read. (That each layout parses is
// checked when compiling.)

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "textio/layout_sources.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;

// The differential test writes every layout of the program: the collection
// must find each construction and put its text together.
TEST(SourceLayouts, CollectionFindsEveryLayoutOfTheProgram) {
  const fs::path src = sourceRoot() / "src";
  const std::vector<SourceLayout> all = collectSourceLayouts(src);
  EXPECT_EQ(static_cast<int>(all.size()), countLayoutConstructions(src)) << "a construction was passed over";
  EXPECT_GT(all.size(), 150u);
  for (const SourceLayout& l : all)
    EXPECT_EQ(l.problem, "") << l.where << ": layout text not put together";
}

// The program's layouts are all checked when compiling: no program file
// builds one from a text made while running (the layout's own files aside).
TEST(SourceLayouts, ProgramBuildsNoLayoutFromARunTimeText) {
  const fs::path src = sourceRoot() / "src";
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file() || e.path().parent_path().filename() == "textio") continue;
    std::ifstream f(e.path());
    int n = 0;
    for (std::string line; std::getline(f, line);) {
      ++n;
      EXPECT_EQ(line.find("fromRunTimeText"), std::string::npos) << e.path().lexically_relative(src) << ":" << n;
    }
  }
}

TEST(SourceLayouts, CollectionJoinsLiteralsAndNamesWhatItCannotRead) {
  char tmpl[] = "/tmp/zelk-layouts-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = fs::path(tmpl) / "src";
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a.cpp") << "// Layout texts: \"(I4)\"\n"
                                          "constexpr std::string_view kTail = \"A4, \\\"x\\\"\";\n"
                                          "static const textio::Layout A(\"(I4, \"  // first part\n"
                                          "    /* a comment */ \"\\\"it's \\t\\101\\x42\\\", \"\n"
                                          "    \"F8.2)\");\n"
                                          "char c = '\"'; int n = 1'000;\n"
                                          "static const Layout B(joined(\"(I2, \", kTail) R\"~(, \"\\n\"))~\");\n"
                                          "static const Layout C(std::string(\"(\") + name);\n"
                                          "const Layout& notOne();\n";
  std::ofstream(dir / "b.hpp") << "#include \"x.hpp\"\n"
                                  "Layout D(\"(I3)\" \"\", 4);\n";

  const std::vector<SourceLayout> all = collectSourceLayouts(dir);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(countLayoutConstructions(dir), 4);
  EXPECT_EQ(all[0].where, "src/b.hpp:2");
  EXPECT_EQ(all[0].problem, "line 2: more than one argument");
  EXPECT_EQ(all[1].where, "src/sub/a.cpp:3");
  EXPECT_EQ(all[1].text, "(I4, \"it's \tAB\", F8.2)");
  EXPECT_EQ(all[1].problem, "");
  EXPECT_EQ(all[2].where, "src/sub/a.cpp:7");
  EXPECT_EQ(all[2].text, "(I2, A4, \"x\", \"\\n\")");
  EXPECT_EQ(all[2].problem, "");
  EXPECT_EQ(all[3].where, "src/sub/a.cpp:8");
  EXPECT_EQ(all[3].problem, "line 8: \"std\" is not a string literal");
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace zelk::test
