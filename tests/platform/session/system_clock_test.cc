#include "platform/session/system_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemClock, NamesThisBootAndCountsFromItsStart) {
  SystemClock clock;
  const std::string& id = clock.BootId();
  ASSERT_EQ(id.size(), 36u) << "the kernel's boot ID was not read: '" << id << "'";
  EXPECT_EQ(id, ReadBootId()) << "one boot, one ID";
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  // The boot-time clock counts suspended time as well, so it is never behind.
  auto steady = clock.Steady();
  EXPECT_GE(clock.BootTime(), steady);
}

}  // namespace
