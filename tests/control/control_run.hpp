#pragma once
// Runs the keycard reader in-process on a control file written into a
// temporary folder, and gives back the listing lines, the two console
// streams, CTLOK and the run options.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_state.hpp"
#include "control/keycards.hpp"
#include "support/run_support.hpp"

// Compares listing lines, printing both sides one line each on a mismatch.
#define EXPECT_LINES(actual, expected) EXPECT_PRED_FORMAT2(::zelk::testing::linesEqual, actual, expected)

namespace zelk::testing {

inline ::testing::AssertionResult linesEqual(const char* ae, const char* ee, const std::vector<std::string>& a,
                                             const std::vector<std::string>& e) {
  if (a == e) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  r << ae << " differs from " << ee << "\n";
  const std::size_t n = std::max(a.size(), e.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string al = i < a.size() ? "<" + a[i] + ">" : "(none)";
    const std::string el = i < e.size() ? "<" + e[i] + ">" : "(none)";
    r << (al == el ? "   " : "!! ") << i + 1 << " actual   " << al << "\n";
    if (al != el) r << "   " << i + 1 << " expected " << el << "\n";
  }
  return r;
}

inline const std::string kDashes100(100, '-');

// The three lines of an ERROR block.
inline std::vector<std::string> errorBlock(const std::string& text) {
  return {kDashes100, "ERROR: " + text, kDashes100};
}

// The two lines of the normal end of the control data.
inline std::vector<std::string> endOfListing() {
  return {"", "End of input card listing " + std::string(44, '-')};
}

// Lines joined with CR LF, each one ended.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ControlRun {
 public:
  std::ostringstream out, err;
  std::unique_ptr<RunState> st = std::make_unique<RunState>(out, err);
  bool CTLOK = false;
  int endStatus = -1;        // the status of a RunEnd, -1 when ReadKeycards returned
  std::string listingBytes;  // the listing file as written
  std::vector<std::string> listing;  // its lines, trailing blanks removed

  ControlRun() {
    char tmpl[] = "/tmp/zelk-control-XXXXXX";
    dir_ = mkdtemp(tmpl);
    st->net.BEGSEC = 3600;
    st->net.ENDSEC = 7200;
  }
  ~ControlRun() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes `control` as the control file and reads it. Opened as a binary
  // file, every line read from it fails.
  ControlRun& run(const std::string& control, textio::FileKind kind = textio::FileKind::Text) {
    const auto ctl = dir_ / "case.vuf";
    const auto lst = dir_ / "case.zelk.lst";
    {
      std::ofstream f(ctl, std::ios::binary);
      f << control;
    }
    EXPECT_EQ(st->files.open(UNIT_LST, lst.string(), textio::OpenMode::New, textio::FileKind::Text), 0);
    EXPECT_EQ(st->files.open(UNIT_CTL, ctl.string(), textio::OpenMode::Existing, kind), 0);
    try {
      CTLOK = ReadKeycards(*st);
    } catch (const RunEnd& e) {
      endStatus = e.status;
      CTLOK = st->ctl.CTLOK;  // as the reader held it when the run ended
    }
    st->files.closeAllUnreported();
    listingBytes = test::fileBytes(lst);
    splitListing();
    return *this;
  }

  // Runs the cards given one per line; every line ends with CR LF.
  ControlRun& cards(std::initializer_list<std::string> lines) { return run(crlf(lines)); }

  // The listing lines after the first n (usually the card lines).
  std::vector<std::string> after(std::size_t n) const {
    return {listing.begin() + static_cast<long>(std::min(n, listing.size())), listing.end()};
  }

 private:
  void splitListing() {
    listing.clear();
    std::size_t pos = 0;
    while (pos < listingBytes.size()) {
      const auto end = listingBytes.find("\r\n", pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "listing line without CR LF: " << listingBytes.substr(pos);
        break;
      }
      std::string line = listingBytes.substr(pos, end - pos);
      EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in the listing";
      listing.push_back(std::string(trimRight(line)));
      pos = end + 2;
    }
  }

  std::filesystem::path dir_;
};

// One control file, the whole listing it gives (before the two end lines),
// CTLOK and a check of the run options it leaves.
struct CardCase {
  const char* name;
  std::vector<std::string> cards;
  std::vector<std::string> listing;  // without the two end lines
  bool ctlok;
  std::function<void(const RunOptions&)> check;
};

inline std::vector<std::string> syntaxError(const std::string& name, int keycard) {
  std::string text = "Syntax error in \"" + name + "\" card above";
  if (keycard > 0) text += " (keycard " + std::string(keycard < 10 ? " " : "") + std::to_string(keycard) + ")";
  return errorBlock(text);
}

// Runs every case with BEGSEC 3600 and ENDSEC 7200; train slot 7 holds no
// train, every other slot does.
inline void runCases(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRun r;
    r.st->net.DBNAME(7).blank();
    r.run(crlf(c.cards));
    EXPECT_EQ(r.endStatus, -1);
    EXPECT_EQ(r.CTLOK, c.ctlok);
    std::vector<std::string> expected;
    for (const auto& l : c.listing) expected.emplace_back(trimRight(l));  // as the listing lines are compared
    for (const auto& l : endOfListing()) expected.push_back(l);
    EXPECT_LINES(r.listing, expected);
    if (c.check) c.check(r.st->opt);
  }
}

}  // namespace zelk::testing
