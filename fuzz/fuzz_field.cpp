// The numeric field reader: the first input byte picks one of the input
// layouts the control cards are read with, the rest is the card text. Every
// variable has a heap block of its own, so that a read past a variable is
// caught. Whatever the text, the status is 0 or 64; for a lone I5 field the
// value is checked against the rule (blanks ignored, one leading sign, digits).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textio/layout.hpp"

using zelk::textio::Layout;
using zelk::textio::Target;

namespace {

struct Case {
  const char* layout;
  const char* kinds;  // per variable: i int32, f real32, d real64, A..H text of 1..8 characters
};

const Case kCases[] = {
    {"(I5)", "i"},
    {"(TR16, F4.1)", "f"},
    {"(TR6, BN, I3)", "i"},
    {"(TR6, BN, I5)", "i"},
    {"(TR6, I3, TR12, I1, 3I2, TR4, I1, 3I2, TR5, A8)", "iiiiiiiiiH"},
    {"(I1, 3I2, TR4, I1, 3I2, TR5, I2, TR11, A8)", "iiiiiiiiiH"},
    {"(TR17, I3, TR11, I2)", "ii"},
    {"(TR10, 3(TR1, A4))", "DDD"},
    {"(10(A6, A1))", "FAFAFAFAFAFAFAFAFAFA"},
    {"(F8.3)", "f"},
    {"(F10.0, F6.2)", "dd"},
    {"(2(I2, F5.3), TR3, I4)", "ififi"},
    {"(F1.0)", "f"},
    {"(F12.9)", "d"},
};

// The I5 rule.
bool expectedI5(std::string_view t, std::int32_t& v) {
  std::string f(t.substr(0, 5));
  f.resize(5, ' ');
  std::string s;
  for (char c : f)
    if (c != ' ') s += c;
  std::size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) neg = s[0] == '-', i = 1;
  std::int32_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  v = neg ? -n : n;
  return true;
}

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "FINDING: %s for \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Case& c = kCases[data[0] % (sizeof kCases / sizeof kCases[0])];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static std::vector<std::unique_ptr<Layout>> layouts;
  if (layouts.empty())
    for (const auto& k : kCases) layouts.push_back(std::make_unique<Layout>(Layout::fromRunTimeText(k.layout)));
  const Layout& layout = *layouts[static_cast<std::size_t>(&c - kCases)];

  std::vector<std::unique_ptr<std::int32_t>> ints;
  std::vector<std::unique_ptr<float>> floats;
  std::vector<std::unique_ptr<double>> doubles;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<Target> targets;
  for (const char* k = c.kinds; *k; ++k) {
    switch (*k) {
      case 'i': targets.emplace_back(*ints.emplace_back(std::make_unique<std::int32_t>(7))); break;
      case 'f': targets.emplace_back(*floats.emplace_back(std::make_unique<float>(7.0f))); break;
      case 'd': targets.emplace_back(*doubles.emplace_back(std::make_unique<double>(7.0))); break;
      default: {
        const std::size_t n = static_cast<std::size_t>(*k - 'A' + 1);
        char* p = texts.emplace_back(std::make_unique<char[]>(n)).get();
        targets.emplace_back(std::span<char>(p, n));
      }
    }
  }
  const int st = zelk::textio::readFromText(text, layout, targets);
  if (st != 0 && st != 64) finding("status neither 0 nor 64", text);
  if (&c == &kCases[0]) {
    std::int32_t want = 0;
    const bool ok = expectedI5(text, want);
    if (ok != (st == 0)) finding("I5 status differs from the rule", text);
    if (ok && *ints[0] != want) finding("I5 value differs from the rule", text);
    if (!ok && *ints[0] != 0) finding("I5 failed read leaves a value", text);
  }
  return 0;
}
