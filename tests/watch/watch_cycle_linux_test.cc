#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/child_process.h"
#include "support/real_watch.h"

namespace {

TEST(WatchCycleOnLinux, EndsARealProcessAtItsSecondSightingWithALimitOfZero) {
  TempDir dir;
  std::string unique = dir.path().filename().string();
  ChildProcess target(dir.HelperExecutable("tarvok-watched-" + unique));

  // Upper case, as the match ignores letter case; unique to the run, so
  // that no other process on the machine is timed or ended.
  std::string text = "WATCHED-" + unique;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  RealWatch watch(text, 0);

  watch.Tick();
  EXPECT_EQ(watch.window.status, "Active");
  EXPECT_EQ(watch.state.FoundTask.pid, target.pid());
  EXPECT_FALSE(target.WaitUntilEnded(std::chrono::milliseconds(0)));

  watch.Tick();
  ASSERT_TRUE(target.WaitUntilEnded(kEventBound));

  // Still unreaped, so a zombie: it must not count as running.
  watch.Tick();
  EXPECT_EQ(watch.window.status, "Inactive");
  EXPECT_EQ(watch.window.kill_now_enabled, false);
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
}

TEST(WatchCycleOnLinux, EndsAWindowsProgramByItsOwnNameAndLeavesTheLoadersOthersAlone) {
  TempDir dir;
  std::string unique = dir.path().filename().string();
  std::filesystem::path loader = dir.HelperExecutable("wine64-preloader");
  ChildProcess service(loader, {.argv0 = "C:\\windows\\system32\\" + unique + "-services.exe"});
  ChildProcess game(
      loader, {.argv0 = "Z:\\steam\\steamapps\\common\\Tarvok Game\\" + unique + "-Game.exe"});

  RealWatch watch(unique + "-game.EXE", 0);
  watch.Tick();
  ASSERT_EQ(watch.state.FoundTask.pid, game.pid());
  watch.Tick();
  EXPECT_EQ(game.Reap(kEventBound), SIGTERM);
  EXPECT_FALSE(service.WaitUntilEnded(std::chrono::milliseconds(300)));
}

}  // namespace
