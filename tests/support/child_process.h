#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// A folder of its own under the system's temporary folder, removed with
/// everything in it when it goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// Copies a small long-running program here as `name`; returns its path.
  [[nodiscard]] std::filesystem::path HelperExecutable(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

/// A helper process that runs `executable` (a copy of sleep, or a script)
/// until it is ended, in a process group of its own. The destructor kills
/// and reaps whatever is left of it, and kills what it started.
class ChildProcess {
 public:
  struct Options {
    bool ignore_sigterm = false;
    /// The whole argument vector, `argv[0]` included; by default the
    /// executable's file name and "1000".
    std::vector<std::string> argv = {};
    /// The executable the process runs once started, where that is not
    /// `executable` itself: a script's interpreter.
    std::filesystem::path runs = {};
  };

  /// Starts it and waits, with a bound, until it runs the new executable.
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

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

/// The start time of `pid` from /proc/PID/stat, for building handles.
[[nodiscard]] std::uint64_t StartTimeOfProcess(pid_t pid);
