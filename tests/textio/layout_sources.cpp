/*
 * Finds every `Layout NAME(...)` in a source tree and puts its text together as the compiler
 * would. sourceFiles lists the .cpp and .hpp files in sorted path order. tokenize turns each file
 * into tokens, dropping comments and preprocessor lines and decoding string literals.
 * collectConstants maps constexpr names to the literal chains they are set to: constants from
 * headers are shared with every file, and each file then adds its own. ArgumentReader joins the
 * single argument of each construction from literals, those names and joined(...) calls.
 * countLayoutConstructions is a separate plain text search to check the count against.
 */
#include "textio/layout_sources.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zelk::test {
namespace {

namespace fs = std::filesystem;

// line is the line the token starts on. A non-empty problem makes the literal unusable, and both
// collectConstants and ArgumentReader refuse such tokens.
struct Token {
  enum class Kind { Ident, String, Punct, Other };
  Kind kind;
  std::string s;  // the identifier, the decoded literal or the character
  int line;
  std::string problem = {};  // a literal that could not be decoded
};

// Characters are cast to unsigned char because the <cctype> functions are undefined for negative
// values other than EOF.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The tokens of a C++ source file, as far as collecting layouts needs them:
// comments and preprocessor lines dropped, string literals decoded.
std::vector<Token> tokenize(const std::string& t) {
  std::vector<Token> out;
  int line = 1;
  // lineStart stays true until the first non-blank character of a line, so a '#' starts a
  // preprocessor line only there. The statement at the end of the loop clears it.
  bool lineStart = true;
  std::size_t i = 0;
  auto newline = [&] { ++line, lineStart = true; };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\n') {
      newline();
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (t.compare(i, 2, "//") == 0 || (lineStart && c == '#')) {
      // To the end of the line (a preprocessor line may go on after a backslash).
      for (; i < t.size() && t[i] != '\n'; ++i)
        if (c == '#' && t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\n') newline(), ++i;
    } else if (t.compare(i, 2, "/*") == 0) {
      const std::size_t e = t.find("*/", i + 2);
      const std::size_t end = e == std::string::npos ? t.size() : e + 2;
      // The newlines inside the comment are counted so that later tokens keep their right line. An
      // unterminated comment runs to the end of the text.
      line += static_cast<int>(std::count(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end), '\n'));
      i = end;
    } else if (c == '"') {
      Token tok{Token::Kind::String, "", line};
      for (++i; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] == '\n') {
          tok.problem = "unterminated string literal";
          break;
        }
        if (t[i] != '\\') {
          tok.s += t[i];
          continue;
        }
        // i now stands on the character after the backslash. A backslash at the very end gives
        // '\0', which is reported as an unknown escape.
        const char e = i + 1 < t.size() ? t[++i] : '\0';
        static const std::string simple = "ntr\\\"'?abfv", meaning = "\n\t\r\\\"'?\a\b\f\v";
        if (const std::size_t k = simple.find(e); k != std::string::npos) {
          tok.s += meaning[k];
        } else if (e >= '0' && e <= '7') {
          int v = 0;
          // The loop starts at the first digit and takes up to three octal digits, so "\101" gives
          // 65, the letter 'A'. It leaves i one past the digits, and the --i lets the outer ++i
          // land on the next character.
          for (int n = 0; n < 3 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++n, ++i) v = v * 8 + (t[i] - '0');
          --i;
          tok.s += static_cast<char>(v);
        } else if (e == 'x') {
          int v = 0;
          // Every following hex digit is taken, so "\x42" gives 66, the letter 'B'. The value is
          // then cast to char.
          while (i + 1 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])))
            v = v * 16 + std::stoi(std::string(1, t[++i]), nullptr, 16);
          tok.s += static_cast<char>(v);
        } else {
          tok.problem = std::string("unknown escape \\") + e;
        }
      }
      ++i;
      out.push_back(std::move(tok));
    } else if (c == '\'') {
      // A character literal is skipped, with its escapes, so that a '"' inside it does not open a
      // string. Only a placeholder token is kept.
      for (++i; i < t.size() && t[i] != '\'' && t[i] != '\n'; ++i)
        if (t[i] == '\\') ++i;
      ++i;
      out.push_back({Token::Kind::Other, "'", line});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number, digit separators and exponent signs included.
      std::size_t j = i + 1;
      // Digit separators are part of the number, so the ' in 1'000 does not open a character
      // literal. A + or - belongs to the number only right after e, E, p or P.
      while (j < t.size() && (identChar(t[j]) || t[j] == '.' || t[j] == '\'' ||
                              ((t[j] == '+' || t[j] == '-') && std::strchr("eEpP", t[j - 1]))))
        ++j;
      out.push_back({Token::Kind::Other, t.substr(i, j - i), line});
      i = j;
    } else if (identStart(c)) {
      std::size_t j = i;
      while (j < t.size() && identChar(t[j])) ++j;
      std::string id = t.substr(i, j - i);
      i = j;
      // An identifier ending in R directly before a quote is a raw literal prefix. The delimiter
      // is whatever stands between the quote and '(': for R"~(...)~" the closing sequence is )~".
      // The text between the brackets is kept undecoded.
      if (i < t.size() && t[i] == '"' && !id.empty() && id.back() == 'R') {
        // A raw literal: its text as it stands between R"DELIM( and )DELIM".
        const std::size_t open = t.find('(', i);
        const std::string delim = ")" + t.substr(i + 1, open - i - 1) + "\"";
        const std::size_t e = open == std::string::npos ? open : t.find(delim, open);
        const std::size_t end = e == std::string::npos ? t.size() : e + delim.size();
        if (e == std::string::npos) out.push_back({Token::Kind::String, "", line, "unterminated raw string literal"});
        else out.push_back({Token::Kind::String, t.substr(open + 1, e - open - 1), line});
        // This counts the newlines of the whole raw literal, from the quote to its end.
        line += static_cast<int>(std::count(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end), '\n'));
        i = end;
      } else {
        out.push_back({Token::Kind::Ident, std::move(id), line});
      }
    } else {
      // Any other character becomes a one-character Punct token, which is why isPunct looks only
      // at s[0].
      out.push_back({Token::Kind::Punct, std::string(1, c), line});
      ++i;
    }
    if (c != '\n' && !std::isspace(static_cast<unsigned char>(c))) lineStart = false;
  }
  return out;
}

bool isPunct(const Token& t, char c) { return t.kind == Token::Kind::Punct && t.s[0] == c; }
bool isIdent(const Token& t, std::string_view s) { return t.kind == Token::Kind::Ident && t.s == s; }

// Named texts made of literals: `constexpr ... NAME = "..." "...";`.
using Constants = std::map<std::string, std::string>;

// The code looks for an identifier and '=' followed by one or more problem-free literals and then
// ';'. It then scans back to the previous ';', '{' or '}' for constexpr. For example, `constexpr
// auto kTail = "A4, " "x";` stores "A4, x". A later definition of the same name replaces the
// earlier one.
void collectConstants(const std::vector<Token>& toks, Constants& out) {
  for (std::size_t k = 1; k + 1 < toks.size(); ++k) {
    if (!isPunct(toks[k], '=') || toks[k - 1].kind != Token::Kind::Ident) continue;
    std::size_t e = k + 1;
    std::string text;
    while (e < toks.size() && toks[e].kind == Token::Kind::String && toks[e].problem.empty()) text += toks[e++].s;
    if (e == k + 1 || e == toks.size() || !isPunct(toks[e], ';')) continue;
    bool constant = false;
    // Using b-- > 0 as the condition stops at the first token without the unsigned index wrapping
    // around.
    for (std::size_t b = k - 1; b-- > 0 && !isPunct(toks[b], ';') && !isPunct(toks[b], '{') && !isPunct(toks[b], '}');)
      constant = constant || isIdent(toks[b], "constexpr");
    if (constant) out[toks[k - 1].s] = text;
  }
}

// Functions whose result is their text arguments joined.
bool joins(const Token& t) { return isIdent(t, "joined"); }

// The reader keeps references, so the token list and the constants must outlive it.
class ArgumentReader {
 public:
  ArgumentReader(const std::vector<Token>& toks, const Constants& consts) : toks_(toks), consts_(consts) {}

  // Reads pieces from `p` up to a ',' or ')' of this level; false with
  // `problem` set when something else than a literal, a named literal or a
  // joining call stands there.
  bool pieces(std::size_t& p, std::string& text, std::string& problem) {
    // The for statement sets any after each piece is taken. If the first token is already ',' or
    // ')', any stays false and "no layout text" is reported.
    bool any = false;
    for (; p < toks_.size(); any = true) {
      const Token& t = toks_[p];
      if (isPunct(t, ',') || isPunct(t, ')')) break;
      if (t.kind == Token::Kind::String) {
        if (!t.problem.empty()) return fail(t, t.problem, problem);
        text += t.s;
        ++p;
      } else if (t.kind == Token::Kind::Ident && joins(t) && p + 1 < toks_.size() && isPunct(toks_[p + 1], '(')) {
        // Each argument of joined( is read by a recursive call, so nested joined calls also work.
        // A successful call leaves p on ',' or ')', and the ')' is stepped over.
        for (p += 2;;) {
          if (!pieces(p, text, problem)) return false;
          if (p < toks_.size() && isPunct(toks_[p], ',')) {
            ++p;
            continue;
          }
          ++p;  // the call's ')'
          break;
        }
      } else if (t.kind == Token::Kind::Ident && consts_.count(t.s) &&
                 !(p + 1 < toks_.size() && isPunct(toks_[p + 1], '('))) {
        text += consts_.at(t.s);
        ++p;
      } else {
        return fail(t, "\"" + t.s + "\" is not a string literal", problem);
      }
    }
    if (p >= toks_.size()) return fail(toks_.back(), "the construction does not end", problem);
    if (!any) return fail(toks_[p], "no layout text", problem);
    return true;
  }

 private:
  static bool fail(const Token& t, const std::string& why, std::string& problem) {
    problem = "line " + std::to_string(t.line) + ": " + why;
    return false;
  }

  const std::vector<Token>& toks_;
  const Constants& consts_;
};

std::vector<fs::path> sourceFiles(const fs::path& srcDir) {
  std::vector<fs::path> files;
  // Sorting makes the output follow file order, since directory iteration order is unspecified.
  for (const auto& e : fs::recursive_directory_iterator(srcDir))
    if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".hpp"))
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string slurp(const fs::path& p) {
  // Binary mode keeps the bytes as they stand, so the lines counted match the file.
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<SourceLayout> collectSourceLayouts(const fs::path& srcDir) {
  std::vector<std::pair<fs::path, std::vector<Token>>> files;
  Constants shared;
  // Every file is tokenized first so that constants from all headers are known before any file is
  // read. Each file then gets a copy of the shared constants, with its own constants replacing
  // those of the same name.
  for (const fs::path& f : sourceFiles(srcDir)) {
    files.emplace_back(f, tokenize(slurp(f)));
    if (f.extension() == ".hpp") collectConstants(files.back().second, shared);
  }
  std::vector<SourceLayout> out;
  for (const auto& [file, toks] : files) {
    Constants consts = shared;
    collectConstants(toks, consts);
    ArgumentReader reader(toks, consts);
    // The path is made relative to srcDir's parent, so it starts with the folder's own name, as in
    // "src/sub/a.cpp".
    const std::string name = fs::relative(file, srcDir.parent_path()).generic_string();
    for (std::size_t k = 0; k + 2 < toks.size(); ++k) {
      // The tokens must be exactly Layout, a name and '('. So `const Layout& notOne();` does not
      // match, while `textio::Layout A(` does.
      if (!isIdent(toks[k], "Layout") || toks[k + 1].kind != Token::Kind::Ident || !isPunct(toks[k + 2], '('))
        continue;
      SourceLayout l{name + ":" + std::to_string(toks[k].line), "", ""};
      std::size_t p = k + 3;
      // A successful read leaves p on ',' or ')'. A ',' means a second argument, as in `Layout
      // D("(I3)" "", 4);`. A failed read keeps the problem pieces set.
      if (reader.pieces(p, l.text, l.problem) && !isPunct(toks[p], ')'))
        l.problem = "line " + std::to_string(toks[p].line) + ": more than one argument";
      out.push_back(std::move(l));
    }
  }
  return out;
}

// Unlike the collection, this counts matches inside comments and literals too. The match must
// start a word, at least one blank must follow Layout, and the name must start an identifier.
// After a match the search goes on past the '('; otherwise it goes on after "Layout".
int countLayoutConstructions(const fs::path& srcDir) {
  // "Layout", blanks, a name, blanks or none, "(": the text as it stands,
  // without the tokenizer (comments and literals counted too).
  const auto blanks = [](const std::string& t, std::size_t& p) {
    const std::size_t from = p;
    while (p < t.size() && std::isspace(static_cast<unsigned char>(t[p]))) ++p;
    return p > from;
  };
  int n = 0;
  for (const fs::path& f : sourceFiles(srcDir)) {
    const std::string t = slurp(f);
    for (std::size_t at = t.find("Layout"); at != std::string::npos; at = t.find("Layout", at)) {
      std::size_t p = at + 6;
      const bool wordStart = at == 0 || !identChar(t[at - 1]);
      if (wordStart && blanks(t, p) && p < t.size() && identStart(t[p])) {
        while (p < t.size() && identChar(t[p])) ++p;
        blanks(t, p);
        if (p < t.size() && t[p] == '(') {
          ++n;
          at = p + 1;
          continue;
        }
      }
      at += 6;
    }
  }
  return n;
}

fs::path sourceRoot() {
  // The ZELK_SOURCE_DIR environment variable, when set, overrides the built-in ZELK_SOURCE_DIR.
  if (const char* e = std::getenv("ZELK_SOURCE_DIR")) return e;
  return ZELK_SOURCE_DIR;
}

}  // namespace zelk::test
