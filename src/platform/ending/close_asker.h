#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"
#include "platform/x11/xcb_connection.h"

/// Asks processes' X11 windows to close, one request at a time, on one
/// thread of its own that it starts when there is work and joins when it
/// stops. So an X server that does not answer costs one thread and one
/// connection however many requests wait, and a request can be given up:
/// its connection is cut, which ends every wait on the server.
class CloseAsker {
 public:
  using Clock = std::chrono::steady_clock;

  struct Answer {
    ProcessId task;
    int asked;  ///< windows asked to close; 0 when none was, or it cannot be told
  };

  /// Asks on `display`; `proc_root` tells whether a process still runs
  /// without a pidfd. `answered` is called on the asker's thread once an
  /// answer can be taken, and must not call back into the asker.
  CloseAsker(std::string display, std::string proc_root, std::function<void()> answered);
  /// Stop().
  ~CloseAsker();
  CloseAsker(const CloseAsker&) = delete;
  CloseAsker& operator=(const CloseAsker&) = delete;

  /// Queues a request to ask `task`'s windows to close, given up once
  /// `deadline` has passed: nothing is sent to the server after it. Starts
  /// the thread where it does not run; false, and nothing queued, when it
  /// cannot be started.
  /// `pidfd` (invalid where the kernel has none) is shared, not copied, so
  /// that a waiting request holds no descriptor of its own.
  [[nodiscard]] bool Ask(ProcessId task, std::shared_ptr<const UniqueFd> pidfd,
                         Clock::time_point deadline);
  /// Gives up the request for `task`: dropped while queued, its connection
  /// cut while under way. No answer comes for it.
  void GiveUp(const ProcessId& task);
  /// The answers that have come since the last call.
  [[nodiscard]] std::vector<Answer> TakeAnswers();
  /// Gives up every request and joins the thread. Safe to call more than
  /// once; a later Ask() starts afresh.
  void Stop();

 private:
  struct Request {
    ProcessId task;
    std::shared_ptr<const UniqueFd> pidfd;
    Clock::time_point deadline;
  };

  void Run();
  [[nodiscard]] int AskNow(const Request& request);

  const std::string display_;
  const std::string proc_root_;
  const std::function<void()> answered_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Request> queue_;
  std::optional<ProcessId> current_;  // the request under way
  bool current_given_up_ = false;
  std::vector<Answer> answers_;
  bool stopping_ = false;
  ConnectionCutter cutter_;
  std::thread thread_;
};
