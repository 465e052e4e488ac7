#pragma once
// File names as the file table takes them.

#include <optional>
#include <string>
#include <string_view>

namespace zelk::textio {

// The name without leading blanks and without trailing blanks and NULs.
std::string_view trimName(std::string_view name);

// The name as the platform takes it, or nothing for a name that can name no
// file (empty after trimming, or holding a NUL).
std::optional<std::string> entryName(std::string_view rawName);

// The absolute, normalised path of a name, for diagnostics.
std::string absolutePath(const std::string& name);

}  // namespace zelk::textio
