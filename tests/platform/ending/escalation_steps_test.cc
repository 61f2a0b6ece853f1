#include "platform/ending/escalation_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/manual_clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const char* NameOf(EndStep step) {
  switch (step) {
    case EndStep::kAskToClose:
      return "ask";
    case EndStep::kTerminate:
      return "term";
    case EndStep::kKill:
      return "kill";
  }
  return "?";
}

// How the close request of a course goes.
enum class Asking { kAsked, kCannotAsk, kReachedNoWindow };

// Takes a course through its steps as the escalator does, on a clock moved
// by hand in 100 ms steps, and logs each step as "<step>@<ms from start>".
std::vector<std::string> RunCourse(const EscalationSteps& steps, Asking asking) {
  ManualClock clock;
  const nanoseconds start = clock.Steady();
  EscalationCourse<nanoseconds> course(steps, start);
  std::vector<std::string> log;
  for (int tick = 0; tick < 300 && !course.Finished(); ++tick) {
    nanoseconds now = clock.Steady();
    auto at = std::chrono::duration_cast<milliseconds>(now - start).count();
    // The answer that no window was asked comes 200 ms after the request.
    if (asking == Asking::kReachedNoWindow && at == 200) course.CutWait(now);
    while (!course.Finished() && course.Due() <= now) {
      log.push_back(std::string(NameOf(course.Next())) + "@" + std::to_string(at));
      if (course.Next() == EndStep::kAskToClose && asking == Asking::kCannotAsk) {
        course.StepSkipped(now);
      } else {
        course.StepTaken(now);
      }
    }
    clock.Advance(milliseconds(100));
  }
  return log;
}

TEST(EscalationCourse, TakesTheStepsInOrderAfterTheirWaits) {
  struct Case {
    const char* name;
    Asking asking;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"windows were asked", Asking::kAsked, {"ask@0", "term@5000", "kill@10000"}},
      {"no window can be asked", Asking::kCannotAsk, {"ask@0", "term@0", "kill@5000"}},
      {"the request reached no window",
       Asking::kReachedNoWindow,
       {"ask@0", "term@200", "kill@5200"}},
  };
  const EscalationSteps steps = StepsOfAnEnd(milliseconds(5000), milliseconds(5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunCourse(steps, c.asking), c.expected);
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
