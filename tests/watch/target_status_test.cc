#include "watch/target_status.h"

#include <gtest/gtest.h>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class TargetStatusTest : public ::testing::Test {
 protected:
  void Reset(int limit_minutes, int poll_seconds) {
    InitWatchSettings(settings, state);
    settings.TargetName = "pad";
    settings.LimitMinutes = static_cast<std::int16_t>(limit_minutes);
    settings.LimitSeconds = limit_minutes * 60.0;
    settings.PollSeconds = static_cast<std::uint16_t>(poll_seconds);
  }
  TargetStatus Now() { return CurrentTargetStatus(settings, state, clock.Steady()); }
  std::string Text() { return TargetStatusText(settings.TargetName, Now()); }

  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  WatchCycle cycle{tasks, clock, window, warnings};
};

TEST_F(TargetStatusTest, NothingTimedIsNotRunning) {
  Reset(15, 15);
  tasks.Add(5, "bash");
  cycle.Tick(settings, state);
  EXPECT_EQ(Now().kind, TargetStatus::Kind::NotTimed);
  EXPECT_EQ(Text(), "pad: not running");
  // With no poll interval the one look at start-up times nothing that ends.
  Reset(15, 0);
  tasks.Add(6, "notepad");
  cycle.Tick(settings, state);
  ASSERT_TRUE(state.Watching);
  EXPECT_EQ(Text(), "pad: not running");
}

TEST_F(TargetStatusTest, CountsDownToTheEndingTickBetweenTicks) {
  struct Case {
    int limit_minutes;
    int poll_seconds;
    milliseconds after;  // since the first sighting, between ticks
    seconds left;
    const char* text;
  };
  const Case cases[] = {
      {15, 15, milliseconds(0), seconds(900), "pad: 15 minutes left"},
      {15, 15, milliseconds(1), seconds(900), "pad: 14 minutes left"},
      {15, 15, milliseconds(840'000), seconds(60), "pad: 1 minute left"},
      {15, 15, milliseconds(841'000), seconds(59), "pad: less than a minute left"},
      {15, 15, milliseconds(899'999), seconds(1), "pad: less than a minute left"},
      // A late ending tick: the time is up, nothing is left.
      {15, 15, milliseconds(905'000), seconds(0), "pad: less than a minute left"},
      // The end is the first tick at or after the limit.
      {2, 7, milliseconds(0), seconds(126), "pad: 2 minutes left"},
      {1, 300, milliseconds(0), seconds(300), "pad: 5 minutes left"},
      {0, 15, milliseconds(0), seconds(15), "pad: less than a minute left"},
      {-3, 15, milliseconds(0), seconds(15), "pad: less than a minute left"},
      {32767, 65535, milliseconds(0), seconds(1'966'050), "pad: 32767 minutes left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "/t:" << c.limit_minutes << " /i:" << c.poll_seconds
                                      << ", " << c.after.count() << " ms in");
    Reset(c.limit_minutes, c.poll_seconds);
    tasks = FakeTaskServices();
    tasks.Add(6, "notepad");
    cycle.Tick(settings, state);
    clock.Advance(c.after);
    TargetStatus status = Now();
    ASSERT_EQ(status.kind, TargetStatus::Kind::TimeLeft);
    EXPECT_EQ(std::chrono::ceil<seconds>(status.left), c.left);
    EXPECT_EQ(Text(), c.text);
  }
}

// What the icon shows and what the warnings say are one count.
TEST_F(TargetStatusTest, AgreesWithTheWarningsAtEveryWarningTick) {
  for (auto [limit, poll] : {std::pair{15, 15}, {2, 7}, {30, 90}, {1, 300}, {6, 60}}) {
    SCOPED_TRACE(::testing::Message() << "/t:" << limit << " /i:" << poll);
    Reset(limit, poll);
    tasks = FakeTaskServices();
    tasks.Add(6, "notepad");
    warnings.said.clear();
    int warned = 0;
    for (int i = 0; i < 10000 && tasks.terminated.empty(); ++i) {
      if (i > 0) clock.Advance(seconds(poll));
      std::size_t before = warnings.said.size();
      cycle.Tick(settings, state);
      if (warnings.said.size() == before || warnings.said.back().rfind("ended", 0) == 0) continue;
      // "warn pad 300s 15": the seconds are the third word.
      const std::string& said = warnings.said.back();
      std::string shown = std::to_string(std::chrono::ceil<seconds>(Now().left).count()) + "s";
      EXPECT_EQ(said.substr(9, shown.size() + 1), shown + " ") << said;
      ++warned;
    }
    EXPECT_GE(warned, 1);
    EXPECT_EQ(tasks.terminated.size(), 1u);
    EXPECT_EQ(Now().left, nanoseconds(0));
  }
}

TEST_F(TargetStatusTest, TheShownMinutesChangeWhenTheWaitSays) {
  struct Case {
    seconds left;
    milliseconds wait;
  };
  const Case cases[] = {
      {seconds(120), milliseconds(0)},       // 2 shows only at the exact moment
      {seconds(119), milliseconds(59'000)},  // 1:59 shows 1 until it is under 1:00
      {seconds(60), milliseconds(0)},
      {seconds(61), milliseconds(1'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left.count() << " s left");
    TargetStatus status{TargetStatus::Kind::TimeLeft, c.left};
    nanoseconds wait = UntilShownMinutesChange(status);
    EXPECT_EQ(std::chrono::floor<milliseconds>(wait), c.wait);
    EXPECT_EQ(WholeMinutesLeft(c.left - wait), WholeMinutesLeft(c.left) - 1);
    EXPECT_EQ(WholeMinutesLeft(c.left - wait + nanoseconds(1)), WholeMinutesLeft(c.left));
  }
  // "<1" stays until the tick that ends the target.
  for (nanoseconds left : {nanoseconds(0), nanoseconds(seconds(59))})
    EXPECT_EQ(UntilShownMinutesChange({TargetStatus::Kind::TimeLeft, left}), nanoseconds(0));
  EXPECT_EQ(UntilShownMinutesChange({}), nanoseconds(0));
}

}  // namespace
