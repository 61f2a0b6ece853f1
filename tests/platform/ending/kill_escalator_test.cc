#include "platform/ending/kill_escalator.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/proc/boot_clock.h"
#include "support/child_process.h"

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
      EXPECT_EQ(target.Reap(seconds(10)), SIGKILL);
    }
    escalator.Finish();
  }
}

}  // namespace
