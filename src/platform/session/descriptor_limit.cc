#include "platform/session/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

DescriptorLimit RaiseDescriptorLimit(std::uint64_t most) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  // RLIM_INFINITY is the largest rlim_t, so it compares as unlimited.
  rlim_t wanted = std::min<rlim_t>(limit.rlim_max, most);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return {limit.rlim_cur, limit.rlim_max};
}
