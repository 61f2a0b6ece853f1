#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

/// The outer bound of a wait for an event that is to come: long enough for
/// a machine whose every core is busy with other work, and reached only
/// when the event never comes.
inline constexpr std::chrono::seconds kEventBound{120};

/// Calls `done` every few milliseconds until it returns true, for at most
/// `bound`; returns whether it did.
template <typename Predicate>
[[nodiscard]] bool PollUntil(std::chrono::milliseconds bound, Predicate done) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// The whole text of the file at `path`; empty where it cannot be read.
[[nodiscard]] std::string FileText(const std::filesystem::path& path);
/// Makes or replaces the file at `path`, holding `text` exactly.
void PutFile(const std::filesystem::path& path, std::string_view text);

/// A folder of its own under the system's temporary folder, removed with
/// everything in it when it goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// Copies `program` (by default a small long-running one) here as `name`;
  /// returns its path.
  [[nodiscard]] std::filesystem::path HelperExecutable(
      const std::string& name, const std::filesystem::path& program = "/bin/sleep") const;

 private:
  std::filesystem::path path_;
};

/// A helper process that runs `executable` (a copy of sleep, unless told
/// otherwise) until it is ended, in a process group of its own. The
/// destructor kills and reaps whatever is left of it, and kills what it
/// started (a script's own children).
class ChildProcess {
 public:
  struct Options {
    bool ignore_sigterm = false;
    std::string argv0 = {};                    ///< the program's name; its file name when empty
    std::vector<std::string> args = {"1000"};  ///< those after the program's name
    std::vector<std::string> env = {};         ///< "NAME=value" entries added to ours
    std::filesystem::path output = {};         ///< receives stdout; ours when empty
    /// The PID to take, which needs CAP_SYS_ADMIN; 0 takes the next free one.
    pid_t pid = 0;
    /// What /proc/PID/exe shows once it has started, where that is not
    /// `executable`: a script's interpreter.
    std::filesystem::path runs = {};
  };

  /// Starts it and waits, with a bound, until it runs the new executable and
  /// a walk begun from now on may end it. Throws std::system_error where the
  /// process cannot be made.
  explicit ChildProcess(const std::filesystem::path& executable, Options options);
  explicit ChildProcess(const std::filesystem::path& executable)
      : ChildProcess(executable, Options{}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// Waits up to `bound` for it to end, leaving it unreaped (a zombie).
  [[nodiscard]] bool WaitUntilEnded(std::chrono::milliseconds bound);
  /// Waits up to `bound`, reaps it and returns the signal that ended it
  /// (0 for a normal exit), or nothing if it still runs.
  [[nodiscard]] std::optional<int> Reap(std::chrono::milliseconds bound);
  /// The exit code of a reaped process that exited normally; -1 otherwise.
  [[nodiscard]] int exit_code() const { return exit_code_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
};

/// The start time of `pid` from /proc/PID/stat, for building handles.
[[nodiscard]] std::uint64_t StartTimeOfProcess(pid_t pid);

/// Waits until the clock tick in which `pid` started has passed. A handle
/// from a walk within that tick could belong to a later process given the
/// same PID, so it ends nothing.
void WaitUntilStartedBeforeNow(pid_t pid);
