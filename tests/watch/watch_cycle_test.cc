#include "watch/watch_cycle.h"

#include <gtest/gtest.h>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class WatchCycleTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  // Back to a fresh start, for each row of a table.
  void Reset() {
    tasks = FakeTaskServices();
    clock = ManualClock();
    window = RecordingWindow();
    InitWatchSettings(settings, state);
    settings.TargetName = "pad";
    tasks.Add(5, "bash");
    tasks.Add(20, "notepad");
  }

  void SetLimit(int minutes) { SetLimitMinutes(settings, minutes); }
  void Tick() { cycle.Tick(settings, state); }
  void RemoveTarget() {
    std::erase_if(tasks.tasks, [](const auto& t) { return t.module == "notepad"; });
  }
  // Ticks every `poll` until the target has been ended; returns the time
  // since the first tick, or nothing if `most` ticks did not end it.
  std::optional<seconds> TicksUntilEnded(seconds poll, int most) {
    Tick();
    for (int i = 1; i <= most; ++i) {
      clock.Advance(poll);
      Tick();
      if (!tasks.terminated.empty()) return poll * i;
    }
    return std::nullopt;
  }

  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  WatchCycle cycle{tasks, clock, window};
};

enum class Start { kIdle, kTiming };
enum class Event { kTick, kKillNow };

struct Row {
  Start start;
  Event event;
  bool present;   // is the target running when the event comes
  seconds after;  // time since the first sighting, when timing
  bool watching;
  const char* status;
  std::optional<bool> button;
  int terminations;
};

TEST_F(WatchCycleTest, FollowsTheStateTable) {
  const Row rows[] = {
      {Start::kIdle, Event::kTick, false, {}, false, "Inactive", false, 0},
      {Start::kIdle, Event::kTick, true, {}, true, "Active", true, 0},
      {Start::kIdle, Event::kKillNow, true, {}, false, "Inactive", false, 1},
      {Start::kIdle, Event::kKillNow, false, {}, false, "unknown", std::nullopt, 0},
      {Start::kTiming, Event::kTick, false, seconds(60), false, "Inactive", false, 0},
      {Start::kTiming, Event::kTick, true, seconds(899), true, "Active", true, 0},
      {Start::kTiming, Event::kTick, true, seconds(900), true, "Active", true, 1},
      {Start::kTiming, Event::kKillNow, true, seconds(10), false, "Inactive", false, 1},
      {Start::kTiming, Event::kKillNow, false, seconds(10), true, "Active", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(row.start) << ", event "
                                      << static_cast<int>(row.event) << ", present " << row.present
                                      << ", after " << row.after.count() << "s");
    Reset();
    if (row.start == Start::kTiming) {
      Tick();
      ASSERT_TRUE(state.Watching);
      clock.Advance(row.after);
    }
    if (!row.present) RemoveTarget();

    if (row.event == Event::kTick) {
      Tick();
    } else {
      cycle.KillNow(settings, state);
    }
    EXPECT_EQ(state.Watching, row.watching);
    EXPECT_EQ(state.TargetFound, row.present);
    EXPECT_EQ(window.status, row.status);
    EXPECT_EQ(window.kill_now_enabled, row.button);
    ASSERT_EQ(tasks.terminated.size(), static_cast<std::size_t>(row.terminations));
    if (row.terminations > 0) {
      EXPECT_EQ(tasks.terminated[0].pid, 20);
      EXPECT_EQ(state.TargetTask, tasks.terminated[0]);
      EXPECT_EQ(tasks.termination_flags[0], NO_UAE_BOX);
    }
    EXPECT_TRUE(window.messages.empty());
  }
}

TEST_F(WatchCycleTest, ALimitTickThatComesUpToHalfASecondEarlyOrLateEndsTheTarget) {
  // Default limit and poll: ticks on time every 15 s, then the tick due at
  // 900 s comes `jitter` away from it, then one on time at 915 s.
  struct Case {
    milliseconds jitter;
    seconds ended_at;
  };
  const Case cases[] = {
      {milliseconds(0), seconds(900)},     {milliseconds(-3), seconds(900)},
      {milliseconds(3), seconds(900)},     {milliseconds(-400), seconds(900)},
      {milliseconds(400), seconds(900)},   {milliseconds(-500), seconds(900)},
      {milliseconds(600), seconds(900)},   {milliseconds(-600), seconds(915)},
      {milliseconds(-1000), seconds(915)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit tick " << c.jitter.count() << " ms off");
    Reset();
    clock.Advance(milliseconds(400));  // the first sighting is not on a whole second
    Tick();
    EXPECT_EQ(state.StartSeconds, 12 * 3600) << "the time of day drops its fraction";
    std::optional<seconds> ended_at;
    // A tick due `due` after the first sighting, arriving `off` from it.
    auto tick_at = [&](seconds due, milliseconds off = {}) {
      if (ended_at) return;
      clock.Advance(due + off - (clock.Steady() - state.StartSteady));
      Tick();
      if (!tasks.terminated.empty()) ended_at = due;
    };
    for (seconds due = seconds(15); due < seconds(900); due += seconds(15)) tick_at(due);
    tick_at(seconds(900), c.jitter);
    tick_at(seconds(915));
    EXPECT_EQ(ended_at, c.ended_at);
    EXPECT_EQ(tasks.terminated.size(), 1u);
    EXPECT_EQ(window.status, "Active") << "stays Active until a tick finds no target";
  }
}

TEST_F(WatchCycleTest, ALimitOfZeroOrLessEndsTheTargetAtItsSecondSighting) {
  for (int limit : {0, -3, -32768}) {
    SCOPED_TRACE(limit);
    Reset();
    SetLimit(limit);
    Tick();
    EXPECT_TRUE(tasks.terminated.empty()) << "the limit is not tested at a first sighting";
    Tick();
    EXPECT_EQ(tasks.terminated.size(), 1u);
  }
}

TEST_F(WatchCycleTest, IsEndedAtTheFirstPollAtOrAfterTheLimit) {
  struct Case {
    int limit_minutes;
    seconds poll;
    seconds ended_after;
  };
  const Case cases[] = {
      {1, seconds(300), seconds(300)},
      {1, seconds(15), seconds(60)},
      {15, seconds(15), seconds(900)},
      {2, seconds(7), seconds(126)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limit_minutes << " min, poll " << c.poll.count());
    Reset();
    SetLimit(c.limit_minutes);
    EXPECT_EQ(TicksUntilEnded(c.poll, 1000), c.ended_after);
  }
}

TEST_F(WatchCycleTest, ASecondMatchingTaskIsEndedAtOnceWithoutATimingOfItsOwn) {
  tasks.Add(40, "notepad-plus");
  SetLimit(1);
  ASSERT_EQ(TicksUntilEnded(seconds(30), 10), seconds(60));
  EXPECT_EQ(tasks.terminated.back().pid, 20);
  clock.Advance(seconds(30));
  Tick();
  ASSERT_EQ(tasks.terminated.size(), 2u);
  EXPECT_EQ(tasks.terminated.back().pid, 40);
}

TEST_F(WatchCycleTest, TimingBelongsToTheTargetTextNotToOneTask) {
  SetLimit(1);
  Tick();
  clock.Advance(seconds(30));
  RemoveTarget();
  tasks.Add(21, "notepad");  // restarted between two ticks: never seen absent
  Tick();
  clock.Advance(seconds(30));
  Tick();
  ASSERT_EQ(tasks.terminated.size(), 1u);
  EXPECT_EQ(tasks.terminated[0].pid, 21);
}

TEST_F(WatchCycleTest, ATargetSeenAbsentOnceIsTimedAfresh) {
  SetLimit(1);
  Tick();
  clock.Advance(seconds(30));
  RemoveTarget();
  Tick();
  tasks.Add(21, "notepad");
  clock.Advance(seconds(30));
  Tick();  // a new first sighting
  clock.Advance(seconds(59));
  Tick();
  EXPECT_TRUE(tasks.terminated.empty());
  clock.Advance(seconds(1));
  Tick();
  EXPECT_EQ(tasks.terminated.size(), 1u);
}

TEST_F(WatchCycleTest, ASurvivingTargetIsEndedAgainAtEveryTick) {
  tasks.survive_termination = true;
  SetLimit(0);
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(tasks.terminated.size(), 2u);
  EXPECT_EQ(window.status, "Active");
}

TEST_F(WatchCycleTest, WallClockChangesAndMidnightDoNotMoveTheTiming) {
  struct Case {
    const char* what;
    int start_hour, start_minute;
    std::function<void(ManualClock&)> during;  // done halfway through the watch
  };
  const Case cases[] = {
      {"across midnight", 23, 55, [](ManualClock&) {}},
      {"clock set back two hours", 12, 0, [](ManualClock& c) { c.SetTimeOfDay(10, 7, 0); }},
      {"clock set forward twelve hours", 12, 0, [](ManualClock& c) { c.SetTimeOfDay(23, 59, 59); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    clock.SetTimeOfDay(c.start_hour, c.start_minute, 0);
    Tick();
    EXPECT_EQ(state.StartSeconds, c.start_hour * 3600 + c.start_minute * 60);
    for (int minute = 1; minute < 15; ++minute) {
      clock.Advance(seconds(60));
      if (minute == 7) c.during(clock);
      Tick();
    }
    EXPECT_TRUE(tasks.terminated.empty()) << "ended before the limit";
    clock.Advance(seconds(60));
    Tick();
    EXPECT_EQ(tasks.terminated.size(), 1u) << "not ended at the limit";
  }
}

TEST_F(WatchCycleTest, ALimitOfTwoDaysIsKept) {
  SetLimit(2 * 24 * 60);
  EXPECT_EQ(TicksUntilEnded(std::chrono::hours(1), 100), std::chrono::hours(48));
}

// A window whose failure box runs a loop of its own, in which the timer
// keeps firing: the ticks in it retry, and the tick that waited in the box,
// whose answer is older than theirs, changes nothing when it returns. A
// second box is held back while the first is open, as the window does.
TEST_F(WatchCycleTest, TicksRunWhileAFailureBoxIsOpenAndTheOneThatWaitedChangesNothing) {
  struct Case {
    const char* name;
    bool readable_in_box;  // the list is readable again while the box is open
    bool kill_now_waits;   // a click waits in the box, not a tick
    int walks;
    bool watching;
    const char* status;
    std::size_t terminations;
  };
  const Case cases[] = {
      {"the list comes back while the box is open", true, false, 4, true, "Active", 0},
      {"the list stays unreadable", false, false, 4, false, "Inactive", 0},
      {"a click waited in the box", true, true, 4, true, "Active", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    tasks.readable = false;
    bool box_open = false;
    window.on_message = [&] {
      if (box_open) return;  // held back
      box_open = true;
      tasks.readable = c.readable_in_box;
      for (int tick = 0; tick < 3; ++tick) {
        Tick();
        clock.Advance(seconds(5));
      }
      box_open = false;
    };
    if (c.kill_now_waits) {
      cycle.KillNow(settings, state);
    } else {
      Tick();
    }
    EXPECT_EQ(tasks.walks, c.walks);
    EXPECT_EQ(state.Watching, c.watching);
    EXPECT_EQ(window.status, c.status);
    EXPECT_EQ(window.kill_now_enabled, c.watching);
    EXPECT_EQ(tasks.terminated.size(), c.terminations);
    EXPECT_EQ(window.messages.size(), c.readable_in_box ? 1u : 4u);  // each look asked
  }
}

TEST_F(WatchCycleTest, ATickInTheBoxThatEndsTheTargetIsNotUndone) {
  SetLimit(0);
  tasks.readable = false;
  window.on_message = [&] {
    window.on_message = nullptr;
    tasks.readable = true;
    Tick();  // the first sighting
    Tick();  // the limit of 0 ends it
  };
  Tick();
  ASSERT_EQ(tasks.terminated.size(), 1u);
  EXPECT_TRUE(state.Watching);
  EXPECT_EQ(window.status, "Active");
  Tick();  // the next tick, with the box closed, finds the target gone
  EXPECT_EQ(window.status, "Inactive");
}

TEST_F(WatchCycleTest, AFailureToEndTheTargetNamesItAndTheCauseAndIsTriedAgain) {
  tasks.termination_error = "Too many open files";
  SetLimit(0);
  Tick();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      Tick();
      ADD_FAILURE() << "the failure passed silently";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Cannot end pad: Too many open files");
    }
    EXPECT_EQ(tasks.terminated.size(), static_cast<std::size_t>(attempt));
    EXPECT_EQ(window.status, "Active");
  }

  // The kill-now leaves the watch as it was, so that it can be asked again.
  EXPECT_THROW(cycle.KillNow(settings, state), std::runtime_error);
  EXPECT_EQ(tasks.terminated.size(), 3u);
  EXPECT_TRUE(state.Watching);
  EXPECT_EQ(window.kill_now_enabled, true);

  tasks.termination_error.clear();
  cycle.KillNow(settings, state);
  EXPECT_EQ(window.status, "Inactive");
}

TEST_F(WatchCycleTest, ATaskThatCannotBeLookedAtIsReportedAndLeavesTheWatchAsItWas) {
  SetLimit(1);
  Tick();
  const HTASK seen = state.FoundTask;
  tasks.walk_error = "Too many open files";
  clock.Advance(seconds(60));
  const std::function<void()> events[] = {[&] { Tick(); }, [&] { cycle.KillNow(settings, state); }};
  for (const auto& event : events) {
    try {
      event();
      ADD_FAILURE() << "the failure passed silently";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Cannot look for pad: Too many open files");
    }
    EXPECT_TRUE(state.Watching);
    EXPECT_TRUE(state.TargetFound);
    EXPECT_EQ(state.FoundTask, seen);
    EXPECT_EQ(window.status, "Active");
    EXPECT_EQ(window.kill_now_enabled, true);
    EXPECT_TRUE(tasks.terminated.empty());
  }

  tasks.walk_error.clear();
  Tick();
  EXPECT_EQ(tasks.terminated.size(), 1u) << "the timing did not last through the failure";
}

}  // namespace
