/*
 * Climbs from our own stat file through parent PIDs, naming each process on the way. One stat read
 * gives both the fallback name and the next PID. No process is held in place meanwhile, so a
 * parent may end midway; the names gathered so far are then returned.
 */
#include "platform/proc/ancestors.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string_view>

#include "platform/proc/proc_stat.h"

namespace {

// Deeper chains are loops of a /proc being replaced under us.
constexpr int kMostAncestors = 64;

std::string ExecutableName(std::int64_t pid, std::string_view comm) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  // Another user's, or a non-dumpable, process: its kernel name.
  if (size <= 0) return std::string(comm);
  std::string_view path(target, static_cast<std::size_t>(size));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  return std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace

std::optional<std::vector<std::string>> AncestorNames() {
  std::vector<std::string> names;
  char buffer[1024];
  ProcStatRead self = ReadProcStat(AT_FDCWD, "/proc/self/stat", buffer);
  if (!self.stat) return std::nullopt;
  std::int64_t pid = self.stat->parent;
  for (int i = 0; i < kMostAncestors && pid > 1; ++i) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    ProcStatRead read = ReadProcStat(AT_FDCWD, path.c_str(), buffer);
    if (read.Gone()) break;
    if (!read.stat) return std::nullopt;
    // Copies the name out before the next read overwrites the buffer that comm points into.
    names.push_back(ExecutableName(pid, read.stat->comm));
    pid = read.stat->parent;
  }
  return names;
}
