#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

/// Names one running program for as long as it lives: its process id and
/// its start time, so that a later program given the same id is never taken
/// for it.
struct HTASK {
  std::int32_t pid = 0;
  std::uint64_t start_time = 0;  ///< clock ticks after boot, as the kernel counts them

  friend bool operator==(const HTASK&, const HTASK&) = default;
};

/// The longest module name kept: a whole file name.
inline constexpr std::size_t kMaxModule = 255;

/// One entry of the task list. Set dwSize to sizeof(TASKENTRY) before the
/// first call; the record is refilled by each following call.
struct TASKENTRY {
  std::uint32_t dwSize = 0;
  HTASK hTask;
  char szModule[kMaxModule + 1] = {};  ///< the executable's file name, zero-terminated
};

/// A failure to end a task, other than the task having gone. The message is
/// the cause alone, as the system words it ("Too many open files"); the
/// caller adds which target it was.
class TaskError : public std::runtime_error {
 public:
  explicit TaskError(const std::string& cause) : std::runtime_error(cause) {}
};

/// Ends a task without any box of the system's own.
inline constexpr std::uint16_t NO_UAE_BOX = 1;

/// The system's task list and the ending of a task. Abstract so that the
/// watch can be tested against a scripted list.
class TaskServices {
 public:
  virtual ~TaskServices() = default;

  /// Takes a fresh snapshot of the task list and describes its first task in
  /// `entry`. Returns false when the list cannot be read or `entry.dwSize`
  /// is wrong.
  [[nodiscard]] virtual bool TaskFirst(TASKENTRY& entry) = 0;
  /// Describes the next task of the snapshot; false when there is none.
  [[nodiscard]] virtual bool TaskNext(TASKENTRY& entry) = 0;
  /// Ends `task`, if it still runs. A task that has gone, or whose handle now
  /// belongs to a later program, is left alone without a word, and so are
  /// PID 1 and below and this program's own process. Any other failure
  /// throws TaskError, and a later call tries afresh.
  virtual void TerminateApp(HTASK task, std::uint16_t flags) = 0;
};
