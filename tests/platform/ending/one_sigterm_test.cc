// However often the watch looks again or the user asks again while a
// target takes its time to go, that target gets exactly one SIGTERM, is not
// timed or warned about again, and its end is reported once it is over.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "platform/proc/proc_task_services.h"
#include "platform/session/system_clock.h"
#include "support/sigterm_counter.h"
#include "support/x_server.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Work handed to the watch's thread, which here is the test's.
class PostedWork {
 public:
  ProcTaskServices::Poster Poster() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    };
  }
  void RunAll() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& item : work) item();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

struct Case {
  const char* name;
  bool display;
  bool kill_now;  // the user asks again and again, between the ticks
};

class OneSigtermTest : public ::testing::TestWithParam<Case> {};

TEST_P(OneSigtermTest, AStubbornTargetGetsOneSigtermAndItsEndIsReportedOnceOver) {
  const Case& c = GetParam();
  TempDir dir;
  std::optional<XServer> server;
  if (c.display) server.emplace(XServer::Manager::kNone, dir);
  std::string name = "tarvok-counted-" + dir.path().filename().string();
  CountingTarget target(dir, name,
                        c.display ? std::vector{server->DisplayEnv()} : std::vector<std::string>{});

  PostedWork posted;
  ProcTaskServices tasks({.places = {.display = c.display ? server->display() : "",
                                     .session_bus = "",
                                     .sway_socket = ""},
                          .close_wait = milliseconds(1000),
                          .grace = milliseconds(1500)});
  tasks.DeliverEndsThrough(posted.Poster());
  SystemClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  WatchCycle cycle(tasks, clock, window, warnings);
  WatchSettings settings;
  WatchState state;
  InitTestWatch(settings, state, name, 0, 1);

  int timings = 0;
  bool reported_while_running = false;
  HTASK seen;  // the target as the last walk that found it saw it
  const auto give_up = std::chrono::steady_clock::now() + kEventBound;
  while (std::chrono::steady_clock::now() < give_up &&
         !target.process().WaitUntilEnded(milliseconds(100))) {
    bool watching = state.Watching;
    if (c.kill_now) cycle.KillNow(settings, state);
    cycle.Tick(settings, state);
    timings += !watching && state.Watching;
    if (state.TargetFound) seen = state.FoundTask;
    std::size_t said = warnings.said.size();
    posted.RunAll();
    if (warnings.said.size() > said && target.Sigterms().empty()) reported_while_running = true;
  }
  EXPECT_EQ(target.process().Reap(kEventBound), SIGKILL);
  EXPECT_EQ(target.Sigterms().size(), 1u) << "one SIGTERM per end";
  EXPECT_EQ(timings, c.kill_now ? 0 : 1) << "a target being ended was timed again";
  EXPECT_FALSE(reported_while_running);
  // The ending thread tells of the end once it has seen it, which may be
  // after the test has: its report is posted in its own time.
  EXPECT_TRUE(PollUntil(kEventBound, [&] {
    posted.RunAll();
    return !tasks.Ending(seen);
  })) << "the end was never reported";
  std::vector<std::string> expected;
  if (!c.kill_now) expected = {"last " + name + " 1s 0", "ended " + name + " 0"};
  EXPECT_EQ(warnings.said, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, OneSigtermTest,
                         ::testing::Values(Case{"TicksWithoutADisplay", false, false},
                                           Case{"KillNowWithoutADisplay", false, true},
                                           Case{"TicksWithADisplay", true, false},
                                           Case{"KillNowWithADisplay", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
