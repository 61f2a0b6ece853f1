#include <gtest/gtest.h>
#include <signal.h>

#include "fakes/recording_window.h"
#include "platform/proc_task_services.h"
#include "platform/system_clock.h"
#include "support/child_process.h"
#include "watch/watch_cycle.h"

namespace {

TEST(WatchCycleOnLinux, EndsARealProcessAtItsSecondSightingWithALimitOfZero) {
  TempDir dir;
  ChildProcess target(dir.HelperExecutable("tarvok-watched-helper"));

  ProcTaskServices tasks;
  SystemClock clock;
  RecordingWindow window;
  WatchCycle cycle(tasks, clock, window);
  WatchSettings settings;
  WatchState state;
  InitWatchSettings(settings, state);
  settings.TargetName = "WATCHED-HELPER";
  settings.LimitMinutes = 0;
  settings.LimitSeconds = 0;

  cycle.Tick(settings, state);
  EXPECT_EQ(window.status, "Active");
  EXPECT_EQ(state.FoundTask.pid, target.pid());
  EXPECT_TRUE(target.WaitUntilEnded(std::chrono::milliseconds(0)) == false);

  cycle.Tick(settings, state);
  ASSERT_TRUE(target.WaitUntilEnded(std::chrono::seconds(10)));

  // Still unreaped, so a zombie: it must not count as running.
  cycle.Tick(settings, state);
  EXPECT_EQ(window.status, "Inactive");
  EXPECT_EQ(window.kill_now_enabled, false);
  EXPECT_EQ(target.Reap(std::chrono::seconds(1)), SIGTERM);
}

}  // namespace
