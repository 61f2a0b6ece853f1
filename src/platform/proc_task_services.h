#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "watch/task_services.h"

class KillEscalator;

/// The task list and task termination over /proc and pidfds.
///
/// The list holds the processes this program may signal (its user's, or all
/// when run as root), in ascending PID order, without kernel threads or
/// zombies. A process that vanishes during a walk is skipped. A module name
/// is the executable's file name, or the kernel's short name where the
/// executable cannot be read; for Wine's loaders and script interpreters it
/// is the Windows program's or the script's file name (`ProgramName`).
class ProcTaskServices final : public TaskServices {
 public:
  struct Options {
    std::string proc_root = "/proc";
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
  /// Sends SIGTERM and SIGCONT to `task` if it is still the same process,
  /// then SIGKILL once the grace has passed if it still runs. Returns at
  /// once; the SIGKILL is sent from a thread of its own.
  void TerminateApp(HTASK task, std::uint16_t flags) override;

 private:
  bool DescribeNext(TASKENTRY& entry);

  Options options_;
  bool signals_all_;
  UniqueFd proc_;
  std::vector<std::int32_t> pids_;
  std::size_t next_ = 0;
  std::unique_ptr<KillEscalator> escalator_;
};
