#include "platform/ending/escalator.h"

#include <signal.h>

#include <cerrno>
#include <exception>

#include "platform/errno_error.h"

Escalation Escalator::Start(const HTASK& handle, ProcessId task, UniqueFd pidfd,
                            std::chrono::nanoseconds now) const {
  return {handle, task, std::make_shared<const UniqueFd>(std::move(pidfd)), {steps_, now}, false,
          false, false, {}};
}

void Escalator::Round(Escalation& escalation, bool ended, std::chrono::nanoseconds now) {
  if (escalation.finished) return;
  if (!ended && escalation.course.Due() > now) return;
  Outcome outcome = Outcome::kOver;
  try {
    if (!ended) outcome = TakeStep(escalation, now);
  } catch (const std::exception&) {
    // Could not tell whether it still runs, or no memory or descriptors
    // for the step: tried again, so that the SIGKILL still comes.
    escalation.course.PutOff(now + kRetry);
    return;
  }
  if (outcome == Outcome::kGoesOn) return;
  StopAsking(escalation);
  escalation.finished = true;
  if (outcome == Outcome::kOver) actions_.ProcessEnded(escalation.handle);
}

void Escalator::Answered(Escalation& escalation, int asked, std::chrono::nanoseconds now) {
  if (!escalation.asking) return;
  escalation.asking = false;
  if (asked == 0) {
    escalation.asked = false;  // nothing was asked, so no question can come
    escalation.course.CutWait(now);
  }
}

Escalator::Outcome Escalator::TakeStep(Escalation& escalation, std::chrono::nanoseconds now) {
  switch (escalation.course.Next()) {
    case EndStep::kAskToClose:
      return AskToClose(escalation, now);
    case EndStep::kTerminate:
      return Terminate(escalation, now);
    case EndStep::kKill:
      return Kill(escalation, now);
  }
  return Outcome::kOver;
}

Escalator::Outcome Escalator::AskToClose(Escalation& escalation, std::chrono::nanoseconds now) {
  if (!actions_.StillRuns(escalation)) return Outcome::kOver;
  // Asking is only a courtesy, which the signals do without.
  escalation.asking = actions_.AskToClose(escalation, now + steps_[0].wait);
  escalation.asked = escalation.asking;
  if (escalation.asking) {
    escalation.course.StepTaken(now);
  } else {
    escalation.course.StepSkipped(now);  // no window can be asked, so none is waited for
  }
  return Outcome::kGoesOn;
}

Escalator::Outcome Escalator::Terminate(Escalation& escalation, std::chrono::nanoseconds now) {
  // The request is given up once the SIGTERM is due, answered or not.
  StopAsking(escalation);
  if (!actions_.StillRuns(escalation)) return Outcome::kOver;
  switch (actions_.Signal(escalation, SIGTERM)) {
    case SignalResult::kSent:
      break;
    case SignalResult::kGone:
      return Outcome::kOver;
    case SignalResult::kRefused:
      escalation.failure = ErrnoText(errno);
      return Outcome::kFailed;
  }
  // Wakes a stopped process so that it can act on the SIGTERM; should it
  // have ended meanwhile, the next poll tells.
  (void)actions_.Signal(escalation, SIGCONT);
  escalation.course.StepTaken(now);
  return Outcome::kGoesOn;
}

Escalator::Outcome Escalator::Kill(Escalation& escalation, std::chrono::nanoseconds now) {
  // No step is left to try either way. A process that took our SIGTERM is
  // refused SIGKILL once it has taken on other credentials (a setuid exec):
  // it still runs, so that is a failure to report, not an end.
  if (actions_.StillRuns(escalation) &&
      actions_.Signal(escalation, SIGKILL) == SignalResult::kRefused) {
    escalation.failure = ErrnoText(errno);
    return Outcome::kFailed;
  }
  escalation.course.StepTaken(now);
  return Outcome::kOver;
}

void Escalator::StopAsking(Escalation& escalation) {
  // Once answered, the request may still watch for a question.
  if (escalation.asking || escalation.asked) actions_.GiveUp(escalation);
  escalation.asking = escalation.asked = false;
}
