#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "watch/task_services.h"

/// Sends SIGKILL to processes that are still running when their grace
/// period ends. One thread does the waiting, so that neither the window nor
/// an open message box holds it up.
///
/// Pending ends are finished however the program ends: by the destructor on
/// a normal return, and by a hook that exit() runs, since a program that
/// calls exit() (as Qt does when the display goes away) never unwinds the
/// stack that holds the escalator.
class KillEscalator {
 public:
  using Clock = std::chrono::steady_clock;

  explicit KillEscalator(std::string proc_root);
  /// Finish(), then forgets the escalator.
  ~KillEscalator();
  KillEscalator(const KillEscalator&) = delete;
  KillEscalator& operator=(const KillEscalator&) = delete;

  /// Makes sure the thread runs. Throws TaskError with the cause when it
  /// cannot be started (no threads or memory left, no descriptors); a later
  /// call tries again. Call it before sending the signal that Add() is to
  /// follow up, so that no SIGTERM goes out without its SIGKILL.
  void Start();
  /// Sends SIGKILL through `pidfd` at `deadline` unless the process has
  /// ended by then. A task already pending keeps its first deadline. Starts
  /// the thread first, as Start() does; nothing is stored if that throws.
  void Add(HTASK task, UniqueFd pidfd, Clock::time_point deadline);
  /// Waits until every pending process has ended or been sent SIGKILL, then
  /// stops the thread. Safe to call more than once.
  void Finish();

 private:
  struct Pending {
    HTASK task;
    UniqueFd pidfd;  ///< invalid where the kernel has no pidfds
    Clock::time_point deadline;
  };

  void Run();
  /// False when it could not yet tell whether the process still runs.
  [[nodiscard]] bool KillIfStillRunning(const Pending& pending);
  void Wake();

  std::string proc_root_;
  std::mutex mutex_;
  UniqueFd wake_;  // an eventfd that tells the thread of new work
  std::vector<Pending> pending_;
  bool stopping_ = false;
  std::thread thread_;
};
