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

#include "platform/ending/close_route.h"
#include "platform/ending/connection_cutter.h"
#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"

/// Asks processes to close by the close routes, one request at a time, on
/// one thread of its own that it starts when there is work and joins when
/// it stops. So a server that does not answer costs one thread and one
/// connection however many requests wait, and a request can be given up:
/// its connection is cut, which ends every wait on the server.
///
/// Between requests the thread watches, until each request's deadline, for
/// a question that an asked process puts to its user (where the route that
/// reached it can tell), and answers with it.
class CloseAsker {
 public:
  using Clock = std::chrono::steady_clock;

  struct Answer {
    ProcessId task;
    int asked;  ///< requests that reached the process; 0 when none did, or it cannot be told
    /// Where set, this answer tells instead that the process, asked
    /// earlier, put a question to its user at this moment.
    std::optional<Clock::time_point> question;
  };

  /// Asks through `routes`, in order, until one reaches the process;
  /// `proc_root` tells whether a process still runs without a pidfd.
  /// `answered` is called on the asker's thread once an answer can be
  /// taken, and must not call back into the asker.
  CloseAsker(std::vector<std::unique_ptr<CloseRoute>> routes, std::string proc_root,
             std::function<void()> answered);
  /// Stop().
  ~CloseAsker();
  CloseAsker(const CloseAsker&) = delete;
  CloseAsker& operator=(const CloseAsker&) = delete;

  /// Queues a request to ask `task` to close, given up once `deadline` has
  /// passed: nothing is sent after it, and its questions are watched for
  /// until then. Starts the thread where it does not run; false, and
  /// nothing queued, when it cannot be started.
  /// `pidfd` (invalid where the kernel has none) is shared, not copied, so
  /// that a waiting request holds no descriptor of its own.
  [[nodiscard]] bool Ask(ProcessId task, std::shared_ptr<const UniqueFd> pidfd,
                         Clock::time_point deadline);
  /// Gives up the request for `task`: dropped while queued, its connection
  /// cut while under way, its watch for questions ended. No answer comes
  /// for it.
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
  // The thread's own.
  struct Watch {
    ProcessId task;
    Clock::time_point deadline;
    std::unique_ptr<QuestionWatch> questions;
    bool unread = true;  // read before the first wait
  };

  void Run();
  [[nodiscard]] CloseAnswer AskNow(const Request& request);
  /// Waits until there is work, or news from a watch, and reads the news.
  void WatchForQuestions();
  /// Under the lock: the watches given up since the last call are dropped.
  void DropGivenUp();
  /// Queues `answer` and tells of it, unless the request has been given up.
  void Answered(Answer answer);
  void Wake();

  const std::vector<std::unique_ptr<CloseRoute>> routes_;
  const std::string proc_root_;
  const std::function<void()> answered_;
  std::mutex mutex_;
  std::condition_variable work_;
  UniqueFd wake_;  // an eventfd that ends the wait on the watches
  std::deque<Request> queue_;
  std::optional<ProcessId> current_;  // the request or watch under way
  bool current_given_up_ = false;
  std::vector<ProcessId> given_up_;  // watches to drop
  std::vector<Answer> answers_;
  bool stopping_ = false;
  ConnectionCutter cutter_;
  std::vector<Watch> watches_;
  std::thread thread_;
};
