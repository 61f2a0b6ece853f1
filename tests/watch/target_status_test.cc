#include "watch/target_status.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes/counting_rest_store.h"
#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class TargetStatusTest : public ::testing::Test {
 protected:
  void Reset(int limit_minutes, int poll_seconds) {
    InitTestWatch(settings, state, "pad", limit_minutes, poll_seconds);
  }
  TargetStatus Now() {
    return CurrentTargetStatus(settings, state, cycle.Timing(settings), clock.Steady(),
                               clock.WallSeconds());
  }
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
      // Up to the next whole minute, from the time left to the nearest
      // second: 14:59.999 reads 15, and so does 14:00.501.
      {15, 15, milliseconds(1), seconds(900), "pad: 15 minutes left"},
      {15, 15, milliseconds(59'499), seconds(841), "pad: 15 minutes left"},
      {15, 15, milliseconds(59'500), seconds(841), "pad: 14 minutes left"},
      {15, 15, milliseconds(839'499), seconds(61), "pad: 2 minutes left"},
      {15, 15, milliseconds(840'000), seconds(60), "pad: 1 minute left"},
      {15, 15, milliseconds(841'000), seconds(59), "pad: less than a minute left"},
      {15, 15, milliseconds(899'999), seconds(1), "pad: less than a minute left"},
      // A late ending tick: the time is up, nothing is left.
      {15, 15, milliseconds(905'000), seconds(0), "pad: less than a minute left"},
      // The end is the first tick at or after the limit.
      {2, 7, milliseconds(0), seconds(126), "pad: 3 minutes left"},
      {1, 300, milliseconds(0), seconds(300), "pad: 5 minutes left"},
      {0, 15, milliseconds(0), seconds(15), "pad: less than a minute left"},
      {-3, 15, milliseconds(0), seconds(15), "pad: less than a minute left"},
      {32767, 65535, milliseconds(0), seconds(1'966'050), "pad: 32768 minutes left"},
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
    milliseconds left;
    milliseconds wait;
  };
  const Case cases[] = {
      {milliseconds(120'500), milliseconds(60'000)},  // 2:00.5 already reads 2
      {milliseconds(120'501), milliseconds(1)},
      {seconds(120), milliseconds(59'500)},  // 2 until 1:00.5 left
      {seconds(61), milliseconds(500)},
      {seconds(60), milliseconds(500)},  // 1 until 0:59.5 left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left.count() << " ms left");
    TargetStatus status{TargetStatus::Kind::TimeLeft, c.left};
    nanoseconds wait = UntilShownMinutesChange(status);
    EXPECT_EQ(wait, c.wait);
    nanoseconds left = c.left;
    EXPECT_NE(MinutesShown(left - wait), MinutesShown(left));
    EXPECT_EQ(MinutesShown(left - wait + nanoseconds(1)), MinutesShown(left));
  }
  // "Less than a minute" stays until the tick that ends the target.
  for (nanoseconds left : {nanoseconds(0), nanoseconds(milliseconds(59'500))})
    EXPECT_EQ(UntilShownMinutesChange({TargetStatus::Kind::TimeLeft, left}), nanoseconds(0));
  EXPECT_EQ(UntilShownMinutesChange({}), nanoseconds(0));
}

// With a rest the limit is the time in all, and extra time moves the end:
// at every tick the icon's time left is what the warnings say, and the tick
// it counts down to is the one that ends the target.
TEST(TargetStatusInAllTest, AgreesWithTheWarningsOverTheTimeInAllAndTheExtraTime) {
  struct Case {
    const char* name;
    int limit_minutes, poll_seconds, rest_minutes, extra_minutes;
    int ran_before;  // seconds of an earlier sighting (its ticks), 0 for none
    bool restart;    // the program restarts while the target runs on
    int extensions;  // asked for at the first warnings that offer them
  };
  const Case cases[] = {
      {"a sighting on its own", 15, 15, 0, 0, 0, false, 0},
      {"four minutes run before", 10, 60, 30, 0, 240, false, 0},
      {"a run before, off the polls", 10, 7, 30, 0, 100, false, 0},
      {"run before past the first warning", 6, 15, 30, 0, 90, false, 0},
      {"the program restarted", 10, 7, 30, 0, 100, true, 0},
      {"extended at a warning", 15, 15, 0, 10, 0, false, 1},
      {"extended twice after a run before", 10, 7, 30, 7, 100, false, 2},
      {"extended after the program restarted", 10, 60, 30, 15, 240, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchSettings settings;
    WatchState state;
    InitTestWatch(settings, state, "pad", c.limit_minutes, c.poll_seconds);
    settings.RestMinutes = static_cast<std::uint16_t>(c.rest_minutes);
    settings.ExtraMinutes = static_cast<std::int16_t>(c.extra_minutes);
    FakeTaskServices tasks;
    ManualClock clock;
    RecordingWindow window;
    RecordingWarnings warnings;
    CountingRestStore store;
    std::optional<WatchCycle> cycle;
    cycle.emplace(tasks, clock, window, warnings, store);
    auto now = [&] {
      return CurrentTargetStatus(settings, state, cycle->Timing(settings), clock.Steady(),
                                 clock.WallSeconds());
    };
    const seconds poll(c.poll_seconds);

    tasks.Add(6, "notepad");
    if (c.ran_before > 0) {
      cycle->Tick(settings, state);
      for (int ran = c.poll_seconds; ran <= c.ran_before; ran += c.poll_seconds) {
        clock.Advance(poll);
        cycle->Tick(settings, state);
      }
      if (c.restart) {
        cycle.reset();
        clock.Advance(seconds(3));
        InitTestWatch(settings, state, "pad", c.limit_minutes, c.poll_seconds);
        settings.RestMinutes = static_cast<std::uint16_t>(c.rest_minutes);
        settings.ExtraMinutes = static_cast<std::int16_t>(c.extra_minutes);
        cycle.emplace(tasks, clock, window, warnings, store);
      } else {
        tasks = FakeTaskServices();
        clock.Advance(poll);
        cycle->Tick(settings, state);
        ASSERT_FALSE(state.Watching);
        clock.Advance(seconds(c.poll_seconds * 3));
        tasks.Add(7, "notepad");
      }
    }
    warnings.said.clear();
    // The sighting: from here the icon knows where the end lies.
    cycle->Tick(settings, state);
    ASSERT_TRUE(state.Watching);
    nanoseconds end_at = clock.Steady() + now().left;
    if (c.ran_before > 0) {
      EXPECT_LT(now().left, nanoseconds(seconds(c.limit_minutes * 60))) << "nothing counted";
    }
    int extensions = c.extensions;
    int warned = 0;
    for (std::size_t seen = 0; tasks.terminated.empty();) {
      for (; seen < warnings.said.size(); ++seen) {
        const std::string& said = warnings.said[seen];
        if (said.rfind("warn ", 0) != 0 && said.rfind("last ", 0) != 0) continue;
        // "warn pad 300s 15": the seconds are the third word.
        std::string shown = std::to_string(std::chrono::ceil<seconds>(now().left).count()) + "s";
        EXPECT_EQ(said.substr(9, shown.size() + 1), shown + " ") << said;
        ++warned;
        if (extensions > 0 && said.find(" +") != std::string::npos) {
          --extensions;
          nanoseconds before = now().left;
          ASSERT_TRUE(cycle->AddExtraTime(state));
          EXPECT_GT(now().left, before) << "the extension did not move the end";
          end_at = clock.Steady() + now().left;
        }
      }
      ASSERT_LT(clock.Steady(), end_at) << "not ended when the icon said";
      // Between two ticks the icon counts down to the same end.
      clock.Advance(poll / 2);
      EXPECT_EQ(now().left, end_at - clock.Steady());
      clock.Advance(poll - poll / 2);
      cycle->Tick(settings, state);
    }
    EXPECT_EQ(clock.Steady(), end_at);
    EXPECT_GE(warned, 1);
    EXPECT_EQ(extensions, 0) << "fewer extensions offered than asked for";
  }
}

// During a rest the icon says so, and until when; the rest's end shows as
// such without a tick.
TEST(TargetStatusInAllTest, RestsUntilTheRestEnds) {
  WatchSettings settings;
  WatchState state;
  InitTestWatch(settings, state, "pad", 1);
  settings.RestMinutes = 30;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  CountingRestStore store;
  WatchCycle cycle(tasks, clock, window, NoWarnings(), store);
  auto now = [&] {
    return CurrentTargetStatus(settings, state, cycle.Timing(settings), clock.Steady(),
                               clock.WallSeconds());
  };
  tasks.Add(6, "notepad");
  cycle.Tick(settings, state);
  EXPECT_EQ(now().kind, TargetStatus::Kind::TimeLeft);
  for (int i = 0; i < 4; ++i) {
    clock.Advance(seconds(15));
    cycle.Tick(settings, state);
  }
  ASSERT_EQ(tasks.terminated.size(), 1u);
  const std::int64_t ends = clock.WallSeconds() + 30 * 60;
  EXPECT_EQ(now(), (TargetStatus{TargetStatus::Kind::Resting, minutes(30), ends}));
  EXPECT_EQ(TargetStatusText("pad", now(), "12:31"), "pad: resting until 12:31");
  EXPECT_EQ(UntilShownMinutesChange(now()), minutes(30));
  // A relaunch during the rest is ended, and the rest stays as it was.
  clock.Advance(minutes(10));
  tasks.Add(7, "notepad");
  cycle.Tick(settings, state);
  ASSERT_EQ(tasks.terminated.size(), 2u);
  EXPECT_EQ(now(), (TargetStatus{TargetStatus::Kind::Resting, minutes(20), ends}));
  clock.Advance(minutes(20) - seconds(1));
  EXPECT_EQ(now().kind, TargetStatus::Kind::Resting);
  clock.Advance(seconds(1));
  EXPECT_EQ(now(), TargetStatus{});
  EXPECT_EQ(TargetStatusText("pad", now(), "12:31"), "pad: not running");
  // The next sighting times a fresh limit.
  tasks.Add(8, "notepad");
  cycle.Tick(settings, state);
  EXPECT_EQ(now(), (TargetStatus{TargetStatus::Kind::TimeLeft, minutes(1)}));
}

}  // namespace
