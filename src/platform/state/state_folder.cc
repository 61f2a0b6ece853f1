/*
 * Finds, checks and opens one folder, then reads, replaces, renames and locks its entries relative
 * to the open descriptor. Open() is where a StateFolder is first made, so the owner and mode
 * checks have passed before the other methods run. Failures travel as errno or as short text,
 * which is why cleanup steps save errno and put it back. Replace() and SetAside() take no lock: a
 * caller that reads, changes and writes back must hold the result of TryLock() throughout.
 */
#include "platform/state/state_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errno_error.h"

namespace {

// write() may take fewer bytes than offered, so the part written is dropped and the rest offered
// again. On false, errno is set for Replace() to pass on.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A result of zero sets no errno and would loop forever, so it becomes EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name in the folder that no one can foresee, for a file on its way in.
std::optional<std::string> RandomName(std::string_view name) {
  unsigned char bytes[8];
  ssize_t n = 0;
  do {
    n = ::getrandom(bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  // A short result is no error to getrandom(), so errno is set here for the caller.
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    if (n >= 0) errno = EIO;
    return std::nullopt;
  }
  // Eight bytes become 16 digits: "a" might give ".a.00ff12ab34cd56ef.tmp".
  std::string out = "." + std::string(name) + ".";
  char hex[3];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
  }
  return out + ".tmp";
}

// Errors that say nothing about the file, only that the system could not
// serve the call now.
bool Passing(int error) {
  // Read() turns these into kFailed, to be tried later; another error, such as EACCES, becomes
  // kUnusable.
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR || error == EAGAIN;
}

}  // namespace

std::string StateFolderFromEnvironment() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tarvok";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/tarvok";
  return {};
}

std::optional<StateFolder> StateFolder::Open(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "neither XDG_STATE_HOME nor HOME is set";
    return std::nullopt;
  }
  // The search starts at 1 to pass over the root's slash: for "/a/b/c" the loop makes "/a" and
  // "/a/b", and the call after it makes the last part.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      why = ErrnoText(errno);
      return std::nullopt;
    }
  }
  // EEXIST only says that something has this name; the open and the checks below decide whether it
  // will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = ErrnoText(errno);
    return std::nullopt;
  }
  // O_NOFOLLOW covers the last part of the path only, so parents may be symbolic links.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir.valid()) {
    // Saved before lstat() can overwrite it. The open may report a link as ENOTDIR, so lstat() is
    // what tells the two apart.
    int error = errno;
    bool link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    why = link ? "it is a symbolic link" : ErrnoText(error);
    return std::nullopt;
  }
  // Asks the descriptor and not the path, so the folder checked is the one used later, even if the
  // path is replaced in between.
  if (::fstat(dir.get(), &info) != 0) {
    why = ErrnoText(errno);
    return std::nullopt;
  }
  if (info.st_uid != ::geteuid()) {
    why = "it belongs to another user";
    return std::nullopt;
  }
  // 0755 passes; 0775 is refused and shown as "0775".
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    why = std::string("others may write to it (mode ") + mode + ")";
    return std::nullopt;
  }
  return StateFolder(path, std::move(dir));
}

std::string StateFolder::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

StateFileRead StateFolder::Read(std::string_view name, std::size_t longest) const {
  StateFileRead read;
  auto fail = [&](int error) {
    read.outcome =
        Passing(error) ? StateFileRead::Outcome::kFailed : StateFileRead::Outcome::kUnusable;
    read.why = error == ELOOP ? "it is a symbolic link" : ErrnoText(error);
    return read;
  };
  UniqueFd fd(::openat(dir_.get(), std::string(name).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    // `read` still has its default outcome, kAbsent.
    if (errno == ENOENT) return read;
    return fail(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  // Each refusal below sets only `why`; the outcome changes to kText once the end of the file is
  // reached.
  read.outcome = StateFileRead::Outcome::kUnusable;
  if (!S_ISREG(info.st_mode)) {
    read.why = "it is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    read.why = "it belongs to another user";
  } else if (info.st_nlink != 1) {
    read.why = "it has " + std::to_string(info.st_nlink) + " hard links";
  } else if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > longest) {
    read.why = "it is too long";
  } else {
    std::string text;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno);
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      // It may grow while it is read.
      if (text.size() > longest) {
        // The partial text stays in the local `text`, so the caller never gets half a file.
        read.why = "it is too long";
        return read;
      }
    }
    read.outcome = StateFileRead::Outcome::kText;
    read.text = std::move(text);
  }
  return read;
}

bool StateFolder::Replace(std::string_view name, std::string_view text) const {
  std::optional<std::string> temporary;
  // A file with no name until it is whole: a crash leaves nothing behind.
  UniqueFd fd(::openat(dir_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  bool anonymous = fd.valid();
  if (!anonymous) {
    // These errors are taken to mean that O_TMPFILE is not supported here; others, such as ENOSPC,
    // end the attempt.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
      if (!(temporary = RandomName(name))) return false;
      fd.Reset(::openat(dir_.get(), temporary->c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      // Only a name already taken is worth another try, with a new random name.
      if (!fd.valid() && errno != EEXIST) return false;
    }
    if (!fd.valid()) return false;
  }
  // The data must be on disk before the rename, or a crash could leave `name` pointing to an
  // incomplete file.
  bool ok = WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  if (ok && anonymous) {
    // linkat(AT_EMPTY_PATH) needs a capability; the /proc form does not.
    std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    // linkat() cannot replace an existing name, so the file first gets a temporary one, which
    // renameat() can then move over `name`.
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (!(temporary = RandomName(name))) break;
      if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), temporary->c_str(), AT_SYMLINK_FOLLOW) == 0)
        break;
      // This name was not made here, so it is forgotten lest the cleanup below unlink another's
      // file.
      temporary.reset();
      if (errno != EEXIST) break;
    }
    ok = temporary.has_value();
  }
  // Closing the descriptor may change errno, which must still tell of the earlier failure.
  int error = errno;
  fd.Reset();
  errno = error;
  if (ok && ::renameat(dir_.get(), temporary->c_str(), dir_.get(), std::string(name).c_str()) != 0)
    ok = false;
  if (!ok) {
    error = errno;
    // Without a temporary name there is nothing to unlink: an unnamed file goes when its
    // descriptor closes.
    if (temporary) ::unlinkat(dir_.get(), temporary->c_str(), 0);
    errno = error;
    return false;
  }
  // The rename itself is made lasting by flushing the folder.
  return ::fsync(dir_.get()) == 0;
}

std::string StateFolder::SetAside(std::string_view name) const {
  std::string from(name);
  if (::renameat(dir_.get(), from.c_str(), dir_.get(), (from + ".bad").c_str()) == 0) return {};
  return ErrnoText(errno);
}

StateFolder::Lock StateFolder::TryLock() const {
  Lock lock;
  // Opening "." anew, where dup() would share one open file, makes two locks taken through the
  // same StateFolder exclude each other.
  UniqueFd fd(::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    lock.error_ = errno;
    return lock;
  }
  int result = 0;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    lock.error_ = errno;
    return lock;
  }
  // The lock lasts while this descriptor is open, so the caller must keep the Lock until its
  // change is written.
  lock.held_ = std::move(fd);
  return lock;
}

StateComplaint ComplaintOrStandardError(StateComplaint complain) {
  // An empty std::function throws when called, so a null `complain` must be replaced before use.
  if (complain) return complain;
  return [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
}
