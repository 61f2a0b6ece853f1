#include "platform/session/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Case {
  const char* name;
  rlim_t soft, hard;  // the limits it starts with
  std::uint64_t most;
  std::uint64_t raised;  // the soft limit afterwards
};

// Each case runs in a child of its own: lowering a hard limit cannot be
// undone without privileges.
TEST(RaiseDescriptorLimit, RaisesTheSoftLimitToTheHardOneUpToACap) {
  const Case cases[] = {
      {"a low soft limit", 14, 4096, 1024, 1024},
      {"a low soft limit under a low hard one", 14, 64, 1024, 64},
      {"a hard limit as low as the soft one", 14, 14, 1024, 14},
      {"a soft limit above the cap is left alone", 2048, 4096, 1024, 2048},
      {"no hard limit", 14, RLIM_INFINITY, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit start{c.soft, c.hard};
      rlimit now{};
      // Raising a hard limit needs privileges: where there are none, the
      // case starts under the hard limit we have.
      if (setrlimit(RLIMIT_NOFILE, &start) != 0) _exit(77);
      DescriptorLimit limit = RaiseDescriptorLimit(c.most);
      getrlimit(RLIMIT_NOFILE, &now);
      bool right = limit.soft == c.raised && now.rlim_cur == c.raised && limit.hard == c.hard &&
                   now.rlim_max == c.hard;
      _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) continue;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
