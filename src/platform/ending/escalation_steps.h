#pragma once

#include <array>
#include <chrono>
#include <cstddef>

/// The course of one end, from the politest step to the surest, as data:
/// each step is taken, then its wait runs before the next is due.

enum class EndStep {
  kAskToClose,  ///< its X11 windows are asked to close
  kTerminate,   ///< SIGTERM, and SIGCONT so that a stopped process can act on it
  kKill,        ///< SIGKILL
};

struct EscalationStep {
  EndStep step;
  std::chrono::milliseconds wait;  ///< from taking this step to the next one
  /// Where not 0, a question the process asks its user during the wait
  /// (a new window of its own, such as "save changes?") makes the next
  /// step due this long after the question, once per end.
  std::chrono::milliseconds question_wait{0};
};

using EscalationSteps = std::array<EscalationStep, 3>;

/// How long a question from the process gives its user to answer.
inline constexpr std::chrono::milliseconds kQuestionWait{30000};

/// The steps of every end: a close request given `close_wait`, or
/// `question_wait` from a question the process asks meanwhile, SIGTERM
/// given `grace`, then SIGKILL.
[[nodiscard]] constexpr EscalationSteps StepsOfAnEnd(
    std::chrono::milliseconds close_wait, std::chrono::milliseconds grace,
    std::chrono::milliseconds question_wait = kQuestionWait) {
  return {{{EndStep::kAskToClose, close_wait, question_wait},
           {EndStep::kTerminate, grace},
           {EndStep::kKill, std::chrono::milliseconds(0)}}};
}

/// Where one end stands in `steps`, on any clock's time points: which step
/// comes next and when it is due. Holds a reference to `steps`, which must
/// outlive it.
template <typename TimePoint>
class EscalationCourse {
 public:
  /// The first step is due at `start`.
  EscalationCourse(const EscalationSteps& steps, TimePoint start) : steps_(&steps), due_(start) {}

  /// True once the last step has been taken.
  [[nodiscard]] bool Finished() const { return next_ == steps_->size(); }
  /// The step that comes next; not to be asked once Finished().
  [[nodiscard]] EndStep Next() const { return (*steps_)[next_].step; }
  [[nodiscard]] TimePoint Due() const { return due_; }
  /// The step due has been taken at `now`: the next is due once its wait
  /// is over.
  void StepTaken(TimePoint now) {
    due_ = now + (*steps_)[next_].wait;
    ++next_;
  }
  /// The step due has been left out at `now` (nothing to ask): the next one
  /// is due at once.
  void StepSkipped(TimePoint now) {
    due_ = now;
    ++next_;
  }
  /// The step due is put off until `at`, to be tried again then.
  void PutOff(TimePoint at) { due_ = at; }
  /// The wait under way is cut short: the next step is due at `now`.
  void CutWait(TimePoint now) {
    if (now < due_) due_ = now;
  }
  /// The process asked its user something at `at`, during the wait under
  /// way: where the step taken gives questions a wait, the next step is due
  /// that long after `at`. Only the first question of an end counts. True
  /// when the wait was changed.
  bool Questioned(TimePoint at) {
    if (questioned_ || next_ == 0 || Finished()) return false;
    auto wait = (*steps_)[next_ - 1].question_wait;
    if (wait <= std::chrono::milliseconds(0)) return false;
    questioned_ = true;
    due_ = at + wait;
    return true;
  }

 private:
  const EscalationSteps* steps_;
  std::size_t next_ = 0;
  TimePoint due_;
  bool questioned_ = false;
};
