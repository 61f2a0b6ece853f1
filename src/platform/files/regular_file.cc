/*
 * Replaces a file through a temporary one in the same folder, and reads files with a size limit.
 * WriteNewFile comes first; the path it returns must go to Finish, which renames or removes that
 * file. Reading checks and reads one open descriptor, so a path swapped in between changes
 * nothing. Failed writes throw with errno's text, while a failed read returns nothing.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/errno_error.h"
#include "platform/unique_fd.h"

namespace {

// errno must still hold the failed call's value here.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error("Cannot " + what + " '" + path + "': " + ErrnoText(errno));
}

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return true;
  // ENOTDIR means that a parent in the path is no folder, so nothing can be there.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  Fail("look at", path);
}

namespace regular_file_detail {

std::string WriteNewFile(const std::string& folder, std::string_view text) {
  std::string path = folder + "/.tarvok-XXXXXX";
  // mkostemp creates the file with O_CREAT|O_EXCL under a random name: an
  // entry planted there beforehand, a link included, is never opened.
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd.valid()) Fail("write", folder + "/");
  // mkostemp gives mode 0600; fchmod sets 0644 whatever the umask.
  bool written = ::fchmod(fd.get(), 0644) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    // A short write resumes at done: if 4 of 10 bytes went out, the next call offers 6.
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (!written || ::fsync(fd.get()) != 0) {
    // unlink can change errno, which Fail reports.
    int error = errno;
    ::unlink(path.c_str());
    errno = error;
    Fail("write", path);
  }
  return path;
}

void Finish(const std::string& from, const std::string& to, bool keep) {
  // Without keep, `to` is never used and may be empty.
  if (keep && ::rename(from.c_str(), to.c_str()) == 0) return;
  int error = errno;
  ::unlink(from.c_str());
  errno = error;
  if (keep) Fail("write", to);
}

}  // namespace regular_file_detail

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer; O_NOCTTY: a terminal there does not become ours.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<std::size_t>(status.st_size) > max_bytes) {
    return std::nullopt;
  }
  // The size is fixed here, so bytes appended after the fstat are left out.
  std::string contents(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::read(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the file shrank while read
    done += static_cast<std::size_t>(n);
  }
  contents.resize(done);
  return contents;
}
