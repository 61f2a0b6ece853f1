/*
 * Opens a folder and checks its file system through the handle it returns, so that the folder
 * checked is the one used.
 */
#include "platform/proc/proc_root.h"

#include <fcntl.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_error.h"
#include "watch/task_services.h"

namespace {

constexpr long kProcSuperMagic = 0x9fa0;

}  // namespace

UniqueFd TryOpenProcRoot(const std::string& root) {
  UniqueFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fd;
  struct statfs info {};
  if (fstatfs(fd.get(), &info) != 0) return UniqueFd();
  if (info.f_type != kProcSuperMagic) {
    // A successful fstatfs leaves errno alone, so a stale value would pass for the cause.
    errno = 0;
    return UniqueFd();
  }
  return fd;
}

UniqueFd OpenProcRoot(const std::string& root) {
  UniqueFd fd = TryOpenProcRoot(root);
  if (fd.valid()) return fd;
  if (errno != 0) ThrowErrno();
  throw TaskError(root + " is not a proc file system");
}
