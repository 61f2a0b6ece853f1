#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ending/escalation_steps.h"
#include "platform/ending/signal_sender.h"
#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

/// One process on its way out, from the walk that saw it to the end of its
/// course. Times are on the steady clock, as durations since its epoch.
struct Escalation {
  HTASK handle;
  ProcessId task;
  /// Never null; invalid where the kernel has no pidfds. Shared with the
  /// close request, which may outlast the escalation.
  std::shared_ptr<const UniqueFd> pidfd;
  EscalationCourse<std::chrono::nanoseconds> course;
  bool asking = false;  ///< a close request is queued or under way
  /// A close request was made: a watch for the process's questions may
  /// run until the request is given up.
  bool asked = false;
  bool finished = false;  ///< nothing more is to come
  std::string failure;    ///< why a signal was refused, where one was
};

/// What the steps do to a process. Abstract so that the steps can be taken
/// on a manual clock against a fake that records what was asked of it.
class EscalationActions {
 public:
  virtual ~EscalationActions() = default;
  /// Whether the process still runs; throws TaskError when it cannot tell.
  [[nodiscard]] virtual bool StillRuns(const Escalation& escalation) = 0;
  [[nodiscard]] virtual SignalResult Signal(const Escalation& escalation, int signal) = 0;
  /// Queues a request that the process's windows close, given up at
  /// `deadline`; false when no window can be asked.
  [[nodiscard]] virtual bool AskToClose(const Escalation& escalation,
                                        std::chrono::nanoseconds deadline) = 0;
  /// Gives up the close request under way.
  virtual void GiveUp(const Escalation& escalation) = 0;
  /// The process has gone, or SIGKILL has been sent.
  virtual void ProcessEnded(const HTASK& handle) = 0;
};

/// The decisions of an end: which step each escalation takes when, and what
/// a close request's answer or a process's end changes. Holds references to
/// `steps` and `actions`, which must outlive it; waits for nothing itself.
class Escalator {
 public:
  /// A step that failed for want of descriptors or memory is tried again
  /// after this long, so that the SIGKILL still comes once they are back.
  static constexpr std::chrono::milliseconds kRetry{100};

  Escalator(const EscalationSteps& steps, EscalationActions& actions)
      : steps_(steps), actions_(actions) {}

  /// A new escalation of `task`, its first step due at `now`.
  [[nodiscard]] Escalation Start(const HTASK& handle, ProcessId task, UniqueFd pidfd,
                                 std::chrono::nanoseconds now) const;
  /// One round at `now`: `ended` where the pidfd has told that the process
  /// has gone. Takes the step due, if one is; sets `finished` once the
  /// course is over, after telling ProcessEnded() unless a signal was refused
  /// (then `failure` says why).
  void Round(Escalation& escalation, bool ended, std::chrono::nanoseconds now);
  /// The close request was answered at `now`: `asked` windows were asked to
  /// close, and one that reached none is not waited for.
  void Answered(Escalation& escalation, int asked, std::chrono::nanoseconds now);
  /// The process asked its user something at `at` (a new window of its
  /// own after the close request): the close wait runs from then for the
  /// question's wait, once per end. True when it was changed, which the
  /// user is to be told.
  [[nodiscard]] bool Questioned(Escalation& escalation, std::chrono::nanoseconds at) {
    return escalation.course.Questioned(at);
  }

 private:
  enum class Outcome {
    kGoesOn,  ///< a later step is to come
    kOver,    ///< the process has gone, or SIGKILL has been sent
    kFailed,  ///< a signal was refused: the course ends without an end
  };
  [[nodiscard]] Outcome TakeStep(Escalation& escalation, std::chrono::nanoseconds now);
  /// The close request, where a window can be asked; skipped otherwise.
  [[nodiscard]] Outcome AskToClose(Escalation& escalation, std::chrono::nanoseconds now);
  /// SIGTERM (and SIGCONT), once the close request is given up.
  [[nodiscard]] Outcome Terminate(Escalation& escalation, std::chrono::nanoseconds now);
  /// SIGKILL, where the process still runs; the course is over either way,
  /// a failure where it is refused.
  [[nodiscard]] Outcome Kill(Escalation& escalation, std::chrono::nanoseconds now);
  void StopAsking(Escalation& escalation);

  const EscalationSteps& steps_;
  EscalationActions& actions_;
};
