/*
 * Prepares file names for the file table: trimmed names, names the platform can take, and absolute
 * paths for diagnostics.
 */
#include "textio/names.hpp"

#include <filesystem>
#include <system_error>

namespace zelk::textio {

std::string_view trimName(std::string_view name) {
  std::size_t b = 0;
  while (b < name.size() && name[b] == ' ') ++b;
  std::size_t e = name.size();
  while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\0')) --e;
  return name.substr(b, e - b);
}

std::optional<std::string> entryName(std::string_view rawName) {
  std::string_view trimmed = trimName(rawName);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

std::string absolutePath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  // Where the system gives no absolute path, the name comes back unchanged.
  if (ec) return name;
  return p.lexically_normal().string();
}

}  // namespace zelk::textio
