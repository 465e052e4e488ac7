#pragma once
// The layouts of the program, collected from its sources: every
// construction `Layout NAME(...)` under src/, with its text put together as
// the compiler would (adjacent string literals joined, escapes decoded).

#include <filesystem>
#include <string>
#include <vector>

namespace zelk::test {

struct SourceLayout {
  std::string where;    // "src/FILE:LINE" of the construction (the folder's own name first)
  std::string text;     // the layout text
  std::string problem;  // why the text could not be put together ("" when it could)
};

// Every layout construction in the .cpp and .hpp files under `srcDir`, in
// file and line order.
std::vector<SourceLayout> collectSourceLayouts(const std::filesystem::path& srcDir);

// The number of places in the same files where the text `Layout NAME(`
// appears (a plain text search, comments and literals included), to check
// the collection against.
int countLayoutConstructions(const std::filesystem::path& srcDir);

// The source folder of this checkout.
std::filesystem::path sourceRoot();

}  // namespace zelk::test
