#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ending/close_asker.h"
#include "platform/ending/close_routes.h"
#include "platform/ending/escalator.h"
#include "platform/ending/exit_hooks.h"
#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

/// Takes each process it is given through the steps of an end
/// (StepsOfAnEnd): it waits until a step is due, or the process has ended,
/// and lets an Escalator take the next step. Nothing more is sent once a process has ended,
/// and a process already on its course keeps it: nothing is sent twice.
/// One thread does the waiting and the signalling, so that neither the
/// window nor an open message box holds it up; the close requests go
/// through one CloseAsker, so that an X server that does not answer delays
/// no signal and no Finish().
///
/// Pending ends are finished however the program ends: by the destructor on
/// a normal return, and by an exit hook.
class KillEscalator final : private EscalationActions {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    CloseRoutePlaces places;  ///< where the target is asked to close; none asks nowhere
    std::chrono::milliseconds close_wait;  ///< from the close request, answered or not, to SIGTERM
    std::chrono::milliseconds grace;       ///< from SIGTERM to SIGKILL
    /// From a question the target asks its user during the close wait to
    /// SIGTERM.
    std::chrono::milliseconds question_wait = kQuestionWait;
  };

  /// Told on the escalator's thread of each end that is over: the process
  /// has gone, or SIGKILL has been sent. Gets the handle given to Add().
  using Ended = std::function<void(const HTASK&)>;
  /// Told on the escalator's thread that the process of an end asks its
  /// user something before it closes, and now has `wait` until SIGTERM:
  /// once per end at most. Gets the handle given to Add().
  using Questioned = std::function<void(const HTASK&, std::chrono::milliseconds wait)>;

  KillEscalator(std::string proc_root, Timing timing, Ended ended = {}, Questioned questioned = {});
  /// Finish().
  ~KillEscalator();
  KillEscalator(const KillEscalator&) = delete;
  KillEscalator& operator=(const KillEscalator&) = delete;

  /// Makes sure the thread runs. Throws TaskError with the cause when it
  /// cannot be started (no threads or memory left, no descriptors); a later
  /// call tries again.
  void Start();
  /// Takes `task`, which the caller has just identified from the walk that
  /// gave `handle`, through the steps of an end: through `pidfd`, or where
  /// that is invalid by PID after a fresh look at its start time before each
  /// step. A close request that reached no window is not waited for. A task
  /// already pending keeps its course. A signal that fails other than for
  /// the process having gone ends the course without an end, and is kept
  /// for TakeFailure(). Starts the thread first, as Start() does;
  /// nothing is stored if that throws.
  void Add(const HTASK& handle, ProcessId task, UniqueFd pidfd);
  /// Whether the process that the walk giving `handle` saw is on its course:
  /// one pending with that PID that started before the walk. Its end may
  /// have been told a moment before it stops counting.
  [[nodiscard]] bool Pending(const HTASK& handle);
  /// The cause of the latest signal refused to `task`, whose course it
  /// ended; given once, then forgotten. Nothing where none was refused.
  [[nodiscard]] std::optional<std::string> TakeFailure(const ProcessId& task);
  /// Waits until every pending process has ended or been sent SIGKILL, then
  /// stops the threads. Safe to call more than once.
  void Finish();

 private:
  void Run();
  /// One round of Run: waits for the next due step or ended process and takes
  /// what is due. False once it is to stop.
  [[nodiscard]] bool PollAndEscalate();
  /// Under the lock: fills the poll set with the wake descriptor and each
  /// pending escalation's pidfd. Returns when the earliest step is due, if
  /// any is.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> CollectPolled();
  /// Waits, without the lock, until `next` or until a polled process ends or
  /// the thread is woken.
  void WaitForDueOrEnded(std::optional<std::chrono::nanoseconds> next);
  /// Takes the close answers and every step due at `now` for the polled
  /// escalations.
  void TakeDueSteps(std::chrono::nanoseconds now);
  void TakeAnswers(std::chrono::nanoseconds now);
  void Wake();

  // What the steps do, on the escalator's thread.
  [[nodiscard]] bool StillRuns(const Escalation& escalation) override;
  [[nodiscard]] SignalResult Signal(const Escalation& escalation, int signal) override;
  [[nodiscard]] bool AskToClose(const Escalation& escalation,
                                std::chrono::nanoseconds deadline) override;
  void GiveUp(const Escalation& escalation) override;
  void ProcessEnded(const HTASK& handle) override;

  const std::string proc_root_;
  const Timing timing_;
  const EscalationSteps steps_;
  Escalator escalator_;
  const Ended ended_;
  const Questioned questioned_;
  std::mutex mutex_;
  UniqueFd wake_;  // an eventfd that tells the thread of new work and answers
  // A list, so that escalations stay in place while the thread takes their
  // steps without the lock and Add appends.
  std::list<Escalation> pending_;
  struct Failure {
    ProcessId task;
    std::string cause;
  };
  std::vector<Failure> failures_;
  bool stopping_ = false;
  std::thread thread_;
  std::optional<CloseAsker> asker_;  // where there is a route
  // The thread's own, kept from round to round.
  std::vector<pollfd> fds_;
  std::vector<Escalation*> polled_;
  ExitHook at_exit_;
};
