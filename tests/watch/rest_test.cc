#include "watch/rest.h"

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

using std::chrono::hours;
using std::chrono::seconds;

// A watch of "pad" with a limit of 1 minute and the rest given, whose
// target (a "notepad") the tests start and stop; ended tasks leave the list.
class RestTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(2); }

  void Reset(int rest_minutes, int limit_minutes = 1, int poll_seconds = 15) {
    cycle.reset();
    tasks = FakeTaskServices();
    tasks.Add(5, "bash");
    clock = ManualClock();
    start_ = clock.Steady();
    window = RecordingWindow();
    warnings = RecordingWarnings();
    store = CountingRestStore();
    log.clear();
    InitTestWatch(settings, state, "pad", limit_minutes, poll_seconds);
    settings.RestMinutes = static_cast<std::uint16_t>(rest_minutes);
    NewCycle(store);
  }
  // A new run of the program over `rests`, as after a restart.
  void NewCycle(RestStore& rests) {
    cycle.reset();
    InitWatchSettings(fresh_, state);
    cycle.emplace(tasks, clock, window, warnings, rests);
  }

  void At(int second) { clock.Advance(start_ + seconds(second) - clock.Steady()); }
  bool Running() const {
    return std::any_of(tasks.tasks.begin(), tasks.tasks.end(),
                       [](const auto& t) { return t.module == "notepad"; });
  }
  void Start() {
    if (!Running()) tasks.Add(next_pid_++, "notepad");
  }
  void Stop() {
    std::erase_if(tasks.tasks, [](const auto& t) { return t.module == "notepad"; });
  }
  // A tick at `second`, the target running (started anew if it is not) or
  // not; what the user is told is logged as "<second>: <what>".
  void TickAt(int second, bool present) {
    At(second);
    present ? Start() : Stop();
    std::size_t before = warnings.said.size();
    cycle->Tick(settings, state);
    for (std::size_t i = before; i < warnings.said.size(); ++i)
      log.push_back(std::to_string(second) + ": " + warnings.said[i]);
  }
  void KillNowAt(int second) {
    At(second);
    Start();
    cycle->KillNow(settings, state);
  }
  int Ended() const { return static_cast<int>(tasks.terminated.size()); }

  WatchSettings settings;
  WatchSettings fresh_;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  CountingRestStore store;
  std::vector<std::string> log;
  std::optional<WatchCycle> cycle;

 private:
  std::chrono::nanoseconds start_{};
  std::int32_t next_pid_ = 20;
};

enum Event { kPresent, kAbsent, kKillNow };

// One event and what follows from it, with a rest of 2 minutes and with
// none: the targets ended so far and the status shown.
struct Step {
  int at;
  Event event;
  int ended;
  const char* status;
  int ended_without_rest;
  const char* status_without_rest;
};

struct Scenario {
  const char* what;
  std::vector<Step> steps;
};

TEST_F(RestTest, FollowsTheRulesOfTheRestAndWithoutOneTheWatchAsItWas) {
  const Scenario scenarios[] = {
      {"time counts over sightings; the rest refuses relaunches and ends on time",
       {{0, kPresent, 0, "Active", 0, "Active"},
        {30, kPresent, 0, "Active", 0, "Active"},
        {45, kAbsent, 0, "Inactive", 0, "Inactive"},
        {60, kPresent, 0, "Active", 0, "Active"},
        {90, kPresent, 1, "Inactive", 0, "Active"},  // 30 s + 30 s: the limit in all
        {105, kPresent, 2, "Inactive", 0, "Active"},
        {120, kPresent, 3, "Inactive", 1, "Active"},
        {135, kAbsent, 3, "Inactive", 1, "Inactive"},
        {209, kPresent, 4, "Inactive", 1, "Active"},  // attempts do not lengthen the rest
        {210, kPresent, 4, "Active", 1, "Active"},    // the rest is over: a fresh minute
        {269, kPresent, 4, "Active", 2, "Active"},
        {270, kPresent, 5, "Inactive", 3, "Active"}}},
      {"a rest's worth of absence in a row renews the limit",
       {{0, kPresent, 0, "Active", 0, "Active"},
        {30, kPresent, 0, "Active", 0, "Active"},
        {45, kAbsent, 0, "Inactive", 0, "Inactive"},
        {150, kAbsent, 0, "Inactive", 0, "Inactive"},  // last seen at 30
        {165, kPresent, 0, "Active", 0, "Active"},
        {224, kPresent, 0, "Active", 0, "Active"},
        {225, kPresent, 1, "Inactive", 1, "Active"}}},
      {"a shorter absence does not",
       {{0, kPresent, 0, "Active", 0, "Active"},
        {30, kPresent, 0, "Active", 0, "Active"},
        {45, kAbsent, 0, "Inactive", 0, "Inactive"},
        {149, kPresent, 0, "Active", 0, "Active"},  // absent 119 s
        {178, kPresent, 0, "Active", 0, "Active"},
        {179, kPresent, 1, "Inactive", 0, "Active"},
        {209, kPresent, 2, "Inactive", 1, "Active"}}},
      {"kill-now starts no rest and keeps the time used",
       {{0, kPresent, 0, "Active", 0, "Active"},
        {30, kKillNow, 1, "Inactive", 1, "Inactive"},
        {45, kPresent, 1, "Active", 1, "Active"},
        {74, kPresent, 1, "Active", 1, "Active"},
        {75, kPresent, 2, "Inactive", 1, "Active"},
        {90, kKillNow, 3, "Inactive", 2, "Inactive"},  // during the rest
        {105, kPresent, 4, "Inactive", 2, "Active"}}},
      {"a kill-now with nothing timed",
       {{0, kKillNow, 1, "Inactive", 1, "Inactive"},
        {15, kPresent, 1, "Active", 1, "Active"},
        {75, kPresent, 2, "Inactive", 2, "Active"}}},
  };
  for (int rest : {2, 0}) {
    for (const Scenario& scenario : scenarios) {
      Reset(rest);
      for (const Step& step : scenario.steps) {
        SCOPED_TRACE(::testing::Message()
                     << "rest " << rest << ": " << scenario.what << ", at " << step.at << " s");
        if (step.event == kKillNow) {
          KillNowAt(step.at);
        } else {
          TickAt(step.at, step.event == kPresent);
        }
        EXPECT_EQ(Ended(), rest ? step.ended : step.ended_without_rest);
        EXPECT_EQ(window.status, rest ? step.status : step.status_without_rest);
        EXPECT_EQ(window.kill_now_enabled, window.status == std::string("Active"));
      }
      if (rest == 0) {
        SCOPED_TRACE(scenario.what);
        EXPECT_EQ(store.updates, 0) << "no rest, nothing kept";
      }
    }
  }
}

TEST_F(RestTest, WarningsFollowTheTimeLeftInAllAndTheRestIsToldAtMostOncePerMinute) {
  Reset(60, 10, 60);
  for (int at = 0; at <= 420; at += 60) TickAt(at, true);
  TickAt(480, false);
  for (int at = 540; at <= 720; at += 60) TickAt(at, true);  // 3 minutes left in all
  TickAt(780, true);  // started again before a tick saw it gone
  TickAt(790, false);
  TickAt(800, true);  // 20 s after the last notice
  TickAt(840, false);
  TickAt(850, true);
  EXPECT_EQ(log, (std::vector<std::string>{"300: warn pad 300s 10", "480: withdraw",
                                           "540: warn pad 180s 10", "660: last pad 60s 10",
                                           "720: ended pad 10", "780: again pad 13:12",
                                           "850: again pad 13:12"}));
  EXPECT_EQ(Ended(), 4);
}

TEST_F(RestTest, ATargetThatLingersAfterItsEndIsEndedAgainWithoutANotice) {
  tasks.survive_termination = true;
  TickAt(0, true);
  TickAt(60, true);
  TickAt(75, true);
  TickAt(90, true);
  EXPECT_EQ(Ended(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"0: last pad 60s 1", "60: ended pad 1"}));
}

TEST_F(RestTest, WritesOnlyWhenSomethingChanges) {
  Reset(2, 10);
  struct Phase {
    const char* what;
    int from, to;
    bool present;
    int writes;  // in all, after the phase
  };
  const Phase phases[] = {
      {"first sighting and timing, a checkpoint a minute", 0, 300, true, 1 + 5},
      {"absent, less than the rest", 315, 405, false, 7},
      {"absent for the rest: the limit is renewed", 420, 600, false, 8},
      {"timing up to the limit and the rest's start", 615, 1215, true, 8 + 1 + 10 + 1},
      {"relaunches during the rest", 1230, 1320, true, 20},
      {"absent until the rest is over", 1335, 1500, false, 21},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    for (int at = phase.from; at <= phase.to; at += 15) TickAt(at, phase.present);
    EXPECT_EQ(store.writes, phase.writes);
  }
  EXPECT_EQ(Ended(), 1 + 7);
}

TEST_F(RestTest, TheCountGoesOnAcrossARestartOfTheProgram) {
  struct Case {
    const char* what;
    bool crash;  // ended without a word, or exited
    bool running_meanwhile;
  };
  const Case cases[] = {
      {"exited, the target ran on", false, true},
      {"crashed, the target ran on", true, true},
      {"exited, the target quit meanwhile", false, false},
  };
  CountingRestStore disk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(2);
    TickAt(0, true);
    TickAt(30, true);
    disk = store;  // what a crash leaves
    At(35);
    NewCycle(c.crash ? disk : store);
    if (!c.running_meanwhile) TickAt(40, false);
    TickAt(45, true);
    // Without the target, only the time up to the exit counts: 35 s.
    TickAt(c.running_meanwhile ? 59 : 69, true);
    EXPECT_EQ(Ended(), 0);
    TickAt(c.running_meanwhile ? 60 : 70, true);
    EXPECT_EQ(Ended(), 1) << "a fresh limit was handed out";
  }
}

TEST_F(RestTest, ACrashLosesAtMostAMinuteOfTheCount) {
  // Crashes at every kind of moment: before the first checkpoint, just
  // before and after one, and long into the timing.
  for (int crash : {5, 44, 59, 61, 119, 121, 179, 301, 544}) {
    SCOPED_TRACE(crash);
    Reset(60, 10);
    for (int at = 0; at <= crash; at += 15) TickAt(at, true);
    CountingRestStore disk = store;  // what the crash leaves
    At(crash);
    NewCycle(disk);
    TickAt(crash + 10, false);  // the target was closed meanwhile
    std::int64_t used = disk.records["pad"].used_seconds;
    EXPECT_LE(used, crash);
    EXPECT_GE(used, crash - 60) << "more than a minute lost";
    cycle.reset();  // before `disk` goes
  }
}

TEST_F(RestTest, TheTimeUsedIsKeptOnceAMinuteWhileTimedAndNeverWhileNot) {
  Reset(60, 10, 1);
  for (int at = 0; at <= 180; ++at) TickAt(at, true);
  EXPECT_EQ(store.writes, 1 + 3) << "the first sighting and a checkpoint a minute";
  for (int at = 181; at <= 600; ++at) TickAt(at, false);
  EXPECT_EQ(store.writes, 1 + 3 + 1) << "the absence, and nothing while nothing is timed";
}

TEST_F(RestTest, AChangeThatCouldNotBeWrittenIsTriedAgainAtEachPoll) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "timed" : "absent");
    Reset(60, 10);
    TickAt(0, true);
    TickAt(15, present);
    store.unwritten = true;
    int before = store.updates;
    TickAt(30, present);
    TickAt(45, present);
    EXPECT_EQ(store.updates, before + 2);
    store.unwritten = false;
    TickAt(50, present);
    TickAt(55, present);
    EXPECT_EQ(store.updates, before + 2) << "once written, no more tries";
  }
}

TEST_F(RestTest, NoWallClockChangeSkipsARestOrCountsAsPlayWithinOneBoot) {
  struct Case {
    const char* what;
    std::chrono::seconds by;
    bool restart;  // the program is restarted after the change
  };
  const Case cases[] = {
      {"set forward 31 minutes", std::chrono::minutes(31), false},
      {"set back an hour", hours(-1), false},
      {"set forward 2 hours, then a restart", hours(2), true},
      {"set back an hour, then a restart", hours(-1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // During the rest: relaunches are refused until it is over.
    Reset(2);
    TickAt(0, true);
    TickAt(60, true);  // the rest runs until 180
    ASSERT_EQ(Ended(), 1);
    clock.SetWallBy(c.by);
    if (c.restart) NewCycle(store);
    for (auto [at, refused] : {std::pair{61, true}, {179, true}, {180, false}}) {
      TickAt(at, false);
      int before = Ended();
      TickAt(at, true);
      EXPECT_EQ(Ended() > before, refused) << "at " << at;
    }

    // During play: the limit in all comes after a minute of it, no sooner.
    Reset(2);
    TickAt(0, true);
    TickAt(30, true);
    clock.SetWallBy(c.by);
    if (c.restart) NewCycle(store);
    TickAt(45, true);
    TickAt(59, true);
    EXPECT_EQ(Ended(), 0) << "a jump counted as play";
    TickAt(60, true);
    EXPECT_EQ(Ended(), 1);
  }
}

TEST_F(RestTest, AcrossARebootTheWallClockTellsAndTheTimeOffIsNoPlay) {
  auto tick = [&](std::chrono::seconds after, bool present) {
    clock.Advance(after);
    present ? Start() : Stop();
    cycle->Tick(settings, state);
  };
  // A rest begun before the reboot lasts as long as the wall clock says.
  TickAt(0, true);
  TickAt(60, true);  // the rest runs until 180 on the wall clock
  ASSERT_EQ(Ended(), 1);
  cycle.reset();
  clock.Reboot(seconds(30));  // the wall clock at 90
  NewCycle(store);
  tick(seconds(0), true);
  EXPECT_EQ(Ended(), 2);
  tick(seconds(89), false);
  tick(seconds(0), true);
  EXPECT_EQ(Ended(), 3) << "at 179";
  tick(seconds(1), false);
  tick(seconds(0), true);
  EXPECT_EQ(Ended(), 3) << "at 180 the rest is over";

  // A timing cut by a power failure counts up to its last checkpoint; the
  // hour the machine was off is neither play nor, with a longer rest, rest
  // enough to renew the limit.
  Reset(120, 10);
  for (int at = 0; at <= 150; at += 15) TickAt(at, true);
  CountingRestStore disk = store;
  cycle.reset();
  clock.Reboot(hours(1));
  NewCycle(disk);
  tick(seconds(0), true);
  EXPECT_EQ(cycle->TimeInAll().TimeLeft(settings), seconds(600 - 120));
  cycle.reset();  // before `disk` goes
}

TEST_F(RestTest, RecordsOfNoKnownBootGoByTheWallClock) {
  // A last sighting in the wall clock's future renews nothing, one long past
  // renews the limit.
  for (hours since : {hours(-1), hours(1)}) {
    SCOPED_TRACE(since.count());
    Reset(2);
    store.records["pad"] = {
        30, std::nullopt, Moment{clock.WallSeconds() - since.count() * 3600, 0, ""}, std::nullopt};
    TickAt(0, true);
    TickAt(30, true);
    EXPECT_EQ(Ended(), since < hours(0) ? 1 : 0);
  }
}

TEST_F(RestTest, TimesAtTheEdgesOfWhatAFileHoldsAreCountedWithoutOverflow) {
  const std::string boot = clock.BootId();
  const Moment latest{kLatestKeptSeconds, kLatestKeptSeconds, boot};
  const Moment earliest{0, 0, boot};
  const Moment latest_elsewhere{kLatestKeptSeconds, kLatestKeptSeconds, "another-boot"};
  const Moment earliest_elsewhere{0, 0, ""};
  const RestRecord records[] = {
      {kLatestKeptSeconds, earliest, earliest, latest},
      {kLatestKeptSeconds, earliest_elsewhere, earliest_elsewhere, latest_elsewhere},
      {0, latest, latest, std::nullopt},
      {0, latest_elsewhere, latest_elsewhere, std::nullopt},
      {kLatestKeptSeconds, earliest, std::nullopt, std::nullopt},
      {0, std::nullopt, earliest_elsewhere, earliest},
  };
  for (const RestRecord& record : records) {
    Reset(2);
    store.records["pad"] = record;
    for (int at = 0; at <= 120; at += 15) {
      TickAt(at, at != 45);
      (void)cycle->TimeInAll().TimeLeft(settings);
      (void)cycle->TimeInAll().RestEnds();
    }
  }
}

TEST_F(RestTest, TwoWatchesOfOneTextShareTheTimeAndTheRest) {
  RecordingWindow other_window;
  WatchCycle other(tasks, clock, other_window, NoWarnings(), store);
  WatchState other_state;
  TickAt(0, true);
  At(30);
  other.Tick(settings, other_state);  // sees a timing 30 s old
  TickAt(60, true);
  EXPECT_EQ(Ended(), 1);
  other.Tick(settings, other_state);
  EXPECT_EQ(other_window.status, "Inactive");
  At(75);
  Start();
  other.Tick(settings, other_state);
  EXPECT_EQ(Ended(), 2) << "the other watch knew nothing of the rest";
}

TEST_F(RestTest, TellsTheTimeLeftInAllAndWhenTheRestEnds) {
  TickAt(0, true);
  TickAt(20, true);
  EXPECT_EQ(cycle->TimeInAll().TimeLeft(settings), seconds(40));
  EXPECT_EQ(cycle->TimeInAll().RestEnds(), std::nullopt);
  TickAt(60, true);
  EXPECT_EQ(cycle->TimeInAll().TimeLeft(settings), std::nullopt);
  EXPECT_EQ(cycle->TimeInAll().RestEnds(), ManualClock::kWallStart + 180);
}

}  // namespace
