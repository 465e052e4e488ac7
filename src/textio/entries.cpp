// Names as entries of their folder: their kinds and identities, the file
// table's open files among them, an entry opened as itself, and locks.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "textio/file_entry.hpp"
#include "textio/files.hpp"
#include "textio/names.hpp"
#include "textio/status.hpp"

namespace zelk::textio {

namespace {

Files::FileId idOf(const struct stat& sb) {
  return {static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
}

// The kind of the entry a name names (`follow`: of what it leads to).
Files::EntryKind kindOf(std::string_view rawName, bool follow) {
  using Kind = Files::EntryKind;
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || (follow ? ::stat(name->c_str(), &sb) : ::lstat(name->c_str(), &sb)) != 0) return Kind::Missing;
  if (S_ISDIR(sb.st_mode)) return Kind::Folder;
  if (S_ISREG(sb.st_mode)) return Kind::Regular;
  if (S_ISLNK(sb.st_mode)) return Kind::Link;
  return Kind::Other;
}

}  // namespace

Files::EntryKind Files::entryKind(std::string_view rawName) const { return kindOf(rawName, false); }
Files::EntryKind Files::resolvedKind(std::string_view rawName) const { return kindOf(rawName, true); }

std::optional<Files::FileId> Files::resolvedId(std::string_view rawName) const {
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || ::stat(name->c_str(), &sb) != 0) return std::nullopt;
  return idOf(sb);
}

std::optional<Files::FileId> Files::entryId(std::string_view rawName) const {
  const auto name = entryName(rawName);
  struct stat sb {};
  if (!name || ::lstat(name->c_str(), &sb) != 0) return std::nullopt;
  return idOf(sb);
}

bool Files::holdsOpen(const FileId& id, int except) const {
  for (const auto& [unit, f] : open_) {
    struct stat sb {};
    if (unit != except && f->fd >= 0 && ::fstat(f->fd, &sb) == 0 && idOf(sb) == id) return true;
  }
  return false;
}

bool Files::isStandardStream(const FileId& id) const {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat sb {};
    if (::fstat(fd, &sb) == 0 && idOf(sb) == id) return true;
  }
  return false;
}

int Files::openEntry(int unit, std::string_view rawName) {
  const auto name = entryName(rawName);
  if (!name) return trimName(rawName).empty() ? ST_NOT_FOUND : ST_NAME_ERROR;
  if (find(unit)) close(unit);
  struct stat sb {};
  if (::lstat(name->c_str(), &sb) != 0) return statusOfErrno(errno);
  const bool link = S_ISLNK(sb.st_mode);
  if (!link && !S_ISREG(sb.st_mode)) return ST_OPEN_FAILURE;
  // A link is opened as itself; a file is opened without blocking, so that
  // one replaced by a pipe meanwhile is found rather than waited on.
  const int flags = link ? O_PATH | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = sys_->open(name->c_str(), flags);
  if (fd < 0) return statusOfErrno(errno);
  struct stat now {};
  if (::fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
    sys_->closeUnwritten(fd);
    return ST_OPEN_FAILURE;
  }
  auto f = std::make_unique<FileEntry>();
  f->unit = unit;
  f->name = *name;
  f->path = absolutePath(*name);
  f->fd = fd;
  f->sys = sys_;
  f->regular = !link;
  open_[unit] = std::move(f);
  return ST_OK;
}

int Files::lockUnit(int unit) {
  FileEntry* f = find(unit);
  if (!f || !f->regular) return ST_OK;
  return sys_->flock(f->fd, LOCK_EX | LOCK_NB) == 0 ? ST_OK : ST_OPEN_FAILURE;
}

}  // namespace zelk::textio
