#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/counting_rest_store.h"
#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/manual_lock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "watch/notice_line.h"
#include "watch/target_status.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A watch of "pad" polled every second, whose target appears at the tick of
// second 10 and runs until it is ended. The session is locked over whole
// seconds [from, to): each change comes a quarter of a second before the
// tick of its second, between two ticks, as a real one does.
struct Lock {
  int from;
  int to;
};

struct PausedWatch {
  PausedWatch() {
    InitTestWatch(settings, state, "pad", 2, 1);
    settings.PauseWhileLocked = true;
    tasks.Add(5, "bash");
  }
  void SetLimit(int minutes) { SetLimitMinutes(settings, minutes); }
  bool LockedAt(int second) const {
    for (const Lock& lock : locks)
      if (second >= lock.from && second < lock.to) return true;
    return false;
  }

  // Runs the watch from second 0 up to `last`; returns the second of the
  // tick that ended the target, if one did. What the user is told is logged
  // as "<second>: <what>". The status is checked at every change of the
  // lock and every tick: "Paused" while the target is timed and locked.
  std::optional<int> Run(int last = 2000, int first = 0) {
    for (int second = first; second <= last; ++second) {
      TickAt(second);
      if (!tasks.terminated.empty()) return second;
    }
    return std::nullopt;
  }
  // The change of the lock due before the tick of `second`, then the tick.
  void TickAt(int second) {
    clock.Advance(milliseconds(750));
    lock.Set(LockedAt(second));
    bool paused = lock.Locked() && settings.PauseWhileLocked;
    if (state.Watching) {
      EXPECT_EQ(window.status, paused ? "Paused" : "Active") << second;
    }
    clock.Advance(milliseconds(250));
    bool running = std::any_of(tasks.tasks.begin(), tasks.tasks.end(),
                               [](const auto& t) { return t.module == "notepad"; });
    if (second == 10 || second == back_at || (keep_running && !running))
      tasks.Add(20 + second, "notepad");
    if (second == gone_at)
      std::erase_if(tasks.tasks, [](const auto& t) { return t.module == "notepad"; });
    cycle.Tick(settings, state);
    for (; logged_ < warnings.said.size(); ++logged_)
      log.push_back(std::to_string(second) + ": " + warnings.said[logged_]);
    if (state.Watching) {
      EXPECT_EQ(window.status, paused ? "Paused" : "Active") << second;
    }
  }

  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  CountingRestStore store;
  ManualLock lock;
  WatchCycle cycle{tasks, clock, window, warnings, store, Utc(), lock};
  std::vector<Lock> locks;
  std::optional<int> gone_at;  // the target goes at this tick
  std::optional<int> back_at;  // and is started again at this one
  bool keep_running = false;   // started again whenever it has gone
  std::vector<std::string> log;
  std::size_t logged_ = 0;
};

struct EndRow {
  const char* what;
  bool pause;
  std::vector<Lock> locks;
  int ended_at;
};

TEST(PauseTest, LockedTimeDoesNotCountAgainstTheLimit) {
  const EndRow rows[] = {
      {"no lock", true, {}, 130},
      {"a lock over before the sighting", true, {{2, 8}}, 130},
      {"a lock across the sighting", true, {{5, 30}}, 150},
      {"a lock after the sighting", true, {{40, 80}}, 170},
      {"two locks", true, {{40, 80}, {100, 110}}, 180},
      // The limit falls at 130, inside the lock: the end waits for the
      // unlock and the 20 seconds still to run after it.
      {"a lock across the limit", true, {{100, 200}}, 230},
      {"without /p a lock changes nothing", false, {{40, 80}}, 130},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.what);
    PausedWatch fresh;
    fresh.settings.PauseWhileLocked = row.pause;
    fresh.locks = row.locks;
    EXPECT_EQ(fresh.Run(), row.ended_at);
  }
}

struct WarningRow {
  const char* what;
  std::vector<Lock> locks;
  std::vector<std::string> log;
  int ended_at;
};

TEST(PauseTest, WarningsComeWhenThatMuchUnlockedTimeIsLeft) {
  // A limit of 10 minutes, seen first at 10: without a lock the warnings
  // come at 310 and 550 and the end at 610.
  const WarningRow rows[] = {
      {"no lock", {}, {"310: warn pad 300s 10", "550: last pad 60s 10", "610: ended pad 10"}, 610},
      {"a lock across the first warning",
       {{300, 400}},
       {"410: warn pad 300s 10", "650: last pad 60s 10", "710: ended pad 10"},
       710},
      // Back with 30 seconds left, the user is warned again at the unlock.
      {"a lock with less than a minute left",
       {{580, 700}},
       {"310: warn pad 300s 10", "550: last pad 60s 10", "700: withdraw", "700: last pad 30s 10",
        "730: ended pad 10"},
       730},
  };
  for (const WarningRow& row : rows) {
    SCOPED_TRACE(row.what);
    PausedWatch fresh;
    fresh.SetLimit(10);
    fresh.locks = row.locks;
    std::optional<int> ended = fresh.Run();
    EXPECT_EQ(fresh.log, row.log);
    EXPECT_EQ(ended, row.ended_at);
  }
}

TEST(PauseTest, TheAllowedHoursEndTheTargetWhileLocked) {
  // The hours end at 12:03, which the wall clock reads at the tick of
  // second 179, inside the lock. The limit would run to 610 unlocked.
  PausedWatch w;
  w.SetLimit(10);
  w.settings.AllowedHours = {{12 * 60, 12 * 60 + 3}};
  w.locks = {{100, 400}};
  EXPECT_EQ(w.Run(), 179);
}

TEST(PauseTest, TheTimeLeftStandsStillWhileLockedAndSaysSo) {
  PausedWatch w;
  w.SetLimit(10);
  w.locks = {{100, 200}};
  w.Run(150);
  auto status = [&] {
    return CurrentTargetStatus(w.settings, w.state, w.cycle.Timing(w.settings),
                               w.cycle.TimingClock().Steady(), w.clock.WallSeconds());
  };
  TargetStatus locked = status();
  EXPECT_TRUE(locked.paused);
  EXPECT_EQ(UntilShownMinutesChange(locked), std::chrono::nanoseconds(0));
  EXPECT_EQ(TargetStatusText("pad", locked),
            "pad: 9 minutes left, paused while the screen is locked");
  EXPECT_EQ(NoticeLineText({false, locked, {}}),
            "9 minutes left, paused while the screen is locked");
  w.clock.Advance(seconds(30));
  EXPECT_EQ(status(), locked);

  w.lock.Set(false);
  TargetStatus unlocked = status();
  EXPECT_FALSE(unlocked.paused);
  EXPECT_EQ(unlocked.left, locked.left);
  EXPECT_EQ(TargetStatusText("pad", unlocked), "pad: 9 minutes left");
  EXPECT_EQ(NoticeLineText({false, unlocked, {}}), "9 minutes left");
  w.clock.Advance(seconds(30));
  EXPECT_EQ(status().left, locked.left - seconds(30));
}

TEST(PauseTest, TimePausedIsNeverKeptAsUsedAndARestRunsOnTheWallClock) {
  PausedWatch w;
  w.settings.RestMinutes = 2;
  w.SetLimit(1);
  // Seen at 10, locked from just before 20, gone at 45: it has used 10
  // seconds.
  w.locks = {{20, 50}};
  w.gone_at = 45;
  EXPECT_EQ(w.Run(45), std::nullopt);
  EXPECT_EQ(w.store.records["pad"].used_seconds, 10);

  // Started again at 60, it is ended at 110, its minute in all used. Its
  // rest of 2 minutes ends at 230 on the wall clock, though the session is
  // locked for most of it; meanwhile it is ended at each sighting.
  w.locks = {{150, 230}};
  w.gone_at.reset();
  w.back_at = 60;
  EXPECT_EQ(w.Run(300, 46), 110);
  w.keep_running = true;
  std::optional<int> allowed;
  for (int second = 111; second <= 400 && !allowed; ++second) {
    w.TickAt(second);
    if (w.state.Watching) allowed = second;
  }
  EXPECT_EQ(allowed, 230);
}

}  // namespace
