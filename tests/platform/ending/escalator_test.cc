#include "platform/ending/escalator.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "fakes/manual_clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How the process meets its end, as the fake tells the escalator.
enum class Fate {
  kWindowsAsked,       // its windows are asked to close; it ignores SIGTERM
  kNoWindowToAsk,      // no window can be asked
  kReachedNoWindow,    // the request is answered 200 ms on: no window was asked
  kGoneBeforeSigterm,  // it quits 1 s after the request
  kSigtermRefused,     // SIGTERM fails other than for a gone process
  kNoDescriptors,      // the first check at SIGTERM cannot be made
  kQuestions,          // asked, it asks its user something at 1 s and again at 2 s
  kQuestionInGrace,    // asked, it asks its user something only after the SIGTERM
};

// Records what the escalator does, as "<what>@<ms from start>".
class RecordingActions final : public EscalationActions {
 public:
  RecordingActions(Fate fate, ManualClock& clock)
      : fate_(fate), clock_(clock), start_(clock.Steady()) {}

  bool StillRuns(const Escalation&) override {
    if (fate_ == Fate::kNoDescriptors && !failed_once_ && Ms() == 5000) {
      failed_once_ = true;
      throw TaskError("Too many open files");
    }
    return !(fate_ == Fate::kGoneBeforeSigterm && Ms() >= 1000);
  }
  SignalResult Signal(const Escalation&, int signal) override {
    if (signal == SIGCONT) return SignalResult::kSent;
    Log(signal == SIGTERM ? "term" : signal == SIGKILL ? "kill" : "?");
    return fate_ == Fate::kSigtermRefused ? SignalResult::kRefused : SignalResult::kSent;
  }
  bool AskToClose(const Escalation&, nanoseconds) override {
    if (fate_ == Fate::kNoWindowToAsk) return false;
    Log("ask");
    return true;
  }
  void GiveUp(const Escalation&) override { Log("give-up"); }
  void ProcessEnded(const HTASK&) override { Log("ended"); }

  long Ms() const {
    return std::chrono::duration_cast<milliseconds>(clock_.Steady() - start_).count();
  }
  void Log(const std::string& what) { log.push_back(what + "@" + std::to_string(Ms())); }

  std::vector<std::string> log;

 private:
  const Fate fate_;
  ManualClock& clock_;
  const nanoseconds start_;
  bool failed_once_ = false;
};

// Takes one process through the escalator on a clock moved by hand in
// 100 ms steps. A round runs at every step of the clock, and again at once
// while a step is due, as the escalator's thread wakes when one is.
std::vector<std::string> RunEscalation(Fate fate) {
  const EscalationSteps steps = StepsOfAnEnd(milliseconds(5000), milliseconds(5000));
  ManualClock clock;
  RecordingActions actions(fate, clock);
  Escalator escalator(steps, actions);
  Escalation escalation = escalator.Start({42, 1}, {42, 1}, UniqueFd(), clock.Steady());
  for (int tick = 0; tick < 500 && !escalation.finished; ++tick) {
    nanoseconds now = clock.Steady();
    if (fate == Fate::kReachedNoWindow && actions.Ms() == 200) {
      escalator.Answered(escalation, 0, now);
    }
    bool question = (fate == Fate::kQuestions && (actions.Ms() == 1000 || actions.Ms() == 2000)) ||
                    (fate == Fate::kQuestionInGrace && actions.Ms() == 6000);
    if (question && escalator.Questioned(escalation, now)) actions.Log("question");
    do {
      escalator.Round(escalation, false, now);
    } while (!escalation.finished && escalation.course.Due() <= now);
    clock.Advance(milliseconds(100));
  }
  return actions.log;
}

TEST(Escalator, TakesTheStepsInOrderAfterTheirWaits) {
  struct Case {
    const char* name;
    Fate fate;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"windows were asked",
       Fate::kWindowsAsked,
       {"ask@0", "give-up@5000", "term@5000", "kill@10000", "ended@10000"}},
      {"no window can be asked", Fate::kNoWindowToAsk, {"term@0", "kill@5000", "ended@5000"}},
      {"the request reached no window",
       Fate::kReachedNoWindow,
       {"ask@0", "term@200", "kill@5200", "ended@5200"}},
      {"the process went after the request",
       Fate::kGoneBeforeSigterm,
       {"ask@0", "give-up@5000", "ended@5000"}},
      {"SIGTERM was refused: the course ends untold",
       Fate::kSigtermRefused,
       {"ask@0", "give-up@5000", "term@5000"}},
      {"no descriptors at SIGTERM: tried again",
       Fate::kNoDescriptors,
       {"ask@0", "give-up@5000", "term@5100", "kill@10100", "ended@10100"}},
      {"a question in the close wait, and a second",
       Fate::kQuestions,
       {"ask@0", "question@1000", "give-up@31000", "term@31000", "kill@36000", "ended@36000"}},
      {"a question after the SIGTERM",
       Fate::kQuestionInGrace,
       {"ask@0", "give-up@5000", "term@5000", "kill@10000", "ended@10000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunEscalation(c.fate), c.expected);
  }
}

TEST(EscalationCourse, ACutNeverPutsAStepLaterAndAPutOffStepKeepsItsPlace) {
  const EscalationSteps steps = StepsOfAnEnd(milliseconds(5000), milliseconds(3000));
  ManualClock clock;
  EscalationCourse<nanoseconds> course(steps, clock.Steady());
  course.StepTaken(clock.Steady());
  const nanoseconds term_due = course.Due();
  course.CutWait(term_due + milliseconds(1000));  // an answer that came late
  EXPECT_EQ(course.Due(), term_due);
  // A step that could not be taken (no descriptors left) is tried again.
  course.PutOff(term_due + milliseconds(100));
  EXPECT_EQ(course.Next(), EndStep::kTerminate);
  course.StepTaken(term_due + milliseconds(100));
  EXPECT_EQ(course.Next(), EndStep::kKill);
  EXPECT_EQ(course.Due(), term_due + milliseconds(3100));
  course.StepTaken(course.Due());
  EXPECT_TRUE(course.Finished());
}

}  // namespace
