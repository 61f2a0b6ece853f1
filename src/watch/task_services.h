#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

/// Names one running program from the walk that saw it to the ending that
/// follows: its process id, and the moment that walk began. A program that
/// holds the id and started before that moment is the one the walk saw; a
/// later program given the same id started after it.
struct HTASK {
  std::int32_t pid = 0;
  /// When the walk began, in clock ticks since boot, the unit the kernel
  /// counts process start times in.
  std::uint64_t walk_moment = 0;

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

/// A failure to look at or end a task, other than the task having gone. The
/// message is the cause alone, as the system words it ("Too many open
/// files"); the caller adds which target it was.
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
  /// `entry`. Returns false when the list cannot be read, when `entry.dwSize`
  /// is wrong, and when the list holds no task (TaskListRead tells these
  /// apart).
  /// Both calls pass over a task that has gone since the snapshot, and throw
  /// TaskError when a task cannot be looked at for any other reason, as a
  /// task passed over might have been the one looked for.
  [[nodiscard]] virtual bool TaskFirst(TASKENTRY& entry) = 0;
  /// Whether the latest TaskFirst read the list, also one with no task in
  /// it: the list leaves this program out, which may be all there is to see
  /// (alone in a PID namespace, or a user who runs nothing else). False
  /// before any TaskFirst.
  [[nodiscard]] virtual bool TaskListRead() const = 0;
  /// Describes the next task of the snapshot; false when there is none.
  [[nodiscard]] virtual bool TaskNext(TASKENTRY& entry) = 0;
  /// Ends `task`, if it still runs. A task that has gone, or whose handle now
  /// belongs to a later program, is left alone without a word, and so are
  /// PID 1 and below and this program's own process. Any other failure
  /// throws TaskError, and a later call tries afresh.
  virtual void TerminateApp(HTASK task, std::uint16_t flags) = 0;
  /// Whether the program that the walk giving `task` saw is one that an
  /// earlier TerminateApp is still ending. The watch neither times nor warns
  /// about such a program: it is on its way out.
  [[nodiscard]] virtual bool Ending(HTASK /*task*/) { return false; }

  /// Hears of each end that TerminateApp took on once it is over: the task
  /// has gone, or has been sent SIGKILL. Gets the handle given to
  /// TerminateApp.
  using EndListener = std::function<void(HTASK)>;
  /// Replaces the listener (an empty one hears nothing). It is called on the
  /// thread that runs the watch, possibly from within TerminateApp; once this
  /// returns the old one is not called again.
  virtual void SetEndListener(EndListener /*listener*/) {}

  /// Hears that the program of an end that TerminateApp took on asks its
  /// user something before it closes (a "save changes?" window), and now
  /// has `wait` to be answered before it is made to end; once per end at
  /// most. Gets the handle given to TerminateApp.
  using QuestionListener = std::function<void(HTASK, std::chrono::seconds wait)>;
  /// Replaces the listener, on the terms of SetEndListener.
  virtual void SetQuestionListener(QuestionListener /*listener*/) {}
};
