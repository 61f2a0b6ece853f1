/*
 * Checks how the seconds between two Moments are counted from their wall time, boot time and boot
 * name, and that ManualClock moves its clocks consistently with that through a suspend and a
 * reboot.
 */
#include "watch/clock.h"

#include <gtest/gtest.h>

#include "fakes/manual_clock.h"

namespace {

TEST(SecondsBetween, TrustsTheBootTimeClockWithinABootAndTheWallClockOnlyAcrossOne) {
  const Moment then{1000, 50, "boot-a"};
  struct Case {
    const char* what;
    Moment now;
    std::int64_t seconds;
  };
  // From `then`, the boot clock gives 80 - 50 = 30 and the wall clock 1100 - 1000 = 100. A wall
  // clock behind, 900 - 1000, counts as 0, not -100.
  const Case cases[] = {
      {"one boot", {1100, 80, "boot-a"}, 30},
      {"one boot, wall clock set forward", {900000, 80, "boot-a"}, 30},
      {"one boot, wall clock set back", {10, 80, "boot-a"}, 30},
      {"another boot", {1100, 5, "boot-b"}, 100},
      {"another boot, wall clock behind", {900, 5, "boot-b"}, 0},
      {"the boot not known", {1100, 80, ""}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SecondsBetween(then, c.now), c.seconds);
  }
  EXPECT_FALSE(SameBoot({1, 1, ""}, {1, 1, ""})) << "two unknown boots are not one";
}

TEST(ManualClock, SuspendAndRebootMoveTheClocksTheirOwnWays) {
  ManualClock clock;
  Moment start = MomentNow(clock);
  auto steady = clock.Steady();
  clock.Suspend(std::chrono::seconds(40));
  EXPECT_EQ(clock.Steady(), steady);
  EXPECT_EQ(SecondsBetween(start, MomentNow(clock)), 40);
  clock.Reboot(std::chrono::seconds(60));
  Moment after = MomentNow(clock);
  EXPECT_FALSE(SameBoot(start, after));
  // The wall clock ran through both: 40 s suspended and 60 s off.
  EXPECT_EQ(after.wall - start.wall, 100);
  EXPECT_LT(after.boot, start.boot);
}

}  // namespace
