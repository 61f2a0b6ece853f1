#include "watch/end_warnings.h"

#include <gtest/gtest.h>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "watch/warning_texts.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Log = std::vector<std::string>;

class EndWarningsTest : public ::testing::Test {
 protected:
  void Reset(int limit_minutes, int poll_seconds) {
    tasks = FakeTaskServices();
    tasks.Add(5, "bash");
    clock = ManualClock();
    warnings = RecordingWarnings();
    log.clear();
    InitTestWatch(settings, state, "pad", limit_minutes, poll_seconds);
    sighted = {};
    late_ = {};
  }

  void StartTarget(std::int32_t pid = 20) { tasks.Add(pid, "notepad"); }
  void StopTarget() {
    std::erase_if(tasks.tasks, [](const auto& t) { return t.module == "notepad"; });
  }
  // One poll later, the tick `late` off its period.
  void NextTick(milliseconds late = {}) {
    clock.Advance(seconds(settings.PollSeconds) + late - late_);
    late_ = late;
    Tick();
  }
  // Ticks, and logs what was said as "<seconds since `sighted`>: <what>".
  void Tick() {
    std::size_t before = warnings.said.size();
    if (!state.Watching) sighted = clock.Steady();
    cycle.Tick(settings, state);
    auto at = std::chrono::round<seconds>(clock.Steady() - sighted).count();
    for (std::size_t i = before; i < warnings.said.size(); ++i)
      log.push_back(std::to_string(at) + ": " + warnings.said[i]);
  }
  void KillNow() {
    std::size_t before = warnings.said.size();
    cycle.KillNow(settings, state);
    for (std::size_t i = before; i < warnings.said.size(); ++i)
      log.push_back("kill-now: " + warnings.said[i]);
  }

  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  WatchCycle cycle{tasks, clock, window, warnings};
  Log log;
  std::chrono::nanoseconds sighted{};

 private:
  milliseconds late_{};
};

struct WhenCase {
  int limit_minutes;
  int poll_seconds;
  int sighted_at_tick;  // 0 is the start-up tick
  milliseconds late;    // how far each timer tick misses its period
  Log expected;
};

TEST_F(EndWarningsTest, WarnsAtTheFirstTicksWithinFiveMinutesAndOneMinuteOfTheEndingTick) {
  using ms = milliseconds;
  const WhenCase cases[] = {
      {15, 15, 0, {}, {"600: warn pad 300s 15", "840: last pad 60s 15", "900: ended pad 15"}},
      {30, 15, 3, {}, {"1500: warn pad 300s 30", "1740: last pad 60s 30", "1800: ended pad 30"}},
      // Timer ticks that miss their period by less than half a second count
      // as on time, for the warnings as for the end.
      {15, 15, 2, ms(3), {"600: warn pad 300s 15", "840: last pad 60s 15", "900: ended pad 15"}},
      {15, 15, 2, ms(-3), {"600: warn pad 300s 15", "840: last pad 60s 15", "900: ended pad 15"}},
      {1, 5, 1, ms(-400), {"0: last pad 60s 1", "60: ended pad 1"}},
      {1, 5, 1, ms(400), {"0: last pad 60s 1", "60: ended pad 1"}},
      // Both thresholds passed at the first sighting: only the last warning.
      {1, 5, 0, {}, {"0: last pad 60s 1", "60: ended pad 1"}},
      {1, 5, 4, {}, {"0: last pad 60s 1", "60: ended pad 1"}},
      {5, 15, 0, {}, {"0: warn pad 300s 5", "240: last pad 60s 5", "300: ended pad 5"}},
      {6, 60, 1, {}, {"60: warn pad 300s 6", "300: last pad 60s 6", "360: ended pad 6"}},
      // The time left runs to the ending tick, the first at or after the limit.
      {2, 7, 0, {}, {"0: warn pad 126s 2", "70: last pad 56s 2", "126: ended pad 2"}},
      // A poll longer than the limit: the first sighting is the last tick
      // before the end.
      {1, 300, 0, {}, {"0: last pad 300s 1", "300: ended pad 1"}},
      {1, 300, 2, {}, {"0: last pad 300s 1", "300: ended pad 1"}},
      // No tick comes within a minute of the end: the last tick before it
      // gives the last warning.
      {30, 90, 0, {}, {"1530: warn pad 270s 30", "1710: last pad 90s 30", "1800: ended pad 30"}},
      {30, 600, 0, {}, {"1200: last pad 600s 30", "1800: ended pad 30"}},
      {0, 15, 0, {}, {"0: last pad 15s 0", "15: ended pad 0"}},
      {-3, 15, 1, {}, {"0: last pad 15s -3", "15: ended pad -3"}},
      {2 * 24 * 60, 3600, 0, {}, {"169200: last pad 3600s 2880", "172800: ended pad 2880"}},
      // No poll interval: one look at start-up, nothing ended, nothing said.
      {1, 0, 0, {}, {}},
  };
  for (const WhenCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "/t:" << c.limit_minutes << " /i:" << c.poll_seconds << ", seen at tick "
                 << c.sighted_at_tick << ", " << c.late.count() << " ms late");
    Reset(c.limit_minutes, c.poll_seconds);
    if (c.sighted_at_tick == 0) StartTarget();
    Tick();
    for (int i = 1; c.poll_seconds > 0 && i < 10000; ++i) {
      if (i == c.sighted_at_tick) StartTarget();
      NextTick(c.late);
      if (!tasks.terminated.empty()) break;
    }
    if (c.poll_seconds > 0) {
      ASSERT_EQ(tasks.terminated.size(), 1u);
      NextTick(c.late);  // the target has gone: its report stays
    }
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EndWarningsTest, ATimingStartedAfreshWarnsAfreshAndAGoneTargetTakesItsWarningAway) {
  struct Case {
    const char* what;
    bool absent_tick;  // a tick sees no target between the two runs
    Log expected;
  };
  const Case cases[] = {
      {"restarted between two ticks",
       false,
       {"600: warn pad 300s 15", "840: last pad 60s 15", "900: ended pad 15"}},
      {"restarted after a tick without it",
       true,
       {"600: warn pad 300s 15", "615: withdraw", "600: warn pad 300s 15", "840: last pad 60s 15",
        "900: ended pad 15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(15, 15);
    StartTarget();
    Tick();
    while (log.empty()) NextTick();
    StopTarget();
    if (c.absent_tick) NextTick();
    StartTarget(21);
    while (tasks.terminated.empty()) NextTick();
    EXPECT_EQ(tasks.terminated.back().pid, 21);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EndWarningsTest, KillNowTakesAWarningAwayAndReportsNothing) {
  struct Case {
    int ticks;  // after the first sighting, before kill-now
    Log expected;
  };
  const Case cases[] = {
      {0, {}},
      {40, {"600: warn pad 300s 15", "kill-now: withdraw"}},
      {56, {"600: warn pad 300s 15", "840: last pad 60s 15", "kill-now: withdraw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    Reset(15, 15);
    StartTarget();
    Tick();
    for (int i = 0; i < c.ticks; ++i) NextTick();
    KillNow();
    ASSERT_EQ(tasks.terminated.size(), 1u);
    NextTick();
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EndWarningsTest, ATargetThatSurvivesItsEndIsReportedOnce) {
  Reset(1, 15);
  tasks.survive_termination = true;
  StartTarget();
  Tick();
  for (int i = 0; i < 8; ++i) NextTick();
  EXPECT_EQ(tasks.terminated.size(), 5u);
  EXPECT_EQ(log, (Log{"0: last pad 60s 1", "60: ended pad 1"}));
}

TEST_F(EndWarningsTest, AnEndThatTakesItsTimeIsReportedOnceOverAndNotTimedMeanwhile) {
  struct Case {
    const char* name;
    bool over;  // the end is over; otherwise it was given up without a word
    Log expected;
  };
  const Case cases[] = {
      {"over", true, {"0: last pad 60s 1", "ended pad 1"}},
      // The fixture counts from the latest sighting, which the watch no
      // longer has.
      {"given up", false, {"0: last pad 60s 1", "0: withdraw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(1, 15);
    tasks.ends_take_time = true;
    StartTarget();
    Tick();
    for (int i = 0; i < 4; ++i) NextTick();  // the end is taken on at 60 s
    ASSERT_EQ(tasks.ending.size(), 1u);
    NextTick();  // still running, but on its way out
    EXPECT_EQ(window.status, "Inactive");
    EXPECT_FALSE(state.Watching);
    if (c.over) {
      tasks.FinishEnds();
      log.push_back(warnings.said.back());
    } else {
      tasks.ending.clear();
      StopTarget();
    }
    NextTick();
    EXPECT_EQ(tasks.terminated.size(), 1u);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EndWarningsTest, AProgramStartedAgainDuringAnEndGetsTheReportFirstThenItsOwnWarnings) {
  Reset(1, 15);
  tasks.ends_take_time = true;
  StartTarget();
  Tick();
  for (int i = 0; i < 4; ++i) NextTick();  // the end is taken on at 60 s
  NextTick();                              // on its way out: not seen
  StartTarget(21);
  NextTick();  // a new sighting, the first end still under way
  tasks.FinishEnds();
  NextTick();
  EXPECT_EQ(log, (Log{"0: last pad 60s 1", "0: ended pad 1", "0: last pad 60s 1"}));
}

// A target that asks its user something on its way out is told of once,
// between the last warning and the report of its end; one ended at the
// user's request, in front of them, is not.
TEST_F(EndWarningsTest, AQuestionFromATargetEndedAtItsLimitIsToldBeforeItsEnd) {
  struct Case {
    const char* name;
    bool at_limit;
    Log expected;
  };
  const Case cases[] = {
      {"at its limit", true, {"0: last pad 60s 1", "asking pad 30s", "ended pad 1"}},
      {"at the user's request", false, {"0: last pad 60s 1", "kill-now: withdraw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(1, 15);
    tasks.ends_take_time = true;
    StartTarget();
    Tick();
    if (c.at_limit) {
      for (int i = 0; i < 4; ++i) NextTick();  // the end is taken on at 60 s
    } else {
      KillNow();
    }
    ASSERT_EQ(tasks.ending.size(), 1u);
    std::size_t before = warnings.said.size();
    tasks.Question(tasks.ending[0], seconds(30));
    tasks.FinishEnds();
    for (std::size_t i = before; i < warnings.said.size(); ++i) log.push_back(warnings.said[i]);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EndWarningsTest, AFailureToEndIsNotReportedAndLeavesTheWarning) {
  Reset(1, 15);
  StartTarget();
  Tick();
  tasks.termination_error = "Operation not permitted";
  EXPECT_THROW(KillNow(), std::runtime_error);
  for (int i = 0; i < 3; ++i) NextTick();
  EXPECT_THROW(NextTick(), std::runtime_error);  // at the limit
  EXPECT_THROW(NextTick(), std::runtime_error);
  EXPECT_EQ(log, (Log{"0: last pad 60s 1"}));
  tasks.termination_error.clear();
  NextTick();
  EXPECT_EQ(log, (Log{"0: last pad 60s 1", "90: ended pad 1"}));
}

TEST(WarningTexts, NameTheTargetAndItsLimit) {
  EXPECT_EQ(WarningSummary("xclock", seconds(60)), "xclock: 1 minute left");
  EXPECT_EQ(WatchingSummary("supertux2", 60), "Watching supertux2: 60 minutes");
  EXPECT_EQ(WatchingSummary("xclock", 1), "Watching xclock: 1 minute");
  EXPECT_EQ(WarningSummary("xclock", seconds(45)), "xclock: less than a minute left");
  // The time left stays within what servers show; the target gives way.
  const std::string long_target(60, 'g');
  std::string cut = WarningSummary(long_target, seconds(170));
  EXPECT_EQ(cut, std::string(21, 'g') + "\u2026: 3 minutes left");
  EXPECT_LE(cut.size(), kSummaryRoom);
  // Never inside a character: "é" is two bytes.
  std::string accented = WarningSummary(std::string(20, 'g') + "\u00e9\u00e9\u00e9", seconds(170));
  EXPECT_EQ(accented, std::string(20, 'g') + "\u2026: 3 minutes left");
  EXPECT_EQ(AskingSummary("supertux2", seconds(30)),
            "supertux2 is asking something before it closes: answer within 30 seconds");
  struct Case {
    std::int16_t limit;
    const char* body;
    const char* ended;
  };
  const Case cases[] = {
      {15, "Its 15 minutes are nearly up. Save your work now.",
       "xclock was closed: its 15 minutes are up"},
      {1, "Its 1 minute is nearly up. Save your work now.",
       "xclock was closed: its 1 minute is up"},
      {0, "Its time is nearly up. Save your work now.", "xclock was closed: its time is up"},
      {-5, "Its time is nearly up. Save your work now.", "xclock was closed: its time is up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(WarningBody(c.limit), c.body);
    EXPECT_EQ(EndedSummary("xclock", c.limit), c.ended);
  }
}

}  // namespace
