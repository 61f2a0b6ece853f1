#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_stat.h"
#include "platform/unique_fd.h"

/// Sends SIGKILL to processes that are still running when their grace
/// period ends. One thread does the waiting, so that neither the window nor
/// an open message box holds it up.
class KillEscalator {
 public:
  using Clock = std::chrono::steady_clock;

  explicit KillEscalator(std::string proc_root);
  /// Waits until every pending process has ended or been sent SIGKILL.
  ~KillEscalator();
  KillEscalator(const KillEscalator&) = delete;
  KillEscalator& operator=(const KillEscalator&) = delete;

  /// Sends SIGKILL through `pidfd` at `deadline` unless the process has
  /// ended by then. A process already pending keeps its first deadline.
  void Add(ProcessId task, UniqueFd pidfd, Clock::time_point deadline);

 private:
  struct Pending {
    ProcessId task;
    UniqueFd pidfd;  ///< invalid where the kernel has no pidfds
    Clock::time_point deadline;
  };

  void Run();
  void KillIfStillRunning(const Pending& pending);

  std::string proc_root_;
  UniqueFd wake_;  // an eventfd that tells the thread of new work
  std::mutex mutex_;
  std::vector<Pending> pending_;
  bool stopping_ = false;
  std::thread thread_;
};
