#include "platform/ending/kill_escalator.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/pidfd.h"
#include "platform/proc/boot_clock.h"
#include "platform/proc/process_identity.h"
#include "support/child_process.h"
#include "support/failing_calls.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Once finished, the escalator takes new ends as a fresh one does: also
// those that come after the ends before them are over.
TEST(KillEscalator, EndsEveryLaterTargetAfterFinishing) {
  TempDir dir;
  KillEscalator escalator("/proc",
                          {.places = {}, .close_wait = seconds(60), .grace = milliseconds(300)});
  for (const char* round : {"before Finish", "after Finish"}) {
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(round) + ", target " + std::to_string(i));
      ChildProcess target(dir.HelperExecutable("tarvok-helper-late"), {.ignore_sigterm = true});
      escalator.Add({target.pid(), ClockTicksSinceBoot()},
                    {target.pid(), StartTimeOfProcess(target.pid())}, UniqueFd());
      EXPECT_EQ(target.Reap(kEventBound), SIGKILL);
    }
    escalator.Finish();
  }
}

// A failed poll() tells nothing of the process: one interrupted is asked
// again, any other failure is reported.
TEST(StillRuns, AsksAnInterruptedPollAgainAndReportsAFailedOne) {
  TempDir dir;
  ChildProcess target(dir.HelperExecutable("tarvok-helper-polled"));
  UniqueFd pidfd(pidfd_open(target.pid(), 0));
  if (!pidfd.valid()) GTEST_SKIP() << "no pidfds here";
  ProcessId id{target.pid(), StartTimeOfProcess(target.pid())};
  FailingCalls failing;
  failing.FailPolls(EINTR, 3);
  EXPECT_TRUE(StillRuns("/proc", id, pidfd));
  failing.FailPolls(ENOMEM, -1);
  EXPECT_THROW((void)StillRuns("/proc", id, pidfd), TaskError);
}

// While the checks fail, no step is taken and no end is told; the SIGKILL
// follows once they work again.
TEST(KillEscalator, TellsNoEndWhileItsChecksFail) {
  TempDir dir;
  ChildProcess target(dir.HelperExecutable("tarvok-helper-unpolled"), {.ignore_sigterm = true});
  UniqueFd pidfd(pidfd_open(target.pid(), 0));
  if (!pidfd.valid()) GTEST_SKIP() << "no pidfds here";
  std::atomic<int> told{0};
  KillEscalator escalator("/proc",
                          {.places = {}, .close_wait = seconds(60), .grace = milliseconds(300)},
                          [&](const HTASK&) { ++told; });
  {
    FailingCalls failing;
    failing.FailPolls(ENOMEM, -1);
    escalator.Add({target.pid(), ClockTicksSinceBoot()},
                  {target.pid(), StartTimeOfProcess(target.pid())}, std::move(pidfd));
    EXPECT_FALSE(target.WaitUntilEnded(milliseconds(600)));
    EXPECT_EQ(told, 0) << "an end was told while nothing could be checked";
  }
  EXPECT_EQ(target.Reap(kEventBound), SIGKILL);
  EXPECT_TRUE(PollUntil(kEventBound, [&] { return told == 1; }));
}

}  // namespace
