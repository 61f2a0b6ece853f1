// The usage record of the watch on the manual clocks, in Berlin's time zone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_task_services.h"
#include "fakes/in_time_zone.h"
#include "fakes/manual_clock.h"
#include "fakes/manual_lock.h"
#include "fakes/recording_usage_store.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "platform/session/local_time_zone.h"
#include "watch/usage_history.h"
#include "watch/watch_cycle.h"

namespace {

using namespace std::chrono;

// The manual clock starts at 2026-12-24 12:00 UTC, 13:00 in Berlin; its
// midnight comes 11 hours later.
constexpr int kToMidnight = 11 * 3600;

// kSeen and kGone put the target into the task list or take it out, then tick. kLock and kUnlock
// only set the lock and kExit destroys the watch, all without a tick.
enum Event { kSeen, kGone, kExit, kLock, kUnlock };

struct Step {
  int at;  // seconds after the start
  Event event;
  const char* text = "pad";
};

// "date text seconds ends", one per line of the history.
std::vector<std::string> Lines(const std::vector<UsageLine>& lines) {
  std::vector<std::string> out;
  for (const UsageLine& line : lines)
    out.push_back(DateText(line.day) + " " + line.text + " " + std::to_string(line.seconds) + " " +
                  std::to_string(line.ends));
  return out;
}

struct Case {
  const char* what;
  int limit_minutes;
  // Minutes after midnight, so 3 * 60 is 03:00; without a value the days split at midnight.
  std::optional<MinuteOfDay> day_start;
  bool keep = true;
  std::vector<Step> steps;
  std::vector<std::string> lines;
  // Store writes over the whole case: extra writes at plain ticks could leave the lines right but
  // would fail here.
  int writes;
  bool pause = false;  // /p
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class UsageRecordTest : public ::testing::TestWithParam<Case> {
 protected:
  struct Watch {
    WatchSettings settings;
    WatchState state;
    std::optional<WatchCycle> cycle;
  };

  // Builds a text's watch at its first step and returns the same one until kExit erases it.
  // Watches for different texts share the tasks, clock, lock and store, so their lines meet in one
  // history.
  Watch& WatchOf(UsageRecordTest* test, const std::string& text) {
    Watch& watch = watches_[text];
    if (!watch.cycle) {
      InitTestWatch(watch.settings, watch.state, text, GetParam().limit_minutes);
      watch.settings.DayStart = GetParam().day_start;
      watch.settings.KeepUsage = GetParam().keep;
      watch.settings.PauseWhileLocked = GetParam().pause;
      watch.cycle.emplace(test->tasks, test->clock, test->window, NoWarnings(), MemoryRests(),
                          test->zone, test->lock, test->store);
    }
    return watch;
  }

  InTimeZone berlin{"Europe/Berlin"};
  LocalTimeZone zone;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingUsageStore store;
  ManualLock lock;
  // Declared last, so cycles still here are destroyed before the fakes they were built with.
  std::map<std::string, Watch> watches_;
};

TEST_P(UsageRecordTest, RecordsEachDayOnlyAtChanges) {
  const Case& c = GetParam();
  const nanoseconds start = clock.Steady();
  std::int32_t pid = 20;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(::testing::Message() << "at " << step.at << " s, " << step.text);
    // Steps hold times since the start, not gaps: going from 600 to 615 advances 15 s. They must
    // be in time order, or the clock would be asked to go back.
    clock.Advance(start + seconds(step.at) - clock.Steady());
    std::string module = std::string("note") + step.text;
    // No tick follows, so the watch next runs at a later step: locked at 100 and unlocked at 400,
    // it ticks at 105 and 405. With /p those 300 s are left out: 615 - 300 = 315.
    if (step.event == kLock || step.event == kUnlock) {
      lock.Set(step.event == kLock);
      continue;
    }
    // Destroying the cycle has to record the time since the last tick: in the exit case that tick
    // is at 300 and the line expects 310.
    if (step.event == kExit) {
      watches_.erase(step.text);
      continue;
    }
    // A repeated kSeen leaves a listed task and its pid alone; a module not in the list is added
    // under a new pid.
    if (step.event == kGone)
      std::erase_if(tasks.tasks, [&](const auto& t) { return t.module == module; });
    else if (std::none_of(tasks.tasks.begin(), tasks.tasks.end(),
                          [&](const auto& t) { return t.module == module; }))
      tasks.Add(pid++, module);
    Watch& watch = WatchOf(this, step.text);
    watch.cycle->Tick(watch.settings, watch.state);
  }
  // The cycles go first, so that anything they write at their end is in the lines and the count.
  watches_.clear();
  EXPECT_EQ(Lines(store.lines), c.lines);
  EXPECT_EQ(store.writes, c.writes);
}

// Both ends are included: from 0 to 60 gives five steps, at 0, 15, 30, 45 and 60.
std::vector<Step> Every15(int from, int to, const char* text = "pad") {
  std::vector<Step> steps;
  for (int at = from; at <= to; at += 15) steps.push_back({at, kSeen, text});
  return steps;
}

// The sort is stable, so steps at the same second keep the order of the parts: at 30, pad comes
// before calc.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Step& a, const Step& b) { return a.at < b.at; });
  return all;
}

// Midnight for the cases: a run from M - 60 to M + 135 splits into 60 and 135 s, or stays 195 s on
// the first day when days start at 03:00.
const int M = kToMidnight;

// Time counts up to the step that finds the target gone, but an end by the limit stops it earlier:
// with 1 minute the line says 60 s, though kGone comes at 75.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageRecordTest,
    ::testing::Values(
        // Ticks while it runs write nothing: one write when it is gone.
        Case{"within a day",
             60,
             std::nullopt,
             true,
             Join({Every15(0, 600), {{615, kGone}}}),
             {"2026-12-24 pad 615 0"},
             1},
        Case{"across midnight, split there",
             60,
             std::nullopt,
             true,
             Join({Every15(M - 60, M + 120), {{M + 135, kGone}}}),
             {"2026-12-24 pad 60 0", "2026-12-25 pad 135 0"},
             2},
        Case{"with a day's start, midnight is no boundary",
             60,
             3 * 60,
             true,
             Join({Every15(M - 60, M + 120), {{M + 135, kGone}}}),
             {"2026-12-24 pad 195 0"},
             1},
        Case{"with a day's start, split at it",
             60,
             3 * 60,
             true,
             Join({Every15(M + 3 * 3600 - 30, M + 3 * 3600 + 30), {{M + 3 * 3600 + 45, kGone}}}),
             {"2026-12-24 pad 30 0", "2026-12-25 pad 45 0"},
             2},
        Case{"an end by Tarvok is counted, with the time",
             1,
             std::nullopt,
             true,
             Join({Every15(0, 60), {{75, kGone}}}),
             {"2026-12-24 pad 60 1"},
             1},
        Case{"a relaunch ended at once is one more end",
             1,
             std::nullopt,
             true,
             Join({Every15(0, 75), {{90, kGone}}}),
             {"2026-12-24 pad 60 2"},
             2},
        Case{"several texts, each its own line",
             60,
             std::nullopt,
             true,
             Join({Every15(0, 120, "pad"),
                   Every15(30, 60, "calc"),
                   {{75, kGone, "calc"}},
                   {{135, kGone, "pad"}}}),
             {"2026-12-24 calc 45 0", "2026-12-24 pad 135 0"},
             2},
        Case{"Tarvok exits while it runs",
             60,
             std::nullopt,
             true,
             Join({Every15(0, 300), {{310, kExit}}}),
             {"2026-12-24 pad 310 0"},
             1},
        Case{"two sightings add up",
             60,
             std::nullopt,
             true,
             {{0, kSeen}, {30, kSeen}, {45, kGone}, {60, kSeen}, {90, kGone}},
             {"2026-12-24 pad 75 0"},
             2},
        Case{"turned off", 1, std::nullopt, false, Join({Every15(0, 90), {{105, kGone}}}), {}, 0},
        Case{"with /p, time locked does not count",
             60,
             std::nullopt,
             true,
             Join({Every15(0, 600), {{100, kLock}, {400, kUnlock}, {615, kGone}}}),
             {"2026-12-24 pad 315 0"},
             1,
             true},
        Case{"without /p, time locked counts",
             60,
             std::nullopt,
             true,
             Join({Every15(0, 600), {{100, kLock}, {400, kUnlock}, {615, kGone}}}),
             {"2026-12-24 pad 615 0"},
             1}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// What a pause of the count (a locked session) does: the watch stops the
// running and starts it again, and the time between does not count; nor
// does the time the machine was suspended.
TEST(UsageRecordPause, TimeNotCountedIsNotRecorded) {
  ManualClock clock;
  RecordingUsageStore store;
  UsageRecord record(store, clock, Utc());
  WatchSettings settings;
  settings.TargetName = "pad";
  record.Running(settings);
  clock.Advance(seconds(60));
  record.Stopped();
  clock.Advance(minutes(10));
  record.Running(settings);
  clock.Advance(seconds(20));
  clock.Suspend(minutes(30));
  // Called while already running: the 20 s before the suspension still count, its 30 minutes do
  // not.
  record.Running(settings);
  clock.Advance(seconds(10));
  record.Stopped();
  // 60 + 20 + 10 s, summed on one line over two writes.
  EXPECT_EQ(Lines(store.lines), std::vector<std::string>{"2026-12-24 pad 90 0"});
  EXPECT_EQ(store.writes, 2);
}

}  // namespace
