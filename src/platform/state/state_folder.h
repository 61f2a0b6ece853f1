#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

/// The folder of the state files: $XDG_STATE_HOME/tarvok, or
/// $HOME/.local/state/tarvok when XDG_STATE_HOME is unset, empty or not an
/// absolute path. Empty when neither can be found.
[[nodiscard]] std::string StateFolderFromEnvironment();

/// How the stores of the state files tell of a failure: one line, without
/// its newline.
using StateComplaint = std::function<void(const std::string&)>;

/// `complain`, or where it is empty, one that writes its line to standard
/// error.
[[nodiscard]] StateComplaint ComplaintOrStandardError(StateComplaint complain);

/// What reading a state file found.
struct StateFileRead {
  enum class Outcome {
    kText,      ///< `text` holds the whole file
    kAbsent,    ///< there is no such file
    kUnusable,  ///< the file must not be used: `why` says why
    kFailed,    ///< the system failed (no descriptor, no memory); try later
  };
  Outcome outcome = Outcome::kAbsent;
  std::string text;
  std::string why;
};

/// An open state folder that only this user controls. Every file in it is
/// reached through the folder's descriptor, so a folder moved or replaced
/// once opened is never written through. For every file of Tarvok's state:
/// the rest records, the day's and the history.
class StateFolder {
 public:
  /// Opens `path`, making it and the parents it lacks (mode 0700) when
  /// absent. It must be a folder, not a symbolic link, of this user's own and
  /// writable by no one else (no write bit for the group or others, which
  /// also holds every ACL entry's write right back), as ssh treats ~/.ssh.
  /// Otherwise nothing, and `why` says why in a few words.
  [[nodiscard]] static std::optional<StateFolder> Open(const std::string& path, std::string& why);

  [[nodiscard]] const std::string& path() const { return path_; }
  /// `name`'s path, for messages.
  [[nodiscard]] std::string PathOf(std::string_view name) const;

  /// Reads the file `name`, if it is at most `longest` bytes. Never waits on
  /// a FIFO or a device: the file is opened O_NOFOLLOW|O_NONBLOCK and used
  /// only when fstat says it is a regular file of this user's own with one
  /// link (so it is neither a symbolic link nor a hard link to another file).
  [[nodiscard]] StateFileRead Read(std::string_view name, std::size_t longest) const;

  /// Replaces `name` whole with `text`: written to a new file (O_TMPFILE, or
  /// where the file system has none, created O_CREAT|O_EXCL|O_NOFOLLOW under a
  /// random name), flushed to the disk, then renamed over `name`, so a crash
  /// leaves the old text or the new one and nothing planted in the folder is
  /// ever opened for writing. False with errno set on failure, and the old
  /// file is left as it was.
  [[nodiscard]] bool Replace(std::string_view name, std::string_view text) const;

  /// Renames `name` to `name` + ".bad" (replacing an older one). Empty on
  /// success, otherwise why it failed.
  [[nodiscard]] std::string SetAside(std::string_view name) const;

  /// An flock(2) on the folder, for a read and a change that no other
  /// program may come between. Taken without waiting: a peer that holds it
  /// (stopped, or stuck on a dead disk) must never hold up the caller.
  /// flock(2) and not a lock file: the kernel frees it when its holder
  /// dies, so a crashed Tarvok leaves no stale lock behind.
  class Lock {
   public:
    [[nodiscard]] bool held() const { return held_.valid(); }
    /// errno's value when not held: EWOULDBLOCK while another holds it.
    [[nodiscard]] int error() const { return error_; }

   private:
    friend class StateFolder;
    // A second descriptor of the folder, since flock(2) is per open file.
    UniqueFd held_;
    int error_ = 0;
  };
  [[nodiscard]] Lock TryLock() const;

 private:
  StateFolder(std::string path, UniqueFd dir) : path_(std::move(path)), dir_(std::move(dir)) {}

  std::string path_;
  UniqueFd dir_;
};
