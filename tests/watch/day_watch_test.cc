// The watch with a day's allowance (/n) and allowed hours (/a), on the
// manual clocks and the real time zone of Berlin.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fakes/counting_rest_store.h"
#include "fakes/fake_task_services.h"
#include "fakes/in_time_zone.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "platform/session/local_time_zone.h"
#include "watch/watch_cycle.h"

namespace {

using namespace std::chrono;

// The manual clock starts at 2026-12-24 12:00 UTC, 13:00 in Berlin.
constexpr MinuteOfDay kAt(int hour, int minute) { return hour * 60 + minute; }

enum Event { kPresent, kAbsent, kRestart, kExtraTime };

// One event at `at` seconds after the start and what follows: the targets
// ended so far and the status shown.
struct Step {
  int at;
  Event event;
  int ended;
  const char* status;
};

class DayWatchTest : public ::testing::Test {
 protected:
  // A watch of "pad" with a limit of `limit_minutes`, polling every 15 s.
  void Reset(int limit_minutes, std::optional<MinuteOfDay> day_start,
             std::vector<HourRange> hours = {}, int rest_minutes = 0, int extra_minutes = 0) {
    cycle.reset();
    tasks = FakeTaskServices();
    clock = ManualClock();
    start_ = clock.Steady();
    warnings = RecordingWarnings();
    store = CountingRestStore();
    log.clear();
    InitTestWatch(settings, state, "pad", limit_minutes);
    settings.RestMinutes = static_cast<std::uint16_t>(rest_minutes);
    settings.ExtraMinutes = static_cast<std::int16_t>(extra_minutes);
    settings.DayStart = day_start;
    settings.AllowedHours = std::move(hours);
    NewCycle();
  }
  // A new run of the program over the same store, as after a restart.
  void NewCycle() {
    cycle.reset();
    WatchSettings fresh;
    InitWatchSettings(fresh, state);
    cycle.emplace(tasks, clock, window, warnings, store, zone);
  }
  // The machine restarts at `second`, off for `off`, and the program with it.
  void RebootAt(int second, nanoseconds off) {
    At(second);
    clock.Reboot(off);
    start_ = clock.Steady() - seconds(second) - off;
    NewCycle();
  }
  void At(int second) { clock.Advance(start_ + seconds(second) - clock.Steady()); }
  bool Running() const {
    return std::any_of(tasks.tasks.begin(), tasks.tasks.end(),
                       [](const auto& t) { return t.module == "notepad"; });
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << "at " << step.at << " s");
      At(step.at);
      std::size_t before = warnings.said.size();
      if (step.event == kRestart) {
        NewCycle();
      } else if (step.event == kExtraTime) {
        EXPECT_TRUE(cycle->AddExtraTime(state));
      } else {
        if (step.event == kAbsent) {
          std::erase_if(tasks.tasks, [](const auto& t) { return t.module == "notepad"; });
        } else if (!Running()) {
          tasks.Add(next_pid_++, "notepad");
        }
        cycle->Tick(settings, state);
        EXPECT_EQ(window.status, step.status);
      }
      EXPECT_EQ(static_cast<int>(tasks.terminated.size()), step.ended);
      for (std::size_t i = before; i < warnings.said.size(); ++i)
        log.push_back(std::to_string(step.at) + ": " + warnings.said[i]);
    }
  }

  InTimeZone berlin{"Europe/Berlin"};
  LocalTimeZone zone;
  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  CountingRestStore store;
  std::vector<std::string> log;
  std::optional<WatchCycle> cycle;

 private:
  nanoseconds start_{};
  std::int32_t next_pid_ = 20;
};

TEST_F(DayWatchTest, TheAllowanceIsUsedOverTheDayAndRenewsAtTheDaysStart) {
  struct Scenario {
    const char* what;
    int limit_minutes;
    MinuteOfDay day_start;
    int rest_minutes;
    std::vector<Step> steps;
    std::vector<std::string> told;
  };
  const Scenario scenarios[] = {
      {"used up: a relaunch is ended at once until the day's start, then a fresh limit",
       1,
       kAt(13, 3),
       0,
       {{0, kPresent, 0, "Active"},
        {30, kPresent, 0, "Active"},
        {45, kAbsent, 0, "Inactive"},  // seen for 30 s
        {60, kPresent, 0, "Active"},
        {90, kPresent, 1, "Inactive"},  // 30 s + 30 s
        {90, kPresent, 2, "Inactive"},
        {105, kPresent, 3, "Inactive"},  // within a minute of the last notice
        {165, kPresent, 4, "Inactive"},
        {180, kPresent, 4, "Active"},  // 13:03
        {239, kPresent, 4, "Active"},
        {240, kPresent, 5, "Inactive"}},
       {"0: last pad 60s 1", "45: withdraw", "60: last pad 30s 1", "90: ended pad 1",
        "90: again pad 12:03", "165: again pad 12:03", "180: last pad 60s 1", "240: ended pad 1"}},
      {"running at the day's start: not ended, the new day's limit from then",
       2,
       kAt(13, 1),
       0,
       {{0, kPresent, 0, "Active"},
        {60, kPresent, 0, "Active"},
        {165, kPresent, 0, "Active"},
        {180, kPresent, 1, "Inactive"}},
       {"0: warn pad 120s 2", "60: withdraw", "60: warn pad 120s 2", "165: last pad 15s 2",
        "180: ended pad 2"}},
      {"a restart keeps the day's count and the renewal",
       1,
       kAt(13, 3),
       0,
       {{0, kPresent, 0, "Active"},
        {30, kPresent, 0, "Active"},
        {35, kRestart, 0, ""},
        {45, kPresent, 0, "Active"},
        {60, kPresent, 1, "Inactive"},
        {65, kRestart, 1, ""},
        {75, kPresent, 2, "Inactive"},
        {180, kPresent, 2, "Active"},
        {185, kRestart, 2, ""},
        {195, kPresent, 2, "Active"},
        {240, kPresent, 3, "Inactive"}},
       {"0: last pad 60s 1", "45: last pad 15s 1", "60: ended pad 1", "75: again pad 12:03",
        "180: last pad 60s 1", "195: last pad 45s 1", "240: ended pad 1"}},
      {"with a rest: the day's start renews before the rest's end",
       1,
       kAt(13, 2),
       5,
       {{0, kPresent, 0, "Active"},
        {60, kPresent, 1, "Inactive"},
        {75, kPresent, 2, "Inactive"},
        {120, kPresent, 2, "Active"}},
       {"0: last pad 60s 1", "60: ended pad 1", "75: again pad 12:02", "120: last pad 60s 1"}},
      {"with a rest: the rest's end renews before the day's start",
       1,
       kAt(13, 10),
       1,
       {{0, kPresent, 0, "Active"},
        {60, kPresent, 1, "Inactive"},
        {75, kPresent, 2, "Inactive"},
        {120, kPresent, 2, "Active"},
        {180, kPresent, 3, "Inactive"},
        {195, kPresent, 4, "Inactive"}},
       {"0: last pad 60s 1", "60: ended pad 1", "75: again pad 12:02", "120: last pad 60s 1",
        "180: ended pad 1", "195: again pad 12:04"}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    Reset(scenario.limit_minutes, scenario.day_start, {}, scenario.rest_minutes);
    Run(scenario.steps);
    EXPECT_EQ(log, scenario.told);
  }
}

TEST_F(DayWatchTest, DaylightSavingMovesTheDaysStartWithTheLocalClock) {
  struct Case {
    const char* what;
    sys_seconds started;        // UTC
    int refused_until_seconds;  // after the start
    const char* told;
  };
  const Case cases[] = {
      // 01:58 CET; at 02:00 the clocks go to 03:00 CEST, 01:00 UTC.
      {"spring", sys_days(2026y / 3 / 29) + 58min, 120, "75: again pad 01:00"},
      // 02:58 CEST; at 03:00 CEST the clocks go back to 02:00 CET, and 03:00
      // comes at 02:00 UTC.
      {"autumn", sys_days(2026y / 10 / 25) + 58min, 3720, "75: again pad 02:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(1, kAt(3, 0));
    clock.SetWallBy(seconds(c.started.time_since_epoch().count() - clock.WallSeconds()));
    Run({{0, kPresent, 0, "Active"},
         {60, kPresent, 1, "Inactive"},
         {75, kPresent, 2, "Inactive"},
         {c.refused_until_seconds - 1, kAbsent, 2, "Inactive"},
         {c.refused_until_seconds - 1, kPresent, 3, "Inactive"},
         {c.refused_until_seconds, kPresent, 3, "Active"}});
    EXPECT_EQ(log.at(2), c.told);
  }
}

TEST_F(DayWatchTest, NoChangeOfTheClockOrOfTheTimeZoneGivesASecondAllowanceInOneDay) {
  // Used up at 13:01 in Berlin; the day began at 03:00.
  auto use_up = [this] {
    Reset(1, kAt(3, 0));
    Run({{0, kPresent, 0, "Active"}, {60, kPresent, 1, "Inactive"}});
  };
  use_up();
  clock.SetWallBy(-hours(11));  // 02:01, before the day's start
  // Neither a second allowance nor one taken away: the next comes when the
  // next day begins, 03:00 tomorrow, 14 hours after the start.
  Run({{75, kPresent, 2, "Inactive"},
       {3600 * 14 - 60, kPresent, 3, "Inactive"},
       {3600 * 14, kPresent, 3, "Active"}});

  use_up();
  InTimeZone::Set("Pacific/Honolulu");  // 02:01 the same day, before its start there
  Run({{75, kPresent, 2, "Inactive"}, {3600, kPresent, 3, "Inactive"}});
  // The day there begins at 03:00, 13:00 UTC: the allowance used in Berlin
  // counts to its day, and the next comes with Honolulu's next day.
  Run({{3600 * 25 - 60, kPresent, 4, "Inactive"}, {3600 * 25, kPresent, 4, "Active"}});
}

TEST_F(DayWatchTest, WithinABootTheDayGoesByTheBootTimeClockNotByTheWallClock) {
  struct Case {
    const char* what;
    std::function<void()> change;  // after the allowance is used, at 61 s
    int refused_at;
    int renewed_at;
  };
  // Used up at 13:01 in Berlin; the day begins at 13:03, 180 s after the start.
  const Case cases[] = {
      {"the clock set forward by a day", [this] { clock.SetWallBy(hours(24)); }, 75, 180},
      {"the clock set forward, then a restart",
       [this] {
         clock.SetWallBy(hours(24));
         NewCycle();
       },
       75, 180},
      {"the clock set back by an hour, then a restart",
       [this] {
         clock.SetWallBy(-hours(1));
         NewCycle();
       },
       179, 180},
      {"suspended for ten minutes", [this] { clock.Suspend(minutes(10)); }, -1, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(1, kAt(13, 3));
    Run({{0, kPresent, 0, "Active"}, {60, kPresent, 1, "Inactive"}, {61, kAbsent, 1, "Inactive"}});
    c.change();
    int ended = 1;
    if (c.refused_at >= 0) Run({{c.refused_at, kPresent, ++ended, "Inactive"}});
    Run({{c.renewed_at - 1, kAbsent, ended, "Inactive"},
         {c.renewed_at, kPresent, ended, "Active"}});
    EXPECT_EQ(store.records["pad"].used_seconds, 0);
  }
  // A renewal kept from a clock far ahead holds back one day at most: the
  // allowance it gave is used up, and the next day's start renews.
  Reset(1, kAt(13, 3));
  store.records["pad"].used_seconds = 60;
  store.records["pad"].renewed = local_days(2027y / 6 / 1);
  Run({{0, kPresent, 1, "Inactive"}, {179, kPresent, 2, "Inactive"}});
  Run({{3600 * 24 + 179, kPresent, 3, "Inactive"}, {3600 * 24 + 180, kPresent, 3, "Active"}});

  // After a reboot only the wall clock tells; the day renewed stays.
  Reset(1, kAt(13, 3));
  Run({{0, kPresent, 0, "Active"}, {60, kPresent, 1, "Inactive"}, {61, kAbsent, 1, "Inactive"}});
  RebootAt(61, minutes(1));
  Run({{125, kPresent, 2, "Inactive"},
       {179, kAbsent, 2, "Inactive"},
       {180, kPresent, 2, "Active"}});
}

TEST_F(DayWatchTest, OutsideTheAllowedHoursATargetIsEndedAtOnce) {
  // 14:00-15:00 and 22:00-02:00 in Berlin: the next start is 14:00.
  Reset(15, std::nullopt, {{kAt(14, 0), kAt(15, 0)}, {kAt(22, 0), kAt(2, 0)}});
  Run({{0, kPresent, 1, "Inactive"},
       {15, kPresent, 2, "Inactive"},
       {75, kPresent, 3, "Inactive"},
       {3599, kAbsent, 3, "Inactive"},
       {3600, kPresent, 3, "Active"}});
  EXPECT_EQ(log, (std::vector<std::string>{"0: at pad 13:00", "75: at pad 13:00"}));
  EXPECT_EQ(store.updates, 0) << "allowed hours keep nothing";
}

TEST_F(DayWatchTest, TheEndOfTheAllowedHoursIsAnEndLikeTheLimits) {
  struct Scenario {
    const char* what;
    int limit_minutes;
    int extra_minutes;
    std::vector<Step> steps;
    std::vector<std::string> told;
  };
  const Scenario scenarios[] = {
      {"the range ends before the limit: warned and ended at its end, then refused",
       5,
       0,
       {{0, kPresent, 0, "Active"},
        {60, kPresent, 0, "Active"},
        {105, kPresent, 0, "Active"},
        {120, kPresent, 1, "Inactive"},
        {135, kPresent, 2, "Inactive"}},
       {"0: warn pad 120s 5", "60: last pad 60s 5", "120: at pad 11:00"}},
      {"the limit comes first",
       1,
       0,
       {{0, kPresent, 0, "Active"}, {60, kPresent, 1, "Active"}},
       {"0: last pad 60s 1", "60: ended pad 1"}},
      {"extra time past the range's end is not offered",
       1,
       10,
       {{0, kPresent, 0, "Active"},
        {30, kExtraTime, 0, ""},
        {45, kPresent, 0, "Active"},
        {60, kPresent, 0, "Active"},
        {120, kPresent, 1, "Inactive"}},
       {"0: last pad 60s 1 +5", "30: withdraw", "45: warn pad 75s 6", "60: last pad 60s 6",
        "120: at pad 11:00"}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    // Allowed until 13:02 in Berlin.
    Reset(scenario.limit_minutes, std::nullopt, {{kAt(12, 0), kAt(13, 2)}}, 0,
          scenario.extra_minutes);
    Run(scenario.steps);
    EXPECT_EQ(log, scenario.told);
    EXPECT_EQ(cycle->ExtraTimeOffered(state), 0);
  }
}

TEST_F(DayWatchTest, TheStatusSaysWhatApplies) {
  Reset(2, kAt(3, 0));
  Run({{0, kPresent, 0, "Active"}});
  auto status = [this] {
    return CurrentTargetStatus(settings, state, cycle->Timing(settings), clock.Steady(),
                               clock.WallSeconds());
  };
  EXPECT_EQ(TargetStatusText("pad", status()), "pad: 2 minutes left today");
  Run({{120, kPresent, 1, "Inactive"}});
  EXPECT_EQ(TargetStatusText("pad", status(), "03:00"), "pad: can be started again at 03:00");

  Reset(2, std::nullopt, {{kAt(14, 0), kAt(15, 0)}});
  Run({{0, kPresent, 1, "Inactive"}});
  EXPECT_EQ(status().kind, TargetStatus::Kind::OutsideHours);
  EXPECT_EQ(status().left, hours(1));
  EXPECT_EQ(TargetStatusText("pad", status(), "14:00"), "pad: can be started at 14:00");
}

}  // namespace
