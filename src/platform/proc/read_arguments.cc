#include "platform/proc/read_arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_error.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

std::string_view ReadArguments(int dir, const char* path, char (&buffer)[kArgumentBufferSize]) {
  UniqueFd file(openat(dir, path, O_RDONLY | O_CLOEXEC));
  ssize_t size = file.valid() ? read(file.get(), buffer, sizeof buffer) : -1;
  if (size < 0) {
    // ENOENT: no such process. ESRCH: it went between the open and the read.
    if (errno == ENOENT || errno == ESRCH) return {};
    ThrowErrno();
  }
  if (size == 0) return {};
  std::string_view block(buffer, static_cast<std::size_t>(size));
  // A full buffer may have cut the block inside an argument, and a cut
  // script path would name the wrong program: keep only whole arguments
  // (none if there is no zero, as npos + 1 is 0).
  if (block.size() == sizeof buffer) block = block.substr(0, block.rfind('\0') + 1);
  return block;
}
