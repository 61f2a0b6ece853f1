#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/x11_close.h"
#include "watch/task_services.h"

class KillEscalator;

/// The task list over /proc, and task termination through close requests to
/// X11 windows and signals sent through pidfds.
///
/// The list holds the processes this program may signal, as the kernel
/// decides it, in ascending PID order, without kernel threads, zombies or
/// this program's own process. A process that vanishes during a walk is
/// skipped. A module name is the executable's file name, or the kernel's
/// short name where the executable cannot be read; for Wine's loaders and
/// script interpreters it is the Windows program's or the script's file
/// name (`ProgramName`). The list cannot be read unless the /proc in use
/// belongs to this program's PID namespace.
class ProcTaskServices final : public TaskServices {
 public:
  struct Options {
    std::string proc_root = "/proc";
    /// Where the target's windows are asked to close; "" asks nowhere.
    std::string display = DisplayFromEnvironment();
    /// How long a close request gets before SIGTERM follows.
    std::chrono::milliseconds close_wait{5000};
    /// How long a SIGTERM gets before SIGKILL follows.
    std::chrono::milliseconds grace{5000};
    /// False behaves as a kernel without pidfds does.
    bool use_pidfd = true;
  };

  ProcTaskServices();
  explicit ProcTaskServices(Options options);
  /// Waits until every pending SIGKILL has been sent or made needless.
  ~ProcTaskServices() override;

  bool TaskFirst(TASKENTRY& entry) override;
  bool TaskNext(TASKENTRY& entry) override;
  bool TaskListRead() const override { return list_read_; }
  /// If the process holding `task`'s PID started before the walk that saw
  /// it, and may be signalled: asks its X11 windows to close, sends SIGTERM
  /// and SIGCONT if it still runs after the close wait (at once if no window
  /// was asked), then SIGKILL if it still runs after the grace. Without a
  /// display the SIGTERM goes before it returns. It returns at once; the
  /// rest is done on a thread of its own.
  /// Throws TaskError as the interface says, and also when the pidfd's
  /// process has another PID in the /proc in use than `task` has: that
  /// /proc is not of our PID namespace.
  void TerminateApp(HTASK task, std::uint16_t flags) override;

 private:
  bool DescribeNext(TASKENTRY& entry);
  /// Fills `entry.szModule` for `pid`; false when the process is not listed.
  bool DescribeProcess(std::int32_t pid, TASKENTRY& entry);

  Options options_;
  UniqueFd proc_;
  std::int32_t self_ = 0;
  std::uint64_t walk_moment_ = 0;
  std::vector<std::int32_t> pids_;
  std::size_t next_ = 0;
  bool list_read_ = false;
  std::unique_ptr<KillEscalator> escalator_;
};
